#pragma once

// Hands web pages, mail links and documents to the desktop (the default browser, mail program
// or PDF viewer). Tests install a fake opener that records the addresses instead.

#include <string>
#include <vector>

class DesktopOpener
{
public:
    virtual ~DesktopOpener();
    // True when the desktop took the address.
    virtual bool OpenUrl(const std::string& url) = 0;
};

class PlatformDesktop
{
public:
    // An address with a scheme ("https://...", "mailto:...", "file:///...").
    static bool OpenUrl(const std::string& url);
    // A local file, as a file address; false when it does not exist.
    static bool OpenFile(const std::string& path);
    // Installs an opener (not owned); null returns to the desktop's.
    static void SetOpener(DesktopOpener* opener);
};

// Records each address and answers a fixed result; installs itself while it lives.
class FakeDesktopOpener : public DesktopOpener
{
public:
    explicit FakeDesktopOpener(bool result = true);
    ~FakeDesktopOpener() override;
    FakeDesktopOpener(const FakeDesktopOpener&) = delete;
    FakeDesktopOpener& operator=(const FakeDesktopOpener&) = delete;

    bool OpenUrl(const std::string& url) override;
    const std::vector<std::string>& Urls() const { return m_urls; }

private:
    bool m_bResult;
    std::vector<std::string> m_urls;
};
