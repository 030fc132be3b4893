#pragma once

#include <cstddef>

// The toolkit's 8-bit string: a pointer to its NUL-terminated text, never null, in a heap block
// that keeps the length and room before it. Every copy with text owns its block; empty strings
// share one block that is never written. Bytes have no character set.

class CStringA
{
public:
    CStringA();
    CStringA(const CStringA& other);
    // The moved-from string is left empty.
    CStringA(CStringA&& other) noexcept;
    CStringA(const char* text);
    CStringA(const char* text, unsigned long count);
    CStringA(char ch, int count);
    ~CStringA();

    int GetLength() const;
    bool IsEmpty() const { return m_pszData[0] == 0; }
    // Whether the string holds a block of its own, that its destructor frees: never an empty
    // string that has held no text, nor a shared constant (the block's room before the text
    // says which).
    bool OwnsBlock() const { return reinterpret_cast<const size_t*>(m_pszData)[-1] != ~size_t{0}; }
    void Empty();

    char GetAt(int i) const;
    char operator[](int i) const;
    void SetAt(int i, char ch);

    operator char const*() const { return m_pszData; }
    char* GetBuffer(); // for changing bytes in place, never the length

    // A string for a constant of the process (the VR codes): its block is kept to the end and
    // shared by every copy, so copies cost no allocation; a change gives the changed string a
    // block of its own.
    static CStringA Shared(const char* text);

    CStringA& operator=(const CStringA& other);
    CStringA& operator=(CStringA&& other) noexcept;
    CStringA& operator=(const char* text);
    CStringA& operator=(char ch);

    CStringA operator+(const CStringA& other) const;
    CStringA operator+(const char* text) const;
    CStringA operator+(char ch) const;
    CStringA& operator+=(const CStringA& other);
    CStringA& operator+=(const char* text);
    CStringA& operator+=(char ch);
    void AppendChar(char ch);

    bool operator==(const CStringA& other) const { return Compare(other) == 0; }
    bool operator!=(const CStringA& other) const { return Compare(other) != 0; }
    bool operator<(const CStringA& other) const { return Compare(other) < 0; }
    bool operator>(const CStringA& other) const { return Compare(other) > 0; }
    bool operator<=(const CStringA& other) const { return Compare(other) <= 0; }
    bool operator>=(const CStringA& other) const { return Compare(other) >= 0; }
    bool operator==(const char* text) const { return Compare(text) == 0; }
    bool operator!=(const char* text) const { return Compare(text) != 0; }
    bool operator<(const char* text) const { return Compare(text) < 0; }
    bool operator>(const char* text) const { return Compare(text) > 0; }
    bool operator<=(const char* text) const { return Compare(text) <= 0; }
    bool operator>=(const char* text) const { return Compare(text) >= 0; }

    int Compare(const char* text) const;
    int CompareNoCase(const char* text) const;
    // Byte order, whatever the process locale: sorted lists must not change with the user's
    // language settings.
    int Collate(const char* text) const;
    int CollateNoCase(const char* text) const;

    void MakeUpper();
    void MakeLower();
    void MakeReverse();

    CStringA Mid(int start) const;
    CStringA Mid(int start, int count) const;
    CStringA Left(int count) const;
    CStringA Right(int count) const;

    int Replace(char from, char to);
    int Replace(const char* from, const char* to);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);

    // printf-style, always with the C locale's numbers (a decimal point, no grouping).
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    void Trim();
    void TrimLeft();
    void TrimRight();
    void TrimLeft(char ch);
    void TrimRight(char ch);
    void TrimLeft(const char* set);
    void TrimRight(const char* set);

    int Find(char ch) const { return Find(ch, 0); }
    int Find(char ch, int start) const;
    int Find(const char* text) const { return Find(text, 0); }
    int Find(const char* text, int start) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* set) const;

private:
    void Assign(const char* text, unsigned long count);
    // Gives a string on a shared block a block of its own before a change in place.
    void Own();
    // Every character through map, in place.
    void MapCase(char (*map)(char));
    void Append(const char* text, unsigned long count);

    char* m_pszData;
};

CStringA operator+(const char* text, const CStringA& string);
CStringA operator+(char ch, const CStringA& string);

// With a C string on the left, so that no pointer comparison is picked by accident.
bool operator<(const char* text, const CStringA& string);
bool operator>(const char* text, const CStringA& string);
bool operator<=(const char* text, const CStringA& string);
bool operator>=(const char* text, const CStringA& string);
