// Names, dates and times, and the texts of the corner annotations with the font size that fits
// them into a tile.

#include "ui/common/NSUtilities.h"

#include "PlatformFont.h"
#include "core/Portability.h"
#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"
#include "dicom/NSDicomString.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUserOptions.h"

#include "PlatformFolders.h"
#include <QImage>
#include <QList>
#include <QString>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace
{

// Builds the texts for the image corners, formats dates, times and file names, and finds the
// largest font in which the corner texts fit. defaultAnnotationText is the centre: it sends a few
// tags to helpers of their own and formats the rest by VR, and getFontSize runs it over a
// modality's whole set to measure the results. Dates and times that cannot be read come back
// unchanged. An absent value gives an empty string, which callers take as nothing to show. The
// sample text here is measured along with the real ones, so short patient data does not lead to an
// oversized font.
const char kFontSample[] = "Anonymous^Anonymous, M, 01/01/2000";

// Compares with a fixed list, so the answer depends neither on the locale nor on the sign of char.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsSpace(text[begin]))
        ++begin;
    while (end > begin && IsSpace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// "a, b", or whichever of the two is not empty after trimming the first.
std::string JoinComma(const std::string& first, const std::string& second)
{
    // Only the first text is trimmed. The second must not be empty, or the line would end in a
    // comma; the callers test for that.
    const std::string trimmed = Trimmed(first);
    return trimmed.empty() ? second : trimmed + ", " + second;
}

// One "%<width>d" conversion as scanf does it: white space skipped, an optional sign counted in
// the width, at least one digit. Values beyond int saturate.
bool ScanInt(const char*& p, int width, int& value)
{
    // Expects a zero-terminated string, whose end stops every loop here. White space stays skipped
    // even on failure, but p moves past the number only on success.
    while (IsSpace(*p))
        ++p;
    const char* q = p;
    bool negative = false;
    int used = 0;
    if ((*q == '+' || *q == '-') && used < width)
    {
        negative = *q == '-';
        ++q;
        ++used;
    }
    long long number = 0;
    int digits = 0;
    while (used < width && *q >= '0' && *q <= '9')
    {
        // Stops adding digits once the value reaches INT_MAX, which long long holds easily, but
        // keeps consuming them so that p ends behind the whole number.
        if (number < INT_MAX)
            number = number * 10 + (*q - '0');
        ++q;
        ++used;
        ++digits;
    }
    if (digits == 0)
        return false;
    if (number > INT_MAX)
        number = INT_MAX;
    value = static_cast<int>(negative ? -number : number);
    p = q;
    return true;
}

std::string Decode(const CStringA& bytes, const CStringA& characterSet)
{
    return NSDicomString::getString(bytes, characterSet);
}

// A DICOM number as the corners show it: whole numbers without decimals, others with two.
// Read and printed in the C locale whatever the process locale is.
std::string FormatNumber(const std::string& text)
{
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && IsSpace(*begin))
        ++begin;
    // std::from_chars does not accept a leading plus, which a DICOM decimal string may carry.
    if (begin < end && *begin == '+')
        ++begin;
    double value = 0.0;
    std::from_chars(begin, end, value); // atof's answer: 0 when nothing reads
    char buffer[64];
    std::to_chars_result result;
    // 3.0 prints as 3 and 2.5 as 2.50. The finite and range tests come before the cast, which is
    // undefined for a value that int cannot hold.
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= INT_MAX)
        result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int>(value));
    else
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    // A value too long for the buffer, such as 1e70, gives an empty text.
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

std::string FixedTwo(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string();
}

size_t CharacterCount(const std::string& utf8)
{
    size_t count = 0;
    // Skips UTF-8 continuation bytes, whose top bits are 10, so a two-byte letter counts once.
    for (unsigned char c : utf8)
        count += (c & 0xC0) != 0x80;
    return count;
}

// A missing tag and an empty value look the same in the result; a caller that needs the difference
// has to ask GetTag.
std::string ValueText(CTagArray* header, unsigned short group, unsigned short element)
{
    CDicomTag* tag = header->GetTag(group, element);
    if (tag == nullptr)
        return std::string();
    CStringA text = tag->DataToCString(header->GetCodePageString());
    return std::string(text);
}

std::string ManufacturerText(CTagArray* header)
{
    const CStringA characterSet = header->GetCodePageString();
    const std::string manufacturer = Decode(header->GetManufacturer(), characterSet);
    const std::string model = Decode(header->GetModelName(), characterSet);
    // Both names appear only while they have 30 characters or fewer together, the space not
    // counted. 12 and 10 characters are joined; with 20 and 15 the model stands alone.
    if (!manufacturer.empty() && !model.empty() && CharacterCount(manufacturer) + CharacterCount(model) <= 30)
        return manufacturer + " " + model;
    return model.empty() ? manufacturer : model;
}

std::string ReconstructionDiameterText(CTagArray* header, const NSDefaultAnnotation& item, uint64_t frame)
{
    std::string value = Trimmed(ValueText(header, 0x0018, 0x1100));
    // Only an absent tag is replaced by a computed width. A tag that is present but empty yields
    // no text.
    if (header->GetTag(0x0018, 0x1100) == nullptr)
    {
        double sx = 0.0;
        double sy = 0.0;
        if (header->GetPixelSpacing(static_cast<unsigned long>(frame), sx, sy) && sx > 0.0)
        {
            const double aspect = header->m_dAspectRatio;
            // Matches the horizontal correction in drawRulers; an aspect above 1 concerns the
            // vertical spacing and leaves sx alone. With 512 columns, an sx of 0.5 and an aspect
            // of 0.5 the spacing becomes 1.0 and the text 512.
            if (aspect != 0.0 && aspect <= 1.0)
                sx /= aspect;
            value = FixedTwo(header->m_nColumns * sx);
        }
    }
    if (value.empty())
        return std::string();
    return item.strPrefix + FormatNumber(value) + item.strSuffix;
}

// The width in points of the picture that stands in for a frame without pixels: the program's
// own resource, else the file of that name in the resources folder; 0 when there is neither.
uint64_t StopImageWidth()
{
    QImage image(":/stop_image.png");
    const std::string file = PlatformFolders::ResourcePath("stop_image.png");
    if (image.isNull() && !file.empty() && std::filesystem::exists(file))
        image = QImage(QString::fromStdString(file));
    if (image.isNull())
        return 0;
    // Converts pixels to points: a picture 400 pixels wide with a ratio of 2 counts as 200.
    return static_cast<uint64_t>(image.width() / image.devicePixelRatio());
}

} // namespace

CStringA NSUtilities::formatDate(const CStringA& date)
{
    const char* p = date;
    int year = 0;
    int month = 0;
    int day = 0;
    bool read = false;
    // Eight characters are read as year, month, day without separators, ten with one arbitrary
    // character between the parts. 20240131 and 2024.01.31 both give 2024/01/31. In the longer
    // form the tests for the terminator keep ++p from stepping past the end of the string.
    if (date.GetLength() == 8)
        read = ScanInt(p, 4, year) && ScanInt(p, 2, month) && ScanInt(p, 2, day);
    else if (date.GetLength() == 10)
        read = ScanInt(p, 4, year) && *p != '\0' && ScanInt(++p, 2, month) && *p != '\0' && ScanInt(++p, 2, day);
    if (!read)
        return date;
    CStringA result;
    result.Format("%d/%02d/%02d", year, month, day);
    return result;
}

CStringA NSUtilities::formatTime(const CStringA& time)
{
    const char* p = time;
    const int length = time.GetLength();
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    int fraction = 0;
    bool read = false;
    bool withFraction = false;
    // 101530 becomes 10:15:30, and 101530.250000 becomes 10:15:30.250000. The first dot must be at
    // index 6; if no number follows it, the time is shown without a fraction.
    if (length == 6)
        read = ScanInt(p, 2, hours) && ScanInt(p, 2, minutes) && ScanInt(p, 2, seconds);
    else if (length >= 7 && std::strchr(time, '.') == static_cast<const char*>(time) + 6)
    {
        read = ScanInt(p, 2, hours) && ScanInt(p, 2, minutes) && ScanInt(p, 2, seconds);
        // The dot, then the fraction's digits as one integer.
        withFraction = read && *p == '.' && ScanInt(++p, INT_MAX, fraction);
    }
    if (!read)
        return time;
    CStringA result;
    if (withFraction)
        result.Format("%02d:%02d:%02d.%d", hours, minutes, seconds, fraction);
    else
        result.Format("%02d:%02d:%02d", hours, minutes, seconds);
    return result;
}

std::string NSUtilities::removeExtension(const CStringA* path)
{
    if (path == nullptr)
        return std::string();
    const std::string text(*path);
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos)
        return text;
    const size_t extension = text.size() - dot; // the dot included
    // Only endings of two or three characters after the dot are removed: scan.dcm becomes scan,
    // while scan.jpeg stays whole.
    if (extension < 3 || extension > 4)
        return text;
    // A numeric extension such as ".001" belongs to the name.
    int number = 0;
    const char* digits = text.c_str() + dot + 1;
    // ScanInt needs only leading digits, so .3ds is kept just like .001. An ending of zeros reads
    // as 0 and is removed.
    if (ScanInt(digits, INT_MAX, number) && number != 0)
        return text;
    return text.substr(0, dot);
}

std::string NSUtilities::removePathAndExtension(const CStringA* path)
{
    if (path == nullptr)
        return std::string();
    const CStringA name = GetFilenameFromFullName(*path);
    return removeExtension(&name);
}

bool NSUtilities::hasArithmeticExtension(const std::string& path)
{
    std::string trimmed = path;
    // A path that ends in a slash has an empty file name, so trailing slashes go first; a lone "/"
    // is kept.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const std::string extension = std::filesystem::path(trimmed).filename().extension().string();
    // Starts behind the dot. A name without an extension never enters the loop and therefore
    // answers true; image.12 is true as well, image.1a false.
    for (size_t i = 1; i < extension.size(); ++i)
    {
        if (extension[i] < '0' || extension[i] > '9')
            return false;
    }
    return true;
}

PointF NSUtilities::CPointToNSPoint(const CPoint& point)
{
    return PointF{static_cast<double>(point.x), static_cast<double>(point.y)};
}

std::string NSUtilities::safeFileName(const std::string& text)
{
    return SafeFileName(text);
}

std::string NSUtilities::patientLine(CTagArray* header)
{
    if (header == nullptr)
        return std::string();
    const CStringA characterSet = header->GetCodePageString();
    // Empty parts leave no comma behind: without a name, the line starts with the sex or the birth
    // date.
    std::string line = Decode(header->GetPatientName(), characterSet);
    const std::string sex = Decode(header->GetPatientSex(), characterSet);
    if (!sex.empty())
        line = JoinComma(line, sex);
    const CStringA birthDate = header->GetPatientBirthDate();
    if (!birthDate.IsEmpty())
        line = JoinComma(line, std::string(formatDate(birthDate)));
    return Trimmed(line);
}

std::string NSUtilities::seriesLine(CTagArray* header)
{
    if (header == nullptr)
        return std::string();
    // The description is joined to the date while still in the file's own character set, and the
    // whole line is decoded once at the end. Decoding it here as well would convert it twice.
    std::string line(header->GetSeriesDescription());
    CStringA date = header->GetSeriesDate();
    if (date.IsEmpty())
        date = header->GetStudyDate();
    if (!date.IsEmpty())
        line = JoinComma(line, std::string(formatDate(date)));
    return Trimmed(Decode(Trimmed(line).c_str(), header->GetCodePageString()));
}

std::string NSUtilities::defaultAnnotationText(CTagArray* header, const NSDefaultAnnotation& item, uint64_t frame)
{
    if (header == nullptr)
        return std::string();
    // Group and element 0 mark a fixed text, which is held in the suffix; the prefix is not used.
    if (item.nGroup == 0 && item.nElement == 0)
        return item.strSuffix;
    const auto group = static_cast<unsigned short>(item.nGroup);
    const auto element = static_cast<unsigned short>(item.nElement);
    // Either of these tags gives the combined manufacturer and model text, without prefix or
    // suffix.
    if (group == 0x0008 && (element == 0x0070 || element == 0x1090))
        return ManufacturerText(header);
    if (group == 0x0020 && element == 0x0062)
    {
        const std::string laterality = Trimmed(ValueText(header, group, element));
        // A value other than L or R shows nothing, and the item's prefix and suffix are not added.
        return laterality == "L" ? "LEFT" : laterality == "R" ? "RIGHT" : "";
    }
    if (group == 0x0018 && element == 0x1100)
        return ReconstructionDiameterText(header, item, frame);

    CDicomTag* tag = header->GetTag(group, element);
    if (tag == nullptr)
        return std::string();
    std::string value = ValueText(header, group, element);
    // Returning here keeps a prefix or suffix from appearing without a value.
    if (value.empty())
        return std::string();
    const CStringA vr = tag->GetVR();
    if (vr == "DA")
        value = std::string(formatDate(value.c_str()));
    else if (vr == "TM")
        value = std::string(formatTime(value.c_str()));
    else if (vr == "DS" || vr == "FD" || vr == "FL")
        value = FormatNumber(value);
    value = Trimmed(Decode(Trimmed(value).c_str(), header->GetCodePageString()));
    // Decoded first: in a multi-byte code a byte 5EH may be half a character, not a caret.
    if (vr == "PN")
    {
        // Empty trailing component groups and components show nothing.
        while (!value.empty() && (value.back() == '=' || value.back() == '^' || value.back() == ' '))
            value.pop_back();
        std::replace(value.begin(), value.end(), '^', ' ');
        value = Trimmed(value);
    }
    return item.strPrefix + value + item.strSuffix;
}

int NSUtilities::getFontSize(CTagArray* header, int frame, unsigned int tileWidth)
{
    if (header == nullptr)
        return 0;
    uint64_t width = tileWidth;
    if (width == 0)
        width = header->m_nColumns;
    if (width == 0)
        width = StopImageWidth();
    // The factor is a percentage of the width: 512 columns and a factor of 50 give 25600 and a
    // limit of 256. A product below 100 would make the limit 0, so a size of 12 is returned
    // instead.
    const uint32_t product = static_cast<uint32_t>(width * static_cast<uint32_t>(GetAnnotationFontFactor()));
    if (product <= 99)
        return 12;
    const double limit = static_cast<double>(product / 100);

    std::vector<std::string> texts = {kFontSample, patientLine(header), seriesLine(header)};
    // For -1 the modality's items are left out, and only the sample, patient and series texts
    // decide the size.
    if (frame != -1)
    {
        const std::string modality = Trimmed(std::string(header->GetModality()));
        const auto found = modality_map.find(modality);
        const size_t index = found != modality_map.end() ? static_cast<size_t>(found->second) : 0;
        if (index < g_arDefaultAnnotation.size())
        {
            for (const NSDefaultAnnotation& item : g_arDefaultAnnotation[index])
            {
                std::string text = defaultAnnotationText(header, item, static_cast<uint64_t>(frame));
                if (!text.empty())
                    texts.push_back(std::move(text));
            }
        }
    }
    const std::string fontName = GetAnnotationFontName();
    // Goes down from the largest size, so the first one at which no text exceeds the limit is the
    // answer. A single overlong text is enough to shrink the font for all corners.
    for (int size = 36; size >= 2; --size)
    {
        bool fits = true;
        for (const std::string& text : texts)
        {
            if (PlatformFont::TextWidth(fontName, size, text) > limit)
            {
                fits = false;
                break;
            }
        }
        if (fits)
            return size;
    }
    // Reached when some text is too wide even at size 2; the result stays positive.
    return 1;
}

std::string NSUtilities::adjustString(const std::string& text, int64_t width, const TextAttributes& attributes)
{
    const auto fits = [&](const QString& s)
    {
        const std::string utf8 = s.toStdString();
        // Keeps one unit free: a width of 100 accepts texts up to 99.
        return PlatformFont::TextWidth(attributes.fontName, attributes.fontSize, utf8) <=
               static_cast<double>(width - 1);
    };
    const QString original = QString::fromStdString(text);
    if (fits(original))
        return text;
    // Whole characters, so a surrogate pair is never split.
    QList<uint> characters = original.toUcs4();
    // Three characters go at once to make room for the three dots, so ABCDEFGH is first tried as
    // ABCDE... and a text of three characters or fewer starts as the dots alone.
    characters.resize(characters.size() >= 3 ? characters.size() - 3 : 0);
    // Captures the list by reference, so each call sees the characters still left after
    // removeLast.
    const auto shortened = [&]()
    { return QString::fromUcs4(reinterpret_cast<const char32_t*>(characters.data()), characters.size()) + "..."; };
    // Ends at the latest with an empty list; the bare dots are then returned even if they are
    // wider than the limit.
    while (!characters.isEmpty() && !fits(shortened()))
        characters.removeLast();
    return shortened().toStdString();
}
