#pragma once

// An owned heap copy of a C string; an empty text is always held as null.
class CChar
{
public:
    CChar() : m_pszText(nullptr) {}
    CChar(const CChar& other);
    CChar(CChar&& other) noexcept : m_pszText(other.m_pszText) { other.m_pszText = nullptr; }
    ~CChar();

    CChar& operator=(const CChar& other);
    // Returns the new copy, null when the text was null or empty.
    char* operator=(const char* text);

    operator void*() const { return m_pszText; }
    operator char*() const { return m_pszText; }
    operator unsigned char*() const { return reinterpret_cast<unsigned char*>(m_pszText); }
    explicit operator bool() const { return m_pszText != nullptr; }

private:
    char* m_pszText;
};
