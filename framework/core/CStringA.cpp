#include "core/CStringA.h"

#include "core/Assert.h"

#include <atomic>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

namespace
{

// A block holds a header (length and room) and then the text with its NUL; the object points
// at the text, so it stays one pointer wide and converts to a C string for free.
struct Header
{
    size_t length;   // bytes before the NUL
    size_t capacity; // bytes the text may take, without its NUL
};

Header* HeaderOf(char* text)
{
    return reinterpret_cast<Header*>(text - sizeof(Header));
}

// Shared blocks are marked by this room: they are never written nor freed, and copies share
// them. Every empty string that has never held text shares one, so that making, copying and
// emptying empty strings (most values of most elements) costs no allocation; constants made
// with CStringA::Shared are the others. A change in place first gives the string a block of
// its own (Own).
constexpr size_t kSharedCapacity = ~size_t{0};

struct SharedEmpty
{
    Header header{0, kSharedCapacity};
    char text[8] = {};
};
constinit SharedEmpty s_empty;

char* EmptyText()
{
    return s_empty.text;
}

bool IsShared(const char* text)
{
    return reinterpret_cast<const Header*>(text - sizeof(Header))->capacity == kSharedCapacity;
}

// Running out of memory for a string leaves nothing sensible to return.
char* AllocText(size_t capacity)
{
    auto* header = static_cast<Header*>(std::malloc(sizeof(Header) + capacity + 1));
    ASSERT(header != nullptr);
    header->length = 0;
    header->capacity = capacity;
    char* text = reinterpret_cast<char*>(header + 1);
    text[0] = 0;
    return text;
}

size_t LengthOf(const char* text)
{
    return reinterpret_cast<const Header*>(text - sizeof(Header))->length;
}

void FreeText(char* text)
{
    if (!IsShared(text))
        std::free(HeaderOf(text));
}

// The text now ends at length (a NUL is written there). A text that already ends there is left
// alone, so the shared empty block is never written.
void SetLength(char* text, size_t length)
{
    if (text[length] == 0 && LengthOf(text) == length)
        return;
    text[length] = 0;
    HeaderOf(text)->length = length;
}

char* CopyText(const char* text, size_t length)
{
    if (length == 0)
        return EmptyText();
    char* block = AllocText(length);
    std::memcpy(block, text, length);
    SetLength(block, length);
    return block;
}

// A copy of a string's text: shared blocks are shared, others copied.
char* CopyOf(char* text)
{
    return IsShared(text) ? text : CopyText(text, LengthOf(text));
}

char ToUpper(char ch)
{
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

char ToLower(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// strcmp of the two texts in capitals, without making them.
int CompareUpperCased(const char* a, const char* b)
{
    ASSERT(a != nullptr && b != nullptr);
    for (;; ++a, ++b)
    {
        const auto chA = static_cast<unsigned char>(ToUpper(*a));
        const auto chB = static_cast<unsigned char>(ToUpper(*b));
        if (chA != chB || chA == 0)
            return static_cast<int>(chA) - static_cast<int>(chB);
    }
}

bool IsBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n';
}

// The C locale for the formatter, so that numbers never take the user's decimal comma.
locale_t ClassicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

} // namespace

CStringA::CStringA() : m_pszData(EmptyText()) {}

CStringA::CStringA(CStringA&& other) noexcept : m_pszData(other.m_pszData)
{
    other.m_pszData = EmptyText();
}

CStringA::CStringA(const CStringA& other) : m_pszData(CopyOf(other.m_pszData)) {}

CStringA CStringA::Shared(const char* text)
{
    const size_t length = text ? std::strlen(text) : 0;
    CStringA result;
    if (length == 0)
        return result;
    // Kept for the life of the process, as copies may outlive any owner: each block is chained
    // to the last one made, so that all stay reachable (a leak checker finds them in use).
    struct Link
    {
        void* pPrevious;
        void* pad;
    };
    static std::atomic<void*> s_pLast{nullptr};
    auto* link = static_cast<Link*>(std::malloc(sizeof(Link) + sizeof(Header) + length + 1));
    ASSERT(link != nullptr);
    link->pPrevious = s_pLast.load();
    while (!s_pLast.compare_exchange_weak(link->pPrevious, link))
    {
    }
    auto* header = reinterpret_cast<Header*>(link + 1);
    header->length = length;
    header->capacity = kSharedCapacity;
    char* block = reinterpret_cast<char*>(header + 1);
    std::memcpy(block, text, length + 1);
    result.m_pszData = block;
    return result;
}

void CStringA::Own()
{
    if (IsShared(m_pszData) && m_pszData[0] != 0)
    {
        const size_t length = LengthOf(m_pszData);
        char* block = AllocText(length);
        std::memcpy(block, m_pszData, length);
        SetLength(block, length);
        m_pszData = block;
    }
}

char* CStringA::GetBuffer()
{
    // The caller may write the bytes it is given, even the NUL of an empty string.
    if (m_pszData == EmptyText())
        m_pszData = AllocText(0);
    else
        Own();
    return m_pszData;
}

CStringA::CStringA(const char* text) : m_pszData(text ? CopyText(text, std::strlen(text)) : CopyText("", 0)) {}

CStringA::CStringA(const char* text, unsigned long count)
    : m_pszData(text ? CopyText(text, strnlen(text, count)) : CopyText("", 0))
{
}

CStringA::CStringA(char ch, int count)
{
    if (count < 0)
        count = 0;
    m_pszData = AllocText(static_cast<size_t>(count));
    std::memset(m_pszData, ch, static_cast<size_t>(count));
    SetLength(m_pszData, ch ? static_cast<size_t>(count) : 0);
}

CStringA::~CStringA()
{
    FreeText(m_pszData);
}

int CStringA::GetLength() const
{
    return static_cast<int>(LengthOf(m_pszData));
}

void CStringA::Empty()
{
    // Emptying costs no allocation: the string takes the shared empty block.
    if (m_pszData == EmptyText())
        return;
    FreeText(m_pszData);
    m_pszData = EmptyText();
}

char CStringA::GetAt(int i) const
{
    return (i >= 0 && i < GetLength()) ? m_pszData[i] : 0;
}

char CStringA::operator[](int i) const
{
    return GetAt(i);
}

void CStringA::SetAt(int i, char ch)
{
    if (i >= 0 && i < GetLength())
    {
        Own();
        m_pszData[i] = ch;
        if (ch == 0)
            SetLength(m_pszData, static_cast<size_t>(i));
    }
}

void CStringA::Assign(const char* text, unsigned long count)
{
    // Copy first: the text may lie inside our own block.
    char* block = CopyText(text, count);
    FreeText(m_pszData);
    m_pszData = block;
}

void CStringA::Append(const char* text, unsigned long count)
{
    if (count == 0)
        return;
    const size_t length = LengthOf(m_pszData);
    if (length == 0)
    {
        Assign(text, count);
        return;
    }
    if (IsShared(m_pszData))
    {
        // A shared text is never grown in place: the result gets a block of its own (the
        // shared block stays, so text may lie in it).
        char* block = AllocText(length + count);
        std::memcpy(block, m_pszData, length);
        std::memcpy(block + length, text, count);
        SetLength(block, length + count);
        m_pszData = block;
        return;
    }
    Header* header = HeaderOf(m_pszData);
    if (length + count > header->capacity)
    {
        // Room grows by half again at least, so a text built by many appends is copied a
        // bounded number of times per byte. The text may be (part of) our own block, which
        // realloc can move.
        const auto begin = reinterpret_cast<std::uintptr_t>(m_pszData);
        const auto source = reinterpret_cast<std::uintptr_t>(text);
        const bool inside = source >= begin && source <= begin + length;
        size_t capacity = header->capacity + header->capacity / 2;
        if (capacity < length + count)
            capacity = length + count;
        header = static_cast<Header*>(std::realloc(header, sizeof(Header) + capacity + 1));
        ASSERT(header != nullptr);
        header->capacity = capacity;
        m_pszData = reinterpret_cast<char*>(header + 1);
        if (inside)
            text = m_pszData + (source - begin);
    }
    std::memmove(m_pszData + length, text, count);
    SetLength(m_pszData, length + count);
}

CStringA& CStringA::operator=(const CStringA& other)
{
    if (this == &other)
        return *this;
    if (IsShared(other.m_pszData))
    {
        FreeText(m_pszData);
        m_pszData = other.m_pszData;
    }
    else
        Assign(other.m_pszData, LengthOf(other.m_pszData));
    return *this;
}

CStringA& CStringA::operator=(CStringA&& other) noexcept
{
    if (this != &other)
    {
        FreeText(m_pszData);
        m_pszData = other.m_pszData;
        other.m_pszData = EmptyText();
    }
    return *this;
}

CStringA& CStringA::operator=(const char* text)
{
    if (text)
        Assign(text, std::strlen(text));
    else
        Empty();
    return *this;
}

CStringA& CStringA::operator=(char ch)
{
    Assign(&ch, ch ? 1 : 0);
    return *this;
}

CStringA CStringA::operator+(const CStringA& other) const
{
    CStringA result(*this);
    result += other;
    return result;
}

CStringA CStringA::operator+(const char* text) const
{
    CStringA result(*this);
    result += text;
    return result;
}

CStringA CStringA::operator+(char ch) const
{
    CStringA result(*this);
    result += ch;
    return result;
}

CStringA& CStringA::operator+=(const CStringA& other)
{
    Append(other.m_pszData, LengthOf(other.m_pszData));
    return *this;
}

CStringA& CStringA::operator+=(const char* text)
{
    if (text)
        Append(text, std::strlen(text));
    return *this;
}

CStringA& CStringA::operator+=(char ch)
{
    if (ch)
        Append(&ch, 1);
    return *this;
}

void CStringA::AppendChar(char ch)
{
    *this += ch;
}

CStringA operator+(const char* text, const CStringA& string)
{
    CStringA result(text);
    result += string;
    return result;
}

CStringA operator+(char ch, const CStringA& string)
{
    CStringA result(ch, 1);
    result += string;
    return result;
}

bool operator<(const char* text, const CStringA& string)
{
    return string.Compare(text) > 0;
}

bool operator>(const char* text, const CStringA& string)
{
    return string.Compare(text) < 0;
}

bool operator<=(const char* text, const CStringA& string)
{
    return string.Compare(text) >= 0;
}

bool operator>=(const char* text, const CStringA& string)
{
    return string.Compare(text) <= 0;
}

int CStringA::Compare(const char* text) const
{
    ASSERT(text != nullptr);
    return std::strcmp(m_pszData, text);
}

int CStringA::CompareNoCase(const char* text) const
{
    return CompareUpperCased(m_pszData, text);
}

int CStringA::Collate(const char* text) const
{
    return Compare(text);
}

int CStringA::CollateNoCase(const char* text) const
{
    return CompareNoCase(text);
}

void CStringA::MapCase(char (*map)(char))
{
    // A text the change leaves as it is (a shared constant in capitals) keeps its block.
    for (const char* p = m_pszData; *p; ++p)
        if (map(*p) != *p)
        {
            const size_t at = static_cast<size_t>(p - m_pszData);
            Own();
            for (char* q = m_pszData + at; *q; ++q)
                *q = map(*q);
            return;
        }
}

void CStringA::MakeUpper()
{
    MapCase(ToUpper);
}

void CStringA::MakeLower()
{
    MapCase(ToLower);
}

void CStringA::MakeReverse()
{
    const int length = GetLength();
    if (length > 1)
        Own();
    for (int i = 0, j = length - 1; i < j; ++i, --j)
    {
        const char ch = m_pszData[i];
        m_pszData[i] = m_pszData[j];
        m_pszData[j] = ch;
    }
}

CStringA CStringA::Mid(int start) const
{
    const int length = GetLength();
    if (start < 0)
        start = 0;
    if (start >= length)
        return CStringA();
    return CStringA(m_pszData + start, static_cast<unsigned long>(length - start));
}

CStringA CStringA::Mid(int start, int count) const
{
    CStringA result = Mid(start);
    if (count >= 0 && count < result.GetLength())
    {
        result.Own();
        SetLength(result.m_pszData, static_cast<size_t>(count));
    }
    return result;
}

CStringA CStringA::Left(int count) const
{
    CStringA result(*this);
    if (count >= 0 && count < GetLength())
    {
        result.Own();
        SetLength(result.m_pszData, static_cast<size_t>(count));
    }
    return result;
}

CStringA CStringA::Right(int count) const
{
    const int length = GetLength();
    if (count < 0 || count > length)
        return CStringA();
    return CStringA(m_pszData + (length - count), static_cast<unsigned long>(count));
}

int CStringA::Replace(char from, char to)
{
    if (from == 0 || std::strchr(m_pszData, from) == nullptr)
        return 0;
    Own();
    int replaced = 0;
    for (char* p = m_pszData; *p; ++p)
    {
        if (*p == from)
        {
            *p = to;
            ++replaced;
            if (to == 0)
            {
                SetLength(m_pszData, static_cast<size_t>(p - m_pszData));
                break;
            }
        }
    }
    return replaced;
}

int CStringA::Replace(const char* from, const char* to)
{
    if (IsEmpty() || !from || !*from || !to || std::strcmp(from, to) == 0)
        return 0;
    const size_t fromLength = std::strlen(from);
    const size_t toLength = std::strlen(to);
    const size_t length = LengthOf(m_pszData);

    int replaced = 0;
    for (const char* p = std::strstr(m_pszData, from); p; p = std::strstr(p + fromLength, from))
        ++replaced;
    if (replaced == 0)
        return 0;

    const size_t newLength = length - replaced * fromLength + replaced * toLength;
    char* block = AllocText(newLength);
    char* out = block;
    const char* in = m_pszData;
    for (const char* match = std::strstr(in, from); match; match = std::strstr(in, from))
    {
        std::memcpy(out, in, static_cast<size_t>(match - in));
        out += match - in;
        std::memcpy(out, to, toLength);
        out += toLength;
        in = match + fromLength;
    }
    std::strcpy(out, in);
    SetLength(block, newLength);
    FreeText(m_pszData);
    m_pszData = block;
    return replaced;
}

int CStringA::Remove(char ch)
{
    // One pass that does not re-examine the byte moved into place, so "&&" keeps one '&':
    // the interface texts rely on it.
    int removed = 0;
    if (ch == 0 || std::strchr(m_pszData, ch) == nullptr)
        return 0;
    Own();
    size_t length = LengthOf(m_pszData);
    for (size_t i = 0; i < length; ++i)
    {
        if (m_pszData[i] == ch)
        {
            std::memmove(m_pszData + i, m_pszData + i + 1, length - i);
            --length;
            ++removed;
        }
    }
    SetLength(m_pszData, length);
    return removed;
}

int CStringA::Insert(int index, char ch)
{
    const int length = GetLength();
    if (index < 0)
        index = 0;
    if (index > length)
        index = length;
    if (ch == 0)
    {
        if (index < length)
            Own();
        SetLength(m_pszData, static_cast<size_t>(index));
        return index;
    }
    return Insert(index, CStringA(ch, 1));
}

int CStringA::Insert(int index, const char* text)
{
    const int length = GetLength();
    if (index < 0)
        index = 0;
    if (index > length)
        index = length;
    if (!text || !*text)
        return length;
    const size_t textLength = std::strlen(text);
    char* block = AllocText(static_cast<size_t>(length) + textLength);
    std::memcpy(block, m_pszData, static_cast<size_t>(index));
    std::memcpy(block + index, text, textLength);
    std::memcpy(block + index + textLength, m_pszData + index, static_cast<size_t>(length - index) + 1);
    SetLength(block, static_cast<size_t>(length) + textLength);
    FreeText(m_pszData);
    m_pszData = block;
    return static_cast<int>(static_cast<size_t>(length) + textLength);
}

int CStringA::Delete(int index, int count)
{
    const int length = GetLength();
    if (index < 0)
        index = 0;
    if (count <= 0 || index >= length)
        return length;
    if (count > length - index)
        count = length - index;
    Own();
    std::memmove(m_pszData + index, m_pszData + index + count, static_cast<size_t>(length - index - count) + 1);
    SetLength(m_pszData, static_cast<size_t>(length - count));
    return length - count;
}

void CStringA::Format(const char* format, ...)
{
    ASSERT(format != nullptr);
    const locale_t previous = uselocale(ClassicLocale());

    size_t size = 256;
    char* scratch = nullptr;
    while (size <= 0x7FFFFFFF)
    {
        scratch = static_cast<char*>(std::calloc(size + 1, 1));
        if (!scratch)
            break;
        va_list args;
        va_start(args, format);
        const int written = std::vsnprintf(scratch, size, format, args);
        va_end(args);
        if (written < 0 || static_cast<size_t>(written) < size)
            break;
        std::free(scratch);
        scratch = nullptr;
        // The formatter told us the length; make the next try fit it at once.
        while (size <= static_cast<size_t>(written))
            size *= 2;
    }
    uselocale(previous);

    // Without a block (no memory, or output past the limit) the text stays as it was.
    if (scratch)
    {
        Assign(scratch, std::strlen(scratch));
        std::free(scratch);
    }
}

void CStringA::Trim()
{
    TrimLeft();
    TrimRight();
}

void CStringA::TrimLeft()
{
    const char* p = m_pszData;
    while (IsBlank(*p))
        ++p;
    if (p != m_pszData)
    {
        const size_t skip = static_cast<size_t>(p - m_pszData);
        const size_t length = LengthOf(m_pszData) - skip;
        Own();
        std::memmove(m_pszData, m_pszData + skip, length + 1);
        SetLength(m_pszData, length);
    }
}

void CStringA::TrimRight()
{
    int length = GetLength();
    while (length > 0 && IsBlank(m_pszData[length - 1]))
        --length;
    if (length != GetLength())
        Own();
    SetLength(m_pszData, static_cast<size_t>(length));
}

void CStringA::TrimLeft(char ch)
{
    const char* p = m_pszData;
    while (ch && *p == ch)
        ++p;
    if (p != m_pszData)
    {
        const size_t skip = static_cast<size_t>(p - m_pszData);
        const size_t length = LengthOf(m_pszData) - skip;
        Own();
        std::memmove(m_pszData, m_pszData + skip, length + 1);
        SetLength(m_pszData, length);
    }
}

void CStringA::TrimRight(char ch)
{
    int length = GetLength();
    while (ch && length > 0 && m_pszData[length - 1] == ch)
        --length;
    if (length != GetLength())
        Own();
    SetLength(m_pszData, static_cast<size_t>(length));
}

void CStringA::TrimLeft(const char* set)
{
    ASSERT(set != nullptr);
    const size_t skip = std::strspn(m_pszData, set);
    if (skip)
    {
        const size_t length = LengthOf(m_pszData) - skip;
        Own();
        std::memmove(m_pszData, m_pszData + skip, length + 1);
        SetLength(m_pszData, length);
    }
}

void CStringA::TrimRight(const char* set)
{
    ASSERT(set != nullptr);
    int length = GetLength();
    while (length > 0 && std::strchr(set, m_pszData[length - 1]))
        --length;
    if (length != GetLength())
        Own();
    SetLength(m_pszData, static_cast<size_t>(length));
}

int CStringA::Find(char ch, int start) const
{
    const int length = GetLength();
    if (ch == 0 || start >= length)
        return -1;
    if (start < 0)
        start = 0;
    const char* p = std::strchr(m_pszData + start, ch);
    return p ? static_cast<int>(p - m_pszData) : -1;
}

int CStringA::Find(const char* text, int start) const
{
    ASSERT(text != nullptr);
    const int length = GetLength();
    const int textLength = static_cast<int>(std::strlen(text));
    if (start < 0)
        start = 0;
    if (textLength > length || start > length - textLength)
        return -1;
    if (textLength == 0)
        return length;
    const char* p = std::strstr(m_pszData + start, text);
    return p ? static_cast<int>(p - m_pszData) : -1;
}

int CStringA::ReverseFind(char ch) const
{
    if (ch == 0)
        return -1;
    const char* p = std::strrchr(m_pszData, ch);
    return p ? static_cast<int>(p - m_pszData) : -1;
}

int CStringA::FindOneOf(const char* set) const
{
    ASSERT(set != nullptr);
    const char* p = std::strpbrk(m_pszData, set);
    return p ? static_cast<int>(p - m_pszData) : -1;
}
