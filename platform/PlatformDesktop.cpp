/*
 * Addresses go to the installed opener if there is one, otherwise to the desktop after a strict
 * check. Files are turned into file addresses and take the same path, so a fake opener sees them
 * too.
 */
#include "PlatformDesktop.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <filesystem>

namespace
{
// Not owned: an opener must stay alive until it is replaced or reset to null.
DesktopOpener* g_opener = nullptr;
}

DesktopOpener::~DesktopOpener() = default;

bool PlatformDesktop::OpenUrl(const std::string& url)
{
    if (url.empty())
        return false;
    if (g_opener != nullptr)
        return g_opener->OpenUrl(url);
    const QUrl address(QString::fromStdString(url), QUrl::StrictMode);
    return address.isValid() && !address.scheme().isEmpty() && QDesktopServices::openUrl(address);
}

bool PlatformDesktop::OpenFile(const std::string& path)
{
    std::error_code error;
    // Folders are refused as well as missing files.
    if (path.empty() || !std::filesystem::is_regular_file(path, error))
        return false;
    return OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded).toStdString());
}

void PlatformDesktop::SetOpener(DesktopOpener* opener)
{
    g_opener = opener;
}

FakeDesktopOpener::FakeDesktopOpener(bool result) : m_bResult(result)
{
    PlatformDesktop::SetOpener(this);
}

FakeDesktopOpener::~FakeDesktopOpener()
{
    // Goes back to the desktop, not to an opener that was installed before this one.
    PlatformDesktop::SetOpener(nullptr);
}

bool FakeDesktopOpener::OpenUrl(const std::string& url)
{
    m_urls.push_back(url);
    return m_bResult;
}
