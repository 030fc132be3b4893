#pragma once

#include "core/CStringA.h"

#include <cstddef>
#include <cstdio>
#include <string>

class CDicomHeader;
class CDicomTag;

// The one bridge between the bytes of DICOM text values, in the character set that a
// data set names in Specific Character Set (0008,0005), and the UTF-8 text of the rest of
// the program. No state; any thread may call it.
class NSDicomString
{
public:
    // The text encodings values are decoded with.
    enum class Encoding
    {
        ASCII,
        UTF8,
        ShiftJIS,
        EUCKR,
        ISOLatin1,
        ISOLatin2,
        ISOLatin3,
        ISOLatin4,
        ISOLatinCyrillic,
        ISOLatinArabic,
        ISOLatinGreek,
        ISOLatinHebrew,
        ISOLatin5,
        ISOLatinThai,
        ISO2022JP,
        GB18030,
        GB2312,
        GBK,
        EUCJP,
    };

    NSDicomString() = delete;

    // The code page of a Specific Character Set value (0 for the default repertoire).
    static unsigned int getCodePage(const char* characterSet);
    // The encoding of a code page, and of a Specific Character Set value.
    static Encoding getEncodingOfCodePage(unsigned int codePage);
    static Encoding getNSEncoding(const char* characterSet);
    // The converter's name for an encoding.
    static const char* getEncodingName(Encoding encoding);

    // Decodes text in the code page's encoding. Bytes the encoding cannot decode show as
    // their ISO 8859-1 characters, so a value is never shown as empty.
    static std::string getStringSimple(const char* text, unsigned int codePage);
    static std::string getStringSimple(const char* text, size_t length, unsigned int codePage);

    // Decodes an element value in a data set's character set, with the component groups
    // of person names (alphabetic=ideographic=phonetic) each in its own character set.
    static std::string getString(const char* value, const char* characterSet);

    // Encodes text in the data set's character set; the empty string when the text cannot
    // be represented there. The second form says whether the conversion worked, so that no
    // caller stores an empty value in place of the user's text.
    static CStringA getCString(const std::string& text, const char* characterSet);
    static bool getCString(const std::string& text, const char* characterSet, CStringA& result);

    // The path with a "/" appended unless it ends in one.
    static std::string addPathSymbol(const std::string& path);

    // Header text dump: one line per element, nested content indented by tabs.
    static void saveAsText(CDicomHeader* lpHeader, const std::string& strPath);
    static void writeTagInTextFile(CDicomTag* lpTag, const CStringA& strCharacterSet, CDicomHeader* lpHeader, FILE* fp,
                                   int nDepth);
};
