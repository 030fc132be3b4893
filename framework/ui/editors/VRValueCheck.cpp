/*
 * Decides whether typed text can be stored under a given VR and, if not, words the reason.
 * VRValueProblem looks the VR up in kLimits, splits the text at backslashes unless the VR holds a
 * single value, and hands each value to ValueProblem, which applies the shared checks of length
 * and characters before the form of that VR. The helpers answer with a bare reason, or with
 * nothing when they find no problem, and the first reason found is wrapped in the full message.
 */
#include "ui/editors/VRValueCheck.h"

#include <QRegularExpression>
#include <QStringList>

#include <cfloat>
#include <cmath>
#include <limits>

// Named, not anonymous: the editors' sources are compiled together.
namespace vr_value_check
{

struct Limits
{
    const char* vr;
    const char* name;
    int nMaxLength; // characters of one value; 0: no limit of its own
    bool bSingle;   // one value: the backslash is a character of the text
};

// A VR that is not listed, such as DA or TM, gets no check at all. With 0 the length test is
// skipped, though ValueProblem may still bound the value in another way, as with the 64 characters
// of each PN group.
const Limits kLimits[] = {
    {"AE", "Application Entity", 16, false},
    {"CS", "Code String", 16, false},
    {"DS", "Decimal String", 16, false},
    {"DT", "Date Time", 26, false},
    {"IS", "Integer String", 12, false},
    {"LO", "Long String", 64, false},
    {"SH", "Short String", 16, false},
    {"PN", "Person Name", 0, false},
    {"ST", "Short Text", 1024, true},
    {"LT", "Long Text", 10240, true},
    {"UT", "Unlimited Text", 0, true},
    {"UC", "Unlimited Characters", 0, false},
    {"UR", "Universal Resource Identifier", 0, true},
    {"UI", "Unique Identifier", 64, false},
    {"US", "Unsigned Short", 0, false},
    {"SS", "Signed Short", 0, false},
    {"UL", "Unsigned Long", 0, false},
    {"SL", "Signed Long", 0, false},
    {"FL", "Floating Point Single", 0, false},
    {"FD", "Floating Point Double", 0, false},
    {"OF", "Other Float", 0, false},
};

const Limits* LimitsOf(const std::string& vr)
{
    for (const Limits& l : kLimits)
        if (vr == l.vr)
            return &l;
    return nullptr;
}

bool Matches(const QString& text, const char* pattern)
{
    const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)));
    return re.match(text).hasMatch();
}

// Control characters a value may not hold: all but ESC in the one-line strings; CR, LF, FF,
// TAB and ESC are allowed in the texts.
bool HasControl(const QString& text, bool bText)
{
    // ESC passes in both kinds because DICOM character sets with code extensions are switched by
    // escape sequences.
    for (QChar ch : text)
    {
        const char16_t c = ch.unicode();
        if (c == 0x1B)
            continue;
        if (bText && (c == '\r' || c == '\n' || c == '\f' || c == '\t'))
            continue;
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// YYYY[MM[DD[HH[MM[SS[.F{1,6}]]]]]][&ZZXX] with every component in its range.
std::optional<std::string> DateTimeProblem(const QString& v)
{
    // The optional pairs fill from the left: "202402" is year 2024 and month 02. Static, so the
    // pattern is built once.
    static const QRegularExpression re(QRegularExpression::anchoredPattern(
        "(\\d{4})(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\d{2})?(\\.\\d{1,6})?([+-]\\d{4})?"));
    const QRegularExpressionMatch m = re.match(v);
    const char* const kForm = "it must read YYYYMMDDHHMMSS.FFFFFF&ZZXX, components left out from the right only";
    if (!m.hasMatch())
        return kForm;
    // Gives -1 for a component left out, which then passes the upper-bound tests below without a
    // check of its own.
    auto part = [&m](int i) { return m.captured(i).isEmpty() ? -1 : m.captured(i).toInt(); };
    // A component stands only after all those before it.
    for (int i = 3; i <= 6; ++i)
        if (part(i) >= 0 && part(i - 1) < 0)
            return kForm;
    // A fraction needs seconds: "2024.5" fits the pattern but stops here.
    if (!m.captured(7).isEmpty() && part(6) < 0)
        return kForm;
    const int year = part(1), month = part(2), day = part(3);
    if (month >= 0 && (month < 1 || month > 12))
        return "the month must be 01 to 12";
    // DaysOfMonth needs a month from 1 to 12: the loop has ruled out a day without a month, and
    // the test above a month out of range. 20230229 stops here, since February 2023 has 28 days.
    if (day >= 0 && (day < 1 || day > DaysOfMonth(year, month)))
        return "the day does not exist in that month";
    if (part(4) > 23)
        return "the hour must be 00 to 23";
    if (part(5) > 59)
        return "the minutes must be 00 to 59";
    // 60 leaves room for a leap second.
    if (part(6) > 60)
        return "the seconds must be 00 to 60";
    if (!m.captured(8).isEmpty())
    {
        const QString zone = m.captured(8);
        const int hours = zone.mid(1, 2).toInt(), minutes = zone.mid(3, 2).toInt();
        // The sign covers hours and minutes together: -0330 gives -(3 * 60 + 30) = -210, within
        // -720 to 840. The minutes are tested apart, as +0075 would otherwise pass as 75 minutes.
        const int offset = (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
        if (minutes > 59 || offset < -12 * 60 || offset > 14 * 60)
            return "the offset from UTC must be -1200 to +1400";
    }
    return std::nullopt;
}

std::optional<std::string> UIDProblem(const QString& v)
{
    if (v.isEmpty())
        return std::nullopt;
    if (!Matches(v, "[0-9.]*"))
        return "only digits and periods may be used";
    // split keeps empty parts, so "1..2" and a leading or trailing period give an empty component.
    // "1.0.2" passes, "1.02" does not.
    for (const QString& component : v.split('.'))
    {
        if (component.isEmpty())
            return "every component between periods must hold digits";
        if (component.size() > 1 && component[0] == '0')
            return "a component other than 0 may not start with 0";
    }
    return std::nullopt;
}

// An integer of the range, in decimal with an optional sign.
std::optional<std::string> IntegerProblem(const QString& v, long long nLow, long long nHigh)
{
    const std::string range = "it must be a whole number from " + std::to_string(nLow) + " to " + std::to_string(nHigh);
    if (!Matches(v, "[+-]?\\d+"))
        return range;
    bool bOk = false;
    const long long n = v.toLongLong(&bOk);
    // Digits beyond the range of long long make the conversion fail and get the same answer as a
    // number out of range.
    if (!bOk || n < nLow || n > nHigh)
        return range;
    return std::nullopt;
}

// Takes 5, 5., .5 and 1.5E-3; a lone point or sign is refused.
const char kDecimalForm[] = "[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?";

std::optional<std::string> FloatProblem(const QString& v, double largest)
{
    if (!Matches(v, kDecimalForm))
        return "it must be a decimal number (digits, an optional sign, point and exponent)";
    bool bOk = false;
    const double d = v.toDouble(&bOk);
    // The limit depends on the VR: 1e39 is a valid double and passes for FD, but lies above
    // FLT_MAX and is refused for FL and OF.
    if (!bOk || !std::isfinite(d) || std::fabs(d) > largest)
        return "the number is too large for this VR";
    return std::nullopt;
}

std::optional<std::string> ValueProblem(const std::string& vr, const QString& raw, const Limits& limits)
{
    const bool bText = vr == "ST" || vr == "LT" || vr == "UT";
    // Leading and trailing spaces carry nothing in these.
    const bool bTrimmed = vr == "AE" || vr == "CS" || vr == "DS" || vr == "DT" || vr == "IS" || vr == "US" ||
                          vr == "SS" || vr == "UL" || vr == "SL" || vr == "FL" || vr == "FD" || vr == "OF";
    const QString v = bTrimmed ? raw.trimmed() : raw;
    // Measured after trimming, in the UTF-16 units of QString: 16 letters with a space at each end
    // still fit AE.
    if (limits.nMaxLength > 0 && v.size() > limits.nMaxLength)
        return "at most " + std::to_string(limits.nMaxLength) + " characters are allowed";
    if (vr != "UR" && HasControl(v, bText))
        return "control characters are not allowed";
    if (vr == "AE" || vr == "CS" || vr == "DS" || vr == "DT" || vr == "IS" || vr == "UI" || vr == "UR")
        for (QChar ch : v)
            if (ch.unicode() > 0x7E)
                return "only characters of the default repertoire (ASCII) are allowed";
    if (vr == "CS" && !Matches(v, "[A-Z0-9 _]*"))
        return "only capital letters, digits, the space and the underscore are allowed";
    // An empty DS, IS or DT value is accepted, while the binary number VRs further down make no
    // such exception and refuse an empty text.
    if (vr == "DS" && !v.isEmpty())
        return FloatProblem(v, DBL_MAX);
    if (vr == "IS" && !v.isEmpty())
        return IntegerProblem(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (vr == "DT" && !v.isEmpty())
        return DateTimeProblem(v);
    if (vr == "UI")
        return UIDProblem(v);
    if (vr == "PN")
    {
        // Each group is bounded by itself, so three groups of 64 characters pass, 194 with the two
        // equals signs. Four carets separate five components.
        const QStringList groups = v.split('=');
        if (groups.size() > 3)
            return "a name has at most three component groups";
        for (const QString& group : groups)
        {
            if (group.size() > 64)
                return "at most 64 characters are allowed in each component group";
            if (group.count('^') > 4)
                return "a name has at most five components";
        }
    }
    if (vr == "US")
        return IntegerProblem(v, 0, 65535);
    if (vr == "SS")
        return IntegerProblem(v, -32768, 32767);
    if (vr == "UL")
        return IntegerProblem(v, 0, 4294967295ll);
    if (vr == "SL")
        return IntegerProblem(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    if (vr == "FL" || vr == "OF")
        return FloatProblem(v, FLT_MAX);
    if (vr == "FD")
        return FloatProblem(v, DBL_MAX);
    return std::nullopt;
}

} // namespace vr_value_check

int DaysOfMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Century years are leap only when divisible by 400: February has 29 days in 2000 and 28 in
    // 1900. The month must be 1 to 12 on entry, because month - 1 is the index.
    const bool bLeap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && bLeap ? 29 : kDays[month - 1];
}

std::optional<std::string> VRValueProblem(const std::string& vr, const QString& text)
{
    using namespace vr_value_check;
    const Limits* limits = LimitsOf(vr);
    if (limits == nullptr)
        return std::nullopt;
    // An empty text still yields one empty value, so it is checked too. "1\2" becomes two values
    // under DS, while under LT the backslash stays in the text.
    const QStringList values = limits->bSingle ? QStringList{text} : text.split('\\');
    for (const QString& value : values)
        if (std::optional<std::string> problem = ValueProblem(vr, value, *limits))
        {
            // 37 characters and three dots keep a shortened value at 40.
            const std::string shown = value.size() > 40 ? value.left(37).toStdString() + "..." : value.toStdString();
            return std::string("The value \"") + shown + "\" cannot be stored as " + limits->vr + " (" + limits->name +
                   "): " + *problem + ".";
        }
    return std::nullopt;
}
