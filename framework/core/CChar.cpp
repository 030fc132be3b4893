#include "core/CChar.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Null for null or empty texts and when memory runs out.
char* Duplicate(const char* text)
{
    if (!text || !*text)
        return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

} // namespace

CChar::CChar(const CChar& other) : m_pszText(Duplicate(other.m_pszText)) {}

CChar::~CChar()
{
    std::free(m_pszText);
}

CChar& CChar::operator=(const CChar& other)
{
    if (this != &other)
        *this = other.m_pszText;
    return *this;
}

char* CChar::operator=(const char* text)
{
    // Copy before releasing: the text may be our own.
    char* copy = Duplicate(text);
    std::free(m_pszText);
    m_pszText = copy;
    return m_pszText;
}
