#include "dicom/NSDicomString.h"

#include "dicom/CDicomLib.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace
{

using Encoding = NSDicomString::Encoding;

struct CharacterSetRule
{
    const char* terms[4];
    unsigned int codePage;
};

// Tested as substrings in this order; the first rule with a matching term decides.
const CharacterSetRule s_characterSetRules[] = {
    {{"ISO_IR 126", "ISO 2022 IR 126"}, 28597},
    {{"ISO_IR 100", "ISO 2022 IR 100"}, 28591},
    {{"ISO_IR 101", "ISO 2022 IR 101"}, 28592},
    {{"ISO_IR 109", "ISO 2022 IR 109"}, 28593},
    {{"ISO_IR 110", "ISO 2022 IR 110"}, 28594},
    {{"ISO_IR 148", "ISO 2022 IR 148"}, 28599},
    {{"ISO_IR 127", "ISO 2022 IR 127"}, 28596},
    {{"ISO_IR 138", "ISO 2022 IR 138"}, 28598},
    {{"ISO_IR 144", "ISO 2022 IR 144"}, 28595},
    {{"ISO_IR 149", "ISO 2022 IR 149"}, 949},
    {{"ISO_IR 192", "ISO 2022 IR 192"}, 65001},
    {{"GB18030"}, 54936},
    {{"GBK"}, 936},
    {{"ISO 2022 IR 58"}, 20936},
    {{"ISO_IR 166", "ISO 2022 IR 166"}, 874},
    {{"ISO_IR 13", "ISO 2022 IR 13", "ISO_IR 14", "ISO 2022 IR 14"}, 932},
    {{"ISO_IR 87", "ISO 2022 IR 87", "ISO_IR 159", "ISO 2022 IR 159"}, 50222},
};

struct CodePageEncoding
{
    unsigned int codePage;
    Encoding encoding;
};

const CodePageEncoding s_codePageEncodings[] = {
    {874, Encoding::ISOLatinThai},
    {932, Encoding::ShiftJIS},
    {936, Encoding::GBK},
    {949, Encoding::EUCKR},
    {20936, Encoding::GB2312},
    {28591, Encoding::ISOLatin1},
    {28592, Encoding::ISOLatin2},
    {28593, Encoding::ISOLatin3},
    {28594, Encoding::ISOLatin4},
    {28595, Encoding::ISOLatinCyrillic},
    {28596, Encoding::ISOLatinArabic},
    {28597, Encoding::ISOLatinGreek},
    {28598, Encoding::ISOLatinHebrew},
    {28599, Encoding::ISOLatin5},
    {50222, Encoding::ISO2022JP},
    {54936, Encoding::GB18030},
    {65001, Encoding::UTF8},
};

// iconv names, in the order of the enumeration. ISO-2022-JP-2 also knows JIS X 0212
// (IR 159); ISO 8859-7 is not Windows-1253, which differs for accented capitals.
const char* const s_encodingNames[] = {
    "ASCII",      "UTF-8",       "SHIFT_JIS",     "EUC-KR",     "ISO-8859-1", "ISO-8859-2",
    "ISO-8859-3", "ISO-8859-4",  "ISO-8859-5",    "ISO-8859-6", "ISO-8859-7", "ISO-8859-8",
    "ISO-8859-9", "ISO-8859-11", "ISO-2022-JP-2", "GB18030",    "GB2312",     "GBK",
};
static_assert(sizeof(s_encodingNames) / sizeof(s_encodingNames[0]) == static_cast<size_t>(Encoding::GBK) + 1);

constexpr size_t s_nEncodings = static_cast<size_t>(Encoding::GBK) + 1;
const iconv_t s_invalid = reinterpret_cast<iconv_t>(-1);

// Converters are opened once per thread and direction; an iconv descriptor must not be
// shared between threads.
class CConverterCache
{
public:
    CConverterCache()
    {
        for (auto& direction : m_converters)
            for (iconv_t& cd : direction)
                cd = s_invalid;
    }
    ~CConverterCache()
    {
        for (auto& direction : m_converters)
            for (iconv_t cd : direction)
                if (cd != s_invalid)
                    iconv_close(cd);
    }

    iconv_t Get(Encoding encoding, bool toUTF8)
    {
        iconv_t& cd = m_converters[toUTF8 ? 0 : 1][static_cast<size_t>(encoding)];
        if (cd == s_invalid)
        {
            const char* name = s_encodingNames[static_cast<size_t>(encoding)];
            cd = toUTF8 ? iconv_open("UTF-8", name) : iconv_open(name, "UTF-8");
        }
        else
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
        return cd;
    }

private:
    iconv_t m_converters[2][s_nEncodings];
};

void AppendLatin1(std::string& out, unsigned char byte)
{
    if (byte < 0x80)
        out += static_cast<char>(byte);
    else
    {
        out += static_cast<char>(0xC0 | (byte >> 6));
        out += static_cast<char>(0x80 | (byte & 0x3F));
    }
}

// Runs the converter over the input. With bStrict, the first byte it cannot convert
// fails the whole conversion; otherwise such a byte is shown as its Latin-1 character and
// the conversion goes on behind it.
bool Convert(iconv_t cd, const char* input, size_t length, std::string& out, bool bStrict)
{
    out.clear();
    if (cd == s_invalid)
    {
        if (bStrict)
            return false;
        for (size_t i = 0; i < length; ++i)
            AppendLatin1(out, static_cast<unsigned char>(input[i]));
        return true;
    }
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    std::vector<char> buffer(length * 4 + 16);
    // Once the input is used up, one more call writes what ends a shift state (ESC ( B).
    for (bool bFlush = false;;)
    {
        char* outPos = buffer.data();
        size_t outLeft = buffer.size();
        size_t result =
            bFlush ? iconv(cd, nullptr, nullptr, &outPos, &outLeft) : iconv(cd, &in, &inLeft, &outPos, &outLeft);
        int error = errno;
        out.append(buffer.data(), static_cast<size_t>(outPos - buffer.data()));
        if (result != static_cast<size_t>(-1))
        {
            if (bStrict && result != 0)
                return false; // an inexact conversion is no conversion here
            if (bFlush)
                break;
            bFlush = inLeft == 0;
            continue;
        }
        if (error == E2BIG)
            continue;
        if (bStrict)
            return false;
        if (bFlush)
            break;
        // EILSEQ or EINVAL: an undecodable or cut-off sequence.
        AppendLatin1(out, static_cast<unsigned char>(*in));
        ++in;
        --inLeft;
        bFlush = inLeft == 0;
    }
    return true;
}

// The EUC-KR and GB2312 decoders know no ISO 2022 designation of their G1 set (ESC $ ) C,
// ESC $ ) A), so those escapes are removed first; other escapes stay for the decoder.
std::string DecodeGroup(const std::string& group, unsigned int codePage)
{
    const char* designation = codePage == 949 ? "\x1B$)C" : codePage == 20936 ? "\x1B$)A" : nullptr;
    if (!designation)
        return NSDicomString::getStringSimple(group.data(), group.size(), codePage);
    std::string bytes = group;
    for (size_t pos; (pos = bytes.find(designation)) != std::string::npos;)
        bytes.erase(pos, strlen(designation));
    return NSDicomString::getStringSimple(bytes.data(), bytes.size(), codePage);
}

} // namespace

unsigned int NSDicomString::getCodePage(const char* characterSet)
{
    if (!characterSet || !*characterSet)
        return 0;
    for (const CharacterSetRule& rule : s_characterSetRules)
    {
        for (const char* term : rule.terms)
        {
            if (term && strstr(characterSet, term))
                return rule.codePage;
        }
    }
    return 0;
}

NSDicomString::Encoding NSDicomString::getEncodingOfCodePage(unsigned int codePage)
{
    for (const CodePageEncoding& entry : s_codePageEncodings)
    {
        if (entry.codePage == codePage)
            return entry.encoding;
    }
    return Encoding::ASCII;
}

NSDicomString::Encoding NSDicomString::getNSEncoding(const char* characterSet)
{
    return getEncodingOfCodePage(getCodePage(characterSet));
}

const char* NSDicomString::getEncodingName(Encoding encoding)
{
    return s_encodingNames[static_cast<size_t>(encoding)];
}

std::string NSDicomString::getStringSimple(const char* text, unsigned int codePage)
{
    return getStringSimple(text, text ? strlen(text) : 0, codePage);
}

std::string NSDicomString::getStringSimple(const char* text, size_t length, unsigned int codePage)
{
    static thread_local CConverterCache cache;
    std::string result;
    if (!text || !length)
        return result;
    Convert(cache.Get(getEncodingOfCodePage(codePage), true), text, length, result, false);
    return result;
}

std::string NSDicomString::getString(const char* value, const char* characterSet)
{
    std::string text = value ? value : "";
    std::string charset = characterSet ? characterSet : "";
    // Trimming blanks never removes a '=', so the untrimmed value tells the same.
    if (text.find('=') == std::string::npos)
        return DecodeGroup(text, getCodePage(charset.c_str()));

    // One character set per component group: the first value of a multi-valued
    // character set, then the second, then the third; an empty first value is the
    // default repertoire.
    if (!charset.empty() && charset[0] == '\\')
        charset = "ISO_IR 100" + charset;
    std::string set1 = charset, rest = charset, set2, set3;
    size_t slash = charset.find('\\');
    if (slash != std::string::npos)
    {
        set1 = charset.substr(0, slash);
        rest = charset.substr(slash + 1);
    }
    slash = rest.find('\\');
    if (slash == std::string::npos)
        set2 = set3 = rest;
    else
    {
        set2 = rest.substr(0, slash);
        set3 = rest.substr(slash + 1);
    }
    if (set1.empty())
        set1 = "ISO_IR 100";
    if (set2.empty())
        set2 = set1;
    if (set3.empty())
        set3 = set2;

    size_t equal1 = text.find('=');
    std::string group1 = text.substr(0, equal1);
    std::string remainder = text.substr(equal1 + 1);
    size_t equal2 = remainder.find('=');
    std::string group2 = remainder.substr(0, equal2);
    std::string group3 = equal2 == std::string::npos ? std::string() : remainder.substr(equal2 + 1);

    std::string result = DecodeGroup(group1, getCodePage(set1.c_str()));
    result += '=';
    result += DecodeGroup(group2, getCodePage(set2.c_str()));
    if (equal2 != std::string::npos)
    {
        result += '=';
        result += DecodeGroup(group3, getCodePage(set3.c_str()));
    }
    return result;
}

bool NSDicomString::getCString(const std::string& text, const char* characterSet, CStringA& result)
{
    static thread_local CConverterCache cache;
    result = CStringA();
    if (text.empty())
        return true;
    std::string bytes;
    if (text.find('\0') != std::string::npos ||
        !Convert(cache.Get(getNSEncoding(characterSet), false), text.data(), text.size(), bytes, true) ||
        bytes.find('\0') != std::string::npos)
        return false;
    result = CStringA(bytes.c_str());
    return true;
}

CStringA NSDicomString::getCString(const std::string& text, const char* characterSet)
{
    CStringA result;
    getCString(text, characterSet, result);
    return result;
}

std::string NSDicomString::addPathSymbol(const std::string& path)
{
    if (!path.empty() && path.back() == '/')
        return path;
    return path + "/";
}

void NSDicomString::saveAsText(CDicomHeader* lpHeader, const std::string& strPath)
{
    CDicomLib::saveAsText(lpHeader, strPath);
}

void NSDicomString::writeTagInTextFile(CDicomTag* lpTag, const CStringA& strCharacterSet, CDicomHeader* lpHeader,
                                       FILE* fp, int nDepth)
{
    CDicomLib::writeTagInTextFile(lpTag, strCharacterSet, lpHeader, fp, nDepth);
}
