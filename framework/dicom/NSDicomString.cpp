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
    "ASCII",         "UTF-8",      "SHIFT_JIS",  "EUC-KR",     "ISO-8859-1", "ISO-8859-2", "ISO-8859-3",
    "ISO-8859-4",    "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-11",
    "ISO-2022-JP-2", "GB18030",    "GB2312",     "GBK",        "EUC-JP",
};
static_assert(sizeof(s_encodingNames) / sizeof(s_encodingNames[0]) == static_cast<size_t>(Encoding::EUCJP) + 1);

constexpr size_t s_nEncodings = static_cast<size_t>(Encoding::EUCJP) + 1;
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

// --- ISO 2022 code extensions ----------------------------------------------------------

// One code element a data set may designate with an escape sequence: to G0 (the bytes below
// 0x80) or to G1 (the bytes from 0x80). The multi-byte sets are converted in their EUC form.
struct CodeElement
{
    const char* number; // the registration number of its Defined Terms ("ISO 2022 IR 87")
    const char* escape;
    bool bG1;
    int nBytes;
    Encoding encoding;
};

enum : int
{
    kNoElement = -1,
    kASCII = 0,
    kRomaji = 1,
    kKatakana = 2,
    kJISX0208 = 3,
    kJISX0212 = 4,
};

const CodeElement s_codeElements[] = {
    {"6", "\x1B(B", false, 1, Encoding::ASCII},
    // JIS X 0201 Romaji differs from ASCII in two glyphs only; it is read and written as ASCII.
    {nullptr, "\x1B(J", false, 1, Encoding::ASCII},
    {"13", "\x1B)I", true, 1, Encoding::EUCJP},
    {"87", "\x1B$B", false, 2, Encoding::EUCJP},
    {"159", "\x1B$(D", false, 2, Encoding::EUCJP},
    {"149", "\x1B$)C", true, 2, Encoding::EUCKR},
    {"58", "\x1B$)A", true, 2, Encoding::GB2312},
    {"100", "\x1B-A", true, 1, Encoding::ISOLatin1},
    {"101", "\x1B-B", true, 1, Encoding::ISOLatin2},
    {"109", "\x1B-C", true, 1, Encoding::ISOLatin3},
    {"110", "\x1B-D", true, 1, Encoding::ISOLatin4},
    {"144", "\x1B-L", true, 1, Encoding::ISOLatinCyrillic},
    {"127", "\x1B-G", true, 1, Encoding::ISOLatinArabic},
    {"126", "\x1B-F", true, 1, Encoding::ISOLatinGreek},
    {"138", "\x1B-H", true, 1, Encoding::ISOLatinHebrew},
    {"148", "\x1B-M", true, 1, Encoding::ISOLatin5},
    {"166", "\x1B-T", true, 1, Encoding::ISOLatinThai},
};

// The values of a Specific Character Set, blanks trimmed.
std::vector<std::string> CharacterSetValues(const char* characterSet)
{
    std::vector<std::string> values;
    std::string all = characterSet ? characterSet : "";
    for (size_t start = 0;;)
    {
        size_t slash = all.find('\\', start);
        std::string value = all.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        size_t b = value.find_first_not_of(' '), e = value.find_last_not_of(' ');
        values.push_back(b == std::string::npos ? std::string() : value.substr(b, e - b + 1));
        if (slash == std::string::npos)
            return values;
        start = slash + 1;
    }
}

// The code element of a Defined Term ("ISO 2022 IR 87", or "ISO_IR 100" for a first value
// without extensions); kNoElement for any other.
int ElementOfTerm(const std::string& term, bool bExtensionsOnly)
{
    std::string number;
    if (term.rfind("ISO 2022 IR ", 0) == 0)
        number = term.substr(12);
    else if (!bExtensionsOnly && term.rfind("ISO_IR ", 0) == 0)
        number = term.substr(7);
    else
        return kNoElement;
    for (size_t i = 0; i < std::size(s_codeElements); i++)
        if (s_codeElements[i].number != nullptr && number == s_codeElements[i].number)
            return static_cast<int>(i);
    return kNoElement;
}

// The sets a data set with code extensions starts each value (and each delimited part) in,
// and the sets it names.
struct Iso2022Sets
{
    int nG0 = kASCII;
    int nG1 = kNoElement;
    std::vector<int> named;
};

// True when the character set uses code extensions (a value "ISO 2022 IR n" of a known set).
bool Iso2022SetsOf(const char* characterSet, Iso2022Sets& sets)
{
    const std::vector<std::string> values = CharacterSetValues(characterSet);
    bool bExtensions = false;
    for (size_t i = 0; i < values.size(); i++)
    {
        const int n = ElementOfTerm(values[i], i != 0);
        if (n == kNoElement)
            continue;
        bExtensions = bExtensions || values[i].rfind("ISO 2022 IR ", 0) == 0;
        sets.named.push_back(n);
        if (i != 0)
            continue;
        // The first value is the initial set; JIS X 0201 puts Katakana in G1, Romaji in G0.
        if (n == kKatakana)
        {
            sets.nG0 = kRomaji;
            sets.nG1 = kKatakana;
        }
        else if (s_codeElements[n].bG1)
            sets.nG1 = n;
        else
            sets.nG0 = n;
    }
    return bExtensions;
}

bool IsDelimiter(unsigned char c)
{
    return c == '\\' || c == '^' || c == '=' || c == '\r' || c == '\n' || c == '\t' || c == '\f';
}

void AppendUTF8(std::string& out, unsigned int cp)
{
    if (cp < 0x80)
        out += static_cast<char>(cp);
    else if (cp < 0x800)
    {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

CConverterCache& Iso2022Converters(bool toUTF8)
{
    static thread_local CConverterCache decoders, encoders;
    return toUTF8 ? decoders : encoders;
}

// Decodes by the escape sequences: each value, each person-name component and group, and
// each line starts in the initial sets; an escape designates a set to G0 or G1.
std::string DecodeIso2022(const std::string& bytes, const Iso2022Sets& sets)
{
    std::string out, pending;
    Encoding pendingEncoding = Encoding::ASCII;
    auto flush = [&]()
    {
        if (pending.empty())
            return;
        std::string text;
        Convert(Iso2022Converters(true).Get(pendingEncoding, true), pending.data(), pending.size(), text, false);
        out += text;
        pending.clear();
    };
    auto add = [&](Encoding encoding, const std::string& part)
    {
        if (encoding != pendingEncoding)
            flush();
        pendingEncoding = encoding;
        pending += part;
    };
    int g0 = sets.nG0, g1 = sets.nG1;
    const size_t n = bytes.size();
    for (size_t i = 0; i < n;)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B)
        {
            int found = kNoElement;
            for (size_t k = 0; k < std::size(s_codeElements); k++)
                if (bytes.compare(i, strlen(s_codeElements[k].escape), s_codeElements[k].escape) == 0)
                    found = static_cast<int>(k);
            if (found != kNoElement)
            {
                (s_codeElements[found].bG1 ? g1 : g0) = found;
                i += strlen(s_codeElements[found].escape);
                continue;
            }
        }
        const CodeElement& e0 = s_codeElements[g0];
        if (c < 0x80 && e0.nBytes == 2 && c >= 0x21 && c <= 0x7E && i + 1 < n &&
            static_cast<unsigned char>(bytes[i + 1]) >= 0x21 && static_cast<unsigned char>(bytes[i + 1]) <= 0x7E)
        {
            std::string part;
            if (g0 == kJISX0212)
                part += '\x8F';
            part += static_cast<char>(c | 0x80);
            part += static_cast<char>(bytes[i + 1] | 0x80);
            add(e0.encoding, part);
            i += 2;
            continue;
        }
        if (c < 0x80)
        {
            flush();
            out += static_cast<char>(c);
            // Delimiters and control characters return to the initial sets.
            if (IsDelimiter(c) && (e0.nBytes == 1 || c < 0x21))
            {
                g0 = sets.nG0;
                g1 = sets.nG1;
            }
            i++;
            continue;
        }
        if (g1 == kKatakana && c >= 0xA1 && c <= 0xDF)
        {
            flush();
            AppendUTF8(out, 0xFF61 + (c - 0xA1));
            i++;
            continue;
        }
        if (g1 != kNoElement && g1 != kKatakana)
        {
            const CodeElement& e1 = s_codeElements[g1];
            if (e1.nBytes == 1)
            {
                add(e1.encoding, std::string(1, static_cast<char>(c)));
                i++;
                continue;
            }
            if (c >= 0xA1 && i + 1 < n && static_cast<unsigned char>(bytes[i + 1]) >= 0xA1)
            {
                add(e1.encoding, bytes.substr(i, 2));
                i += 2;
                continue;
            }
        }
        // A byte no designated set gives: shown as its Latin-1 character.
        flush();
        AppendLatin1(out, c);
        i++;
    }
    flush();
    return out;
}

// The bytes of one character (UTF-8 in utf8) in a code element, high bits set; false when
// the element has no such character.
bool CharacterInElement(int element, unsigned int cp, const std::string& utf8, std::string& bytes)
{
    bytes.clear();
    if (element == kKatakana)
    {
        if (cp < 0xFF61 || cp > 0xFF9F)
            return false;
        bytes += static_cast<char>(0xA1 + (cp - 0xFF61));
        return true;
    }
    const CodeElement& e = s_codeElements[element];
    if (e.encoding == Encoding::ASCII)
        return false;
    std::string converted;
    if (!Convert(Iso2022Converters(false).Get(e.encoding, false), utf8.data(), utf8.size(), converted, true))
        return false;
    auto high = [&](size_t k) { return static_cast<unsigned char>(converted[k]) >= 0xA0; };
    if (e.nBytes == 1)
    {
        if (converted.size() != 1 || !high(0))
            return false;
        bytes = converted;
        return true;
    }
    if (element == kJISX0212)
    {
        if (converted.size() != 3 || static_cast<unsigned char>(converted[0]) != 0x8F || !high(1) || !high(2))
            return false;
        bytes = converted.substr(1);
        return true;
    }
    if (converted.size() != 2 || !high(0) || !high(1) || static_cast<unsigned char>(converted[0]) == 0x8E)
        return false;
    bytes = converted;
    return true;
}

// Encodes with the escapes the named sets need; before each delimiter and at the end G0 is
// back in its initial set. False when a character is in none of the named sets.
bool EncodeIso2022(const std::string& text, const Iso2022Sets& sets, std::string& out)
{
    out.clear();
    int g0 = sets.nG0, g1 = sets.nG1;
    auto designate = [&](int element)
    {
        out += s_codeElements[element].escape;
        (s_codeElements[element].bG1 ? g1 : g0) = element;
    };
    auto backToInitialG0 = [&]()
    {
        if (g0 != sets.nG0)
            designate(s_codeElements[sets.nG0].nBytes == 1 ? sets.nG0 : kASCII);
    };
    for (size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
        {
            if (c == 0)
                return false;
            if (s_codeElements[g0].nBytes != 1 || IsDelimiter(c))
                backToInitialG0();
            if (IsDelimiter(c))
                g1 = sets.nG1;
            out += static_cast<char>(c);
            i++;
            continue;
        }
        // One UTF-8 sequence.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (len == 0 || i + len > text.size())
            return false;
        unsigned int cp = c & (0x7F >> len);
        for (size_t k = 1; k < len; k++)
        {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        const std::string utf8 = text.substr(i, len);
        i += len;
        std::vector<int> candidates = {g1, g0};
        candidates.insert(candidates.end(), sets.named.begin(), sets.named.end());
        bool bDone = false;
        std::string bytes;
        for (int element : candidates)
        {
            if (element == kNoElement || !CharacterInElement(element, cp, utf8, bytes))
                continue;
            if ((s_codeElements[element].bG1 ? g1 : g0) != element)
                designate(element);
            if (!s_codeElements[element].bG1)
                for (char& b : bytes)
                    b = static_cast<char>(b & 0x7F);
            out += bytes;
            bDone = true;
            break;
        }
        if (!bDone)
            return false;
    }
    backToInitialG0();
    return true;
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
    Iso2022Sets sets;
    if (Iso2022SetsOf(charset.c_str(), sets))
        return DecodeIso2022(text, sets);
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
    Iso2022Sets sets;
    if (Iso2022SetsOf(characterSet, sets))
    {
        if (!EncodeIso2022(text, sets, bytes))
            return false;
        result = CStringA(bytes.c_str());
        return true;
    }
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
