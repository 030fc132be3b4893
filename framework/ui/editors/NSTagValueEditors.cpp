/*
 * Lets a person edit one DICOM value as text, with a constant traits record for each VR that
 * chooses the widget, the characters kept while typing, the form check and the help text. A value
 * enters through setStringValue, is copied into the widget by windowDidLoad, is filtered on each
 * edit of a single-line field, is judged by acceptValue and leaves through stringValue.
 * setStringValue has to come before windowDidLoad, and stringValue is meant to be read after
 * acceptValue has returned true, since it reports no error of its own. NSTagTextEditor adds the
 * conversion to the code page remembered from setStringValue. The small classes at the end only
 * pair a layout name with a traits record.
 */
#include "ui/editors/NSTagValueEditors.h"

#include "dicom/NSDicomString.h"
#include "ui/editors/VRValueCheck.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace
{
using Check = TagEditorTraits::Check;

// The help texts: the VR, its definition, the characters it may hold and its length limit.
const char kHelpAE[] = "AE Application Entity\r\n\r\n"
                       "A string of characters that identifies an Application Entity with leading and trailing "
                       "spaces being non-significant. A value consisting solely of spaces shall not be used.\r\n\r\n"
                       "Default Character Repertoire excluding character code 5CH (the BACKSLASH) and control "
                       "characters LF, FF, CR and ESC.\r\n\r\n"
                       "Length: 16 bytes maximum\r\n";
const char kHelpAS[] = "AS Age String\r\n\r\n"
                       "A string of characters with one of the following formats: nnnD, nnnW, nnnM, nnnY; where nnn "
                       "shall contain the number of days for D, weeks for W, months for M, or years for Y.\r\n"
                       "Example: \"018M\" would represent an age of 18 months.\r\n\r\n"
                       "\"0\"-\"9\", \"D\", \"W\", \"M\", \"Y\" of Default Character Repertoire\r\n\r\n"
                       "Length: 4 bytes fixed\r\n";
// AT has no traits record and no editor class here, so helpTextOfVR returns this text by a test of
// its own.
const char kHelpAT[] = "AT Attribute Tag\r\n\r\n"
                       "Ordered pair of 16-bit unsigned integers that is the value of a Data Element Tag: the group "
                       "number followed by the element number, both written here in hexadecimal.\r\n\r\n"
                       "Length: 4 bytes fixed\r\n";
const char kHelpCS[] = "CS Code String\r\n\r\n"
                       "A string of characters with leading or trailing spaces being non-significant.\r\n\r\n"
                       "Uppercase characters, \"0\"-\"9\", the SPACE character, and underscore \"_\", of the Default "
                       "Character Repertoire\r\n\r\n"
                       "Length: 16 bytes maximum\r\n";
// The older form exists on input only: StandardDate takes the points out, so stringValue hands
// back "19930822" for "1993.08.22".
const char kHelpDA[] = "DA Date\r\n\r\n"
                       "A string of characters of the format yyyymmdd; where yyyy shall contain year, mm shall "
                       "contain the month, and dd shall contain the day. This conforms to the ANSI HISPP MSDS Date "
                       "common data type.\r\n"
                       "Example: \"19930822\" would represent August 22, 1993.\r\n"
                       "For reasons of backward compatibility with older versions the form yyyy.mm.dd is accepted "
                       "as well: \"1993.08.22\".\r\n\r\n"
                       "\"0\"-\"9\" of Default Character Repertoire; \".\" in the older form\r\n\r\n"
                       "Length: 8 bytes fixed\r\n"
                       "Note: a 10-byte form (yyyy.mm.dd) may also be supported.\r\n";
const char kHelpDS[] = "DS Decimal String\r\n\r\n"
                       "A string of characters representing either a fixed point number or a floating point "
                       "number. A fixed point number shall contain only the characters 0-9 with an optional leading "
                       "\"+\" or \"-\" and an optional \".\" to mark the decimal point. A floating point number shall "
                       "be conveyed as an exponent: a mantissa, then \"E\" or \"e\", then the exponent.\r\n\r\n"
                       "\"0\"-\"9\", \"+\", \"-\", \"E\", \"e\", \".\" of Default Character Repertoire\r\n\r\n"
                       "Length: 16 bytes maximum\r\n";
const char kHelpDT[] = "DT Date Time\r\n\r\n"
                       "A concatenated date-time character string in the format:\r\n"
                       "YYYYMMDDHHMMSS.FFFFFF&ZZXX\r\n"
                       "The components of this string, from left to right, are YYYY = Year, MM = Month, DD = Day, "
                       "HH = Hour, MM = Minute, SS = Second, FFFFFF = Fractional Second, & = \"+\" or \"-\", and "
                       "ZZXX = Hours and Minutes of offset.\r\n"
                       "Example: \"19930822113005.5-0500\".\r\n\r\n"
                       "Note: the year is required; the other components may be left out from the right.\r\n\r\n"
                       "\"0\"-\"9\", \"+\", \"-\", \".\" of Default Character Repertoire\r\n\r\n"
                       "Length: 26 bytes maximum\r\n";
// Unlike the other help texts, those of FD and FL have no first line naming the VR; their
// constructors set a title that does.
const char kHelpFD[] = "Double precision binary floating point number represented in IEEE 754:1985 64-bit Floating "
                       "Point Number Format.\r\n";
const char kHelpFL[] = "Single precision binary floating point number represented in IEEE 754:1985 32-bit Floating "
                       "Point Number Format.\r\n";
const char kHelpIS[] = "IS Integer String\r\n\r\n"
                       "A string of characters representing an Integer in base-10 (decimal), which may contain an "
                       "optional leading \"+\" or \"-\". The integer, n, shall be in the range: "
                       "-2^31 <= n <= (2^31 - 1).\r\n\r\n"
                       "\"0\"-\"9\", \"+\", \"-\" of Default Character Repertoire\r\n\r\n"
                       "Length: 12 bytes maximum\r\n";
const char kHelpLO[] = "LO Long String\r\n\r\n"
                       "A character string that may be padded with leading and/or trailing spaces. The character "
                       "code 5CH (the BACKSLASH) separates the values of a multi-valued element.\r\n\r\n"
                       "Default Character Repertoire and/or as defined by (0008,0005), not including control "
                       "characters except ESC.\r\n\r\n"
                       "Length: 64 chars maximum\r\n";
const char kHelpLT[] = "LT Long Text\r\n\r\n"
                       "A character string that may contain one or more paragraphs. It may contain the Graphic "
                       "Character set and the Control Characters, CR, LF, FF, and ESC. It may be padded with "
                       "trailing spaces. The BACKSLASH character may be used: it is not a value delimiter here.\r\n\r\n"
                       "Default Character Repertoire and/or as defined by (0008,0005)\r\n\r\n"
                       "Length: 10240 chars maximum\r\n";
const char kHelpPN[] =
    "PN Person Name\r\n\r\n"
    "A character string encoded using a 5 component convention. The five components in their order of occurrence "
    "are: family name complex, given name complex, middle name, name prefix, name suffix.\r\n\r\n"
    "The character code 5EH (the caret \"^\") is used as the delimiter of the components. Any of the five "
    "components may be an empty string; component delimiters are required for empty components in between, "
    "trailing ones may be left out.\r\n\r\n"
    "The five components may be written in up to three component groups: an alphabetic, an ideographic and a "
    "phonetic representation, separated by the character code 3DH (the equals sign \"=\"), in that order.\r\n\r\n"
    "Examples:\r\n"
    "Rev. John Robert Quincy Adams, B.A. M.Div.: \"Adams^John Robert Quincy^^Rev.^B.A. M.Div.\"\r\n"
    "Susan Morrison-Jones, Ph.D., Chief Executive Officer: \"Morrison-Jones^Susan^^^Ph.D., Chief Executive "
    "Officer\"\r\n"
    "John Doe: \"Doe^John\"\r\n\r\n"
    "Notes:\r\n"
    "1. A component may hold several names separated by spaces.\r\n"
    "2. Titles and degrees belong in the prefix and suffix components.\r\n"
    "3. A name with only an ideographic group starts with \"=\".\r\n"
    "4. The caret and the equals sign may not be used inside a component.\r\n"
    "5. The backslash separates several names of a multi-valued element.\r\n\r\n"
    "Default Character Repertoire and/or as defined by (0008,0005), excluding control characters LF, FF and CR "
    "but allowing ESC.\r\n\r\n"
    "Length: 64 chars maximum per component group\r\n";
const char kHelpSH[] = "SH Short String\r\n\r\n"
                       "A character string that may be padded with leading and/or trailing spaces. The character "
                       "code 05CH (the BACKSLASH) shall not be present.\r\n\r\n"
                       "Default Character Repertoire and/or as defined by (0008,0005), not including control "
                       "characters except ESC.\r\n\r\n"
                       "Length: 16 chars maximum\r\n";
const char kHelpSL[] = "SL Signed Long\r\n\r\n"
                       "Signed binary integer 32 bits long in 2's complement form.\r\n\r\n"
                       "Represents an integer, n, in the range: - 2^31 <= n <= 2^31 - 1.\r\n";
const char kHelpSS[] = "SS Signed Short\r\n\r\n"
                       "Signed binary integer 16 bits long in 2's complement form.\r\n\r\n"
                       "Represents an integer n in the range: - 2^15 <= n <= 2^15 - 1.\r\n";
const char kHelpST[] = "ST Short Text\r\n\r\n"
                       "A character string that may contain one or more paragraphs. It may contain the Graphic "
                       "Character set and the Control Characters, CR, LF, FF, and ESC. It may be padded with "
                       "trailing spaces.\r\n\r\n"
                       "Default Character Repertoire and/or as defined by (0008,0005)\r\n\r\n"
                       "Length: 1024 chars maximum\r\n";
// The invalid example follows from how StandardTime cuts the digits into pairs: "021" gives "02"
// and "1", and a part of one digit is refused.
const char kHelpTM[] = "TM Time\r\n\r\n"
                       "A string of characters of the format HHMMSS.FFFFFF; where HH contains hours (range \"00\" - "
                       "\"23\"), MM contains minutes (range \"00\" - \"59\"), SS contains seconds (range \"00\" - "
                       "\"60\"), and FFFFFF contains a fractional part of a second as small as 1 millionth of a "
                       "second (range \"000000\" - \"999999\").\r\n"
                       "Examples:\r\n"
                       "\"070907.0705 \" represents a time of 7 hours, 9 minutes and 7.0705 seconds.\r\n"
                       "\"1010\" represents a time of 10 hours, and 10 minutes.\r\n"
                       "\"021 \" is an invalid value.\r\n\r\n"
                       "Notes:\r\n"
                       "1. The form HH:MM:SS.frac is accepted for backward compatibility.\r\n"
                       "2. Components may be left out from the right.\r\n\r\n"
                       "\"0\"-\"9\", \".\" and \":\" of Default Character Repertoire\r\n\r\n"
                       "Length: 16 bytes maximum\r\n";
const char kHelpUC[] = "UC Unlimited Characters\r\n\r\n"
                       "A character string that may be of unlimited length that may be padded with trailing "
                       "spaces. The character code 5CH (the BACKSLASH) separates values.\r\n\r\n"
                       "Default Character Repertoire and/or as defined by (0008,0005), not including control "
                       "characters except ESC.\r\n\r\n"
                       "Length: 2^32-2 chars maximum\r\n";
const char kHelpUI[] = "UI Unique Identifier (UID)\r\n\r\n"
                       "A character string containing a UID that is used to uniquely identify a wide variety of "
                       "items. The UID is a series of numeric components separated by the period \".\" "
                       "character.\r\n\r\n"
                       "\"0\"-\"9\", \".\" of Default Character Repertoire\r\n\r\n"
                       "Length: 64 bytes maximum\r\n";
const char kHelpUL[] = "UL Unsigned Long\r\n\r\n"
                       "Unsigned binary integer 32 bits long.\r\n\r\n"
                       "Represents an integer n in the range: 0 <= n < 2^32.\r\n";
const char kHelpUR[] = "UR Universal Resource Identifier or\r\n"
                       "Universal Resource Locator\r\n\r\n"
                       "A string of characters that identifies a URI or a URL. Leading spaces are not allowed; "
                       "trailing spaces shall be ignored.\r\n\r\n"
                       "The subset of the Default Character Repertoire allowed for URIs.\r\n\r\n"
                       "Length: 2^32-2 chars maximum\r\n";
const char kHelpUS[] = "US Unsigned Short\r\n\r\n"
                       "Unsigned binary integer 16 bits long.\r\n\r\n"
                       "Represents an integer n in the range: 0 <= n < 2^16.\r\n";
const char kHelpUT[] = "UT Unlimited Text\r\n\r\n"
                       "A character string that may contain one or more paragraphs. It may contain the Graphic "
                       "Character set and the Control Characters, CR, LF, FF, and ESC. It may be padded with "
                       "trailing spaces.\r\n\r\n"
                       "Default Character Repertoire and/or as defined by (0008,0005)\r\n\r\n"
                       "Length: 2^32-2 chars maximum\r\n";

// The characters each filter keeps (U+0008 lets a backspace through as the original did).
const char16_t kAllowedAS[] = u"\b0123456789DWMY";
// Lower-case letters are not in the list and are dropped, not converted. The backslash is kept
// because it separates the values of a multi-valued element.
const char16_t kAllowedCS[] = u"\b _\\0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The point is let through so that the form yyyy.mm.dd can be typed; StandardDate removes it
// later.
const char16_t kAllowedDA[] = u"\b.0123456789";
const char16_t kAllowedDS[] = u"\b0123456789.Ee+-\\";
const char16_t kAllowedDT[] = u"\b.0123456789+-";
const char16_t kAllowedIS[] = u"\b0123456789+-\\";
// The colon is an input form only and never reaches the stored value; the point does, in front of
// the fraction.
const char16_t kAllowedTM[] = u"\b0123456789.:";
const char16_t kAllowedUI[] = u"\b0123456789.\\";

// vr, character set, multi-line, allowed, no backslash, check, D, help
const TagEditorTraits kAE{"AE", false, false, nullptr, false, Check::NotOnlySpaces, 190, kHelpAE};
// The filter limits which characters can be typed, but not their order: "M018" passes it, and only
// Check::Age refuses it.
const TagEditorTraits kAS{"AS", false, false, kAllowedAS, false, Check::Age, 205, kHelpAS};
const TagEditorTraits kCS{"CS", false, false, kAllowedCS, false, Check::None, 180, kHelpCS};
const TagEditorTraits kDA{"DA", false, false, kAllowedDA, false, Check::Date, 400, kHelpDA};
const TagEditorTraits kDS{"DS", false, false, kAllowedDS, false, Check::None, 290, kHelpDS};
// Check::None means that acceptForm has nothing to say about the value; acceptValue still passes
// it to VRValueProblem. The same holds for the other records with this check.
const TagEditorTraits kDT{"DT", false, false, kAllowedDT, false, Check::None, 480, kHelpDT};
// The binary numbers have no character filter (a null list), so whatever is typed stays in the
// field until acceptValue.
const TagEditorTraits kFD{"FD", false, false, nullptr, false, Check::None, 110, kHelpFD};
const TagEditorTraits kFL{"FL", false, false, nullptr, false, Check::None, 110, kHelpFL};
const TagEditorTraits kIS{"IS", false, false, kAllowedIS, false, Check::None, 260, kHelpIS};
const TagEditorTraits kSL{"SL", false, false, nullptr, false, Check::None, 110, kHelpSL};
const TagEditorTraits kSS{"SS", false, false, nullptr, false, Check::None, 110, kHelpSS};
const TagEditorTraits kTM{"TM", false, false, kAllowedTM, false, Check::Time, 540, kHelpTM};
const TagEditorTraits kUI{"UI", false, false, kAllowedUI, false, Check::None, 230, kHelpUI};
const TagEditorTraits kUL{"UL", false, false, nullptr, false, Check::None, 110, kHelpUL};
const TagEditorTraits kUS{"US", false, false, nullptr, false, Check::None, 110, kHelpUS};
// From here on the character set flag is true: setStringValue then remembers the code page, which
// NSTagTextEditor needs to convert the text back. A record used by an NSTagTextEditor must
// therefore keep this flag set.
const TagEditorTraits kLO{"LO", true, false, nullptr, false, Check::None, 240, kHelpLO};
const TagEditorTraits kSH{"SH", true, false, nullptr, false, Check::None, 250, kHelpSH};
const TagEditorTraits kPN{"PN", true, false, nullptr, false, Check::None, 0, kHelpPN};
// The multi-line flag makes buildValue create a plain text view instead of a line edit. The typing
// filter works on the line edit only, so an allowed list given here would have no effect.
const TagEditorTraits kLT{"LT", true, true, nullptr, false, Check::None, 220, kHelpLT};
const TagEditorTraits kST{"ST", true, true, nullptr, false, Check::None, 210, kHelpST};
const TagEditorTraits kUC{"UC", true, true, nullptr, false, Check::None, 220, kHelpUC};
const TagEditorTraits kUR{"UR", true, true, nullptr, false, Check::None, 220, kHelpUR};
const TagEditorTraits kUT{"UT", true, true, nullptr, false, Check::None, 220, kHelpUT};

// helpTextOfVR searches this table. A new traits record must be added here too, or its VR gets an
// empty help text although its editor works.
const TagEditorTraits* const kAllTraits[] = {&kAE, &kAS, &kCS, &kDA, &kDS, &kDT, &kFD, &kFL, &kIS, &kSL, &kSS, &kTM,
                                             &kUI, &kUL, &kUS, &kLO, &kSH, &kPN, &kLT, &kST, &kUC, &kUR, &kUT};

// Compares with the ASCII digits on purpose narrow: QChar::isDigit also accepts the decimal digits
// of other scripts, which have no place in a stored date, time or age.
bool IsDigit(QChar ch)
{
    return ch >= '0' && ch <= '9';
}

// The size test comes first, so the four index accesses stay in range. "018M" passes, "18M" fails
// on its size and "018m" on its last letter, as the search is case-sensitive.
bool IsAge(const QString& text)
{
    return text.size() == 4 && IsDigit(text[0]) && IsDigit(text[1]) && IsDigit(text[2]) &&
           QString("DWMY").contains(text[3]);
}

// all_of is true for an empty range, so emptiness is tested separately; StandardTime and
// StandardDate can thus rely on at least one digit.
bool AllDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsDigit);
}

} // namespace

// Turns a typed date into the stored form yyyymmdd. The result has three cases: nullopt for a text
// that is no date, an empty string for an empty field, and eight digits otherwise. Callers must
// test has_value() and not emptiness, because an empty date is acceptable.
std::optional<QString> NSTagValueEditor::StandardDate(const QString& typed)
{
    const QString text = typed.trimmed();
    // An empty QString is still a value inside the optional, so an emptied field counts as
    // accepted and is not mistaken for a bad date.
    if (text.isEmpty())
        return QString();
    QString digits = text;
    // Exactly ten characters are taken as the separated form, which also makes the positions 4 and
    // 7 used below valid.
    if (text.size() == 10)
    {
        // The older form with points, and the separators people type.
        const QChar separator = text[4];
        // Both separators must be the same character: "1993.08.22" goes on, "1993.08-22" is
        // refused.
        if ((separator != '.' && separator != '-' && separator != '/') || text[7] != separator)
            return std::nullopt;
        // Picks the characters 0-3, 5-6 and 8-9, so "1993.08.22" becomes "19930822". Whether they
        // are digits is tested next, for both forms at once.
        digits = text.left(4) + text.mid(5, 2) + text.mid(8, 2);
    }
    // Refuses any other length as well, such as "1993.8.22" with nine characters. After this test
    // the toInt calls below cannot fail.
    if (digits.size() != 8 || !AllDigits(digits))
        return std::nullopt;
    const int year = digits.left(4).toInt();
    const int month = digits.mid(4, 2).toInt();
    const int day = digits.mid(6, 2).toInt();
    // The order matters: the month is tested first, so DaysOfMonth is asked only about months 1 to
    // 12. The year is needed for the length of February; it has no range test of its own.
    if (month < 1 || month > 12 || day < 1 || day > DaysOfMonth(year, month))
        return std::nullopt;
    return digits;
}

// Turns a typed time into HH, HHMM or HHMMSS with an optional fraction, using the same three
// results as StandardDate. Both input forms are first cut into parts, and one loop then checks and
// joins them: "7:05" becomes "0705", and "07:09:07.0705" becomes "070907.0705".
std::optional<QString> NSTagValueEditor::StandardTime(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return QString();
    QString whole = text;
    QString fraction;
    // Splits at the first point. A second point ends up in the fraction, where AllDigits refuses
    // it.
    if (const qsizetype point = text.indexOf('.'); point >= 0)
    {
        whole = text.left(point);
        fraction = text.mid(point + 1);
        // A point must be followed by one to six digits, so "101010." is refused and not quietly
        // shortened.
        if (fraction.isEmpty() || fraction.size() > 6 || !AllDigits(fraction))
            return std::nullopt;
    }
    QStringList parts;
    if (whole.contains(':'))
    {
        // H:MM, HH:MM:SS: each part two digits in the stored form.
        parts = whole.split(':');
        // The number of parts is limited to two or three, so a lone hour cannot be written with a
        // colon. Only the hour may be shorter than two digits: "7:05" is accepted, but "7:5" fails
        // in the loop below.
        if (parts.size() < 2 || parts.size() > 3 || parts[0].size() > 2)
            return std::nullopt;
        parts[0] = parts[0].rightJustified(2, '0');
    }
    else
        for (qsizetype at = 0; at < whole.size(); at += 2)
            parts << whole.mid(at, 2);
    // No parts are left when nothing stands before the point, as in ".5". More than three, as in
    // "10101010", must stop here because kLargest has only three entries.
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;
    // Largest hour, minute and second, in the order of the parts. The seconds go up to 60 to leave
    // room for a leap second.
    static const int kLargest[] = {23, 59, 60};
    QString stored;
    for (qsizetype i = 0; i < parts.size(); ++i)
    {
        // The two-digit test catches the odd last digit left by the cutting in pairs, and
        // AllDigits keeps signs and spaces away from toInt. No lower limit is needed, since two
        // digits cannot be negative.
        if (parts[i].size() != 2 || !AllDigits(parts[i]) || parts[i].toInt() > kLargest[i])
            return std::nullopt;
        stored += parts[i];
    }
    // A fraction belongs to the seconds.
    if (!fraction.isEmpty())
    {
        // Without seconds the fraction would follow the hours or the minutes: "1010.5" is refused,
        // "101000.5" is kept.
        if (parts.size() != 3)
            return std::nullopt;
        // The fraction is kept as typed, without padding to six digits, so ".5" stays ".5".
        stored += '.' + fraction;
    }
    return stored;
}

// Finds the help text by VR without needing an editor. A null or unknown VR gives an empty string,
// never a null pointer, so the result can be used without a test. The texts are constants and must
// not be freed by the caller.
const char* NSTagValueEditor::helpTextOfVR(const char* vr)
{
    if (vr != nullptr && std::strcmp(vr, "AT") == 0)
        return kHelpAT;
    for (const TagEditorTraits* traits : kAllTraits)
        if (vr != nullptr && std::strcmp(traits->vr, vr) == 0)
            return traits->help;
    return "";
}

NSTagValueEditor::NSTagValueEditor(std::string layoutName, const TagEditorTraits& traits)
    : NSTagEditorWindow(std::move(layoutName), traits.help, traits.nFoldHeight), m_traits(traits)
{
}

// Takes over the value to edit, decoded to a QString. It only fills theValue: the widget gets the
// text in windowDidLoad, so a call made after that does not change what is shown.
void NSTagValueEditor::setStringValue(const CStringA& value, const CStringA& codePage, const CStringA& description)
{
    theValue = QString::fromStdString(NSDicomString::getString(value, codePage));
    // The value is edited without its trailing pad (a space, or a NUL after a UID): text added
    // at the end joins the value, not the pad.
    while (theValue.endsWith(' ') || theValue.endsWith(QChar('\0')))
        theValue.chop(1);
    theDescription = QString::fromUtf8(static_cast<const char*>(description));
    // Only VRs whose text depends on the character set keep the code page for the way back; the
    // others use it just for the decoding above.
    if (m_traits.bCharacterSet)
        theCodePage = codePage;
}

// Creates one of the two widgets, the text view or the line edit, and the other methods find out
// which by testing the pointers. The box is the parent of the widget and so deletes it. The
// connected lambda holds this, so the editor must outlive the line edit's signals.
void NSTagValueEditor::buildValue(QGroupBox& box, QVBoxLayout& layout)
{
    if (m_traits.bMultiLine)
    {
        textViewValue = new QPlainTextEdit(&box);
        textViewValue->setMinimumSize(420, 120);
        layout.addWidget(textViewValue);
        return;
    }
    textFieldValue = new QLineEdit(&box);
    textFieldValue->setMinimumWidth(360);
    // Only the person's edits are filtered; text the program sets is not.
    QObject::connect(textFieldValue, &QLineEdit::textEdited, [this] { controlTextDidChange(); });
    layout.addWidget(textFieldValue);
}

// Needs buildValue to have run, because without a text view the line edit is used untested. A
// stored value is shown whole, even with characters outside the allowed list; they go at the first
// edit by the person, when the entire text is filtered.
void NSTagValueEditor::windowDidLoad()
{
    NSTagEditorWindow::windowDidLoad();
    if (textViewValue != nullptr)
        textViewValue->setPlainText(theValue);
    else
        textFieldValue->setText(theValue);
}

// Returns the text without the characters the traits rule out, keeping the order of the rest.
// Letters are compared by case: for AS, "018m" becomes "018" and not "018M".
QString NSTagValueEditor::filtered(const QString& text) const
{
    if (m_traits.bDropBackslash)
    {
        QString kept = text;
        kept.remove(QChar('\\'));
        return kept;
    }
    if (m_traits.allowed == nullptr)
        return text;
    const QString allowed = QString::fromUtf16(m_traits.allowed);
    QString kept;
    for (QChar ch : text)
        if (allowed.contains(ch))
            kept.append(ch);
    return kept;
}

// Runs after each edit by the person and writes the filtered text back. setText does not emit
// textEdited, so this does not call itself again.
void NSTagValueEditor::controlTextDidChange()
{
    // Fields without a filter are left alone entirely. Rewriting them would be more than wasted
    // work, since setText also clears the undo history of the line edit.
    if (textFieldValue == nullptr || (m_traits.allowed == nullptr && !m_traits.bDropBackslash))
        return;
    const QString text = textFieldValue->text();
    const QString kept = filtered(text);
    // The position is computed before setText, which moves the cursor to the end. It steps back by
    // the number of dropped characters: if "b" is typed into the CS value "AC" after the "A", the
    // text is "AbC" with the cursor at 2, one character is dropped, and the cursor returns to 1,
    // between "A" and "C".
    const int nCursor = textFieldValue->cursorPosition() - static_cast<int>(text.size() - kept.size());
    textFieldValue->setText(kept);
    // Characters dropped behind the cursor are counted too, so the difference can fall below zero
    // and is limited to the start of the field.
    textFieldValue->setCursorPosition(std::max(0, nCursor));
}

// The one place that knows where the text is. Before a widget exists it answers theValue, so the
// value can be read back even if the window was never built. The text is not trimmed here.
QString NSTagValueEditor::currentText() const
{
    if (textViewValue != nullptr)
        return textViewValue->toPlainText();
    return textFieldValue != nullptr ? textFieldValue->text() : theValue;
}

// Dates and times are returned in the stored form, so "1993.08.22" gives "19930822"; other values
// are returned as typed. A date or time that cannot be read also comes back as typed, which does
// not happen once acceptValue has returned true for the same text. The result is UTF-8.
std::string NSTagValueEditor::stringValue() const
{
    const QString text = currentText();
    std::optional<QString> standard;
    if (m_traits.check == Check::Date)
        standard = StandardDate(text);
    else if (m_traits.check == Check::Time)
        standard = StandardTime(text);
    return standard.value_or(text).toStdString();
}

// The form check goes first because it has messages made for the VR; the general check runs only
// if it passes, so one attempt gives at most one refusal. VRValueProblem receives the text as
// typed, not the standard form from stringValue.
bool NSTagValueEditor::acceptValue()
{
    if (!acceptForm())
        return false;
    if (const std::optional<std::string> problem = VRValueProblem(m_traits.vr, currentText()))
    {
        refuse(*problem, true);
        return false;
    }
    return true;
}

// Checks the shape that the traits ask for and reports a failure itself through refuse. It changes
// nothing: the standard form of a date or time is only tested here and is built again in
// stringValue.
bool NSTagValueEditor::acceptForm()
{
    const QString text = currentText();
    switch (m_traits.check)
    {
        case Check::NotOnlySpaces:
            // True for an empty text too, with zero spaces in zero characters. That matters
            // because setStringValue strips trailing spaces, so a stored value of spaces alone
            // arrives here empty and is still refused.
            if (text.count(' ') == text.size())
            {
                refuse("The value made of spaces, meaning\n \"no application name specified\",\n shall not be used.",
                       false);
                return false;
            }
            return true;
        case Check::Age:
            // An age may be left out, so the empty text is accepted before the length test could
            // refuse it.
            if (text.isEmpty())
                return true;
            // The length is tested apart from IsAge to give the more useful message: "18M" gets
            // the hint about a leading zero, while "M018" has the right length and gets the help
            // text.
            if (text.size() != 4)
            {
                refuse("The length must be 4 bytes.\n (You can use '0' in the start of the age)", true);
                return false;
            }
            if (!IsAge(text))
            {
                refuse(strHelp.toStdString(), true);
                return false;
            }
            return true;
        case Check::Date:
        case Check::Time:
            // has_value() lets the empty date or time pass, since the conversion returns an empty
            // string for it and nullopt only for a text it cannot read.
            if ((m_traits.check == Check::Date ? StandardDate(text) : StandardTime(text)).has_value())
                return true;
            refuse(strHelp.toStdString(), true);
            return false;
        case Check::None: break;
    }
    return true;
}

// Returns the bytes in the code page given to setStringValue. It hides the base method, whose
// return type differs, so a call through an NSTagValueEditor gets the UTF-8 text instead. A failed
// conversion gives an empty string, the same as an empty field; only acceptValue tells the two
// apart.
CStringA NSTagTextEditor::stringValue() const
{
    CStringA result;
    if (!NSDicomString::getCString(currentText().toStdString(), theCodePage, result))
        return CStringA();
    return result;
}

// Tries the conversion that stringValue will do and drops the result, so that a character missing
// from the code page is refused while the person can still change it. Without this step the value
// would come back empty. The checks of the base class follow.
bool NSTagTextEditor::acceptValue()
{
    CStringA result;
    if (!NSDicomString::getCString(currentText().toStdString(), theCodePage, result))
    {
        refuse("The text cannot be written in the character set of the file.", true);
        return false;
    }
    return NSTagValueEditor::acceptValue();
}

NSTagAE::NSTagAE() : NSTagValueEditor("NSTagAE", kAE) {}
NSTagAS::NSTagAS() : NSTagValueEditor("NSTagAS", kAS) {}
NSTagCS::NSTagCS() : NSTagValueEditor("NSTagCS", kCS) {}
NSTagDA::NSTagDA() : NSTagValueEditor("NSTagDA", kDA) {}
NSTagDS::NSTagDS() : NSTagValueEditor("NSTagDS", kDS) {}
NSTagDT::NSTagDT() : NSTagValueEditor("NSTagDT", kDT) {}
// The title is set here because the help text of FD starts with the definition and does not name
// the VR.
NSTagFD::NSTagFD() : NSTagValueEditor("NSTagFD", kFD)
{
    m_strTitle = "FD Floating Point Double";
}
NSTagFL::NSTagFL() : NSTagValueEditor("NSTagFL", kFL)
{
    m_strTitle = "FL Floating Point Single";
}
NSTagIS::NSTagIS() : NSTagValueEditor("NSTagIS", kIS) {}
NSTagSL::NSTagSL() : NSTagValueEditor("NSTagSL", kSL) {}
NSTagSS::NSTagSS() : NSTagValueEditor("NSTagSS", kSS) {}
NSTagTM::NSTagTM() : NSTagValueEditor("NSTagTM", kTM) {}
NSTagUI::NSTagUI() : NSTagValueEditor("NSTagUI", kUI) {}
NSTagUL::NSTagUL() : NSTagValueEditor("NSTagUL", kUL) {}
NSTagUS::NSTagUS() : NSTagValueEditor("NSTagUS", kUS) {}
// From here on the editors derive from NSTagTextEditor, so their values are written back in the
// code page of the element and not as UTF-8.
NSTagLO::NSTagLO() : NSTagTextEditor("NSTagLO", kLO) {}
NSTagSH::NSTagSH() : NSTagTextEditor("NSTagSH", kSH) {}
// The layout name differs from the VR here, but the checks and the help go by the traits, where
// the VR is "PN".
NSTagPNSmall::NSTagPNSmall() : NSTagTextEditor("NSTagPNSmall", kPN) {}
NSTagLT::NSTagLT() : NSTagTextEditor("NSTagLT", kLT) {}
NSTagST::NSTagST() : NSTagTextEditor("NSTagST", kST) {}
NSTagUC::NSTagUC() : NSTagTextEditor("NSTagUC", kUC) {}
NSTagUR::NSTagUR() : NSTagTextEditor("NSTagUR", kUR) {}
NSTagUT::NSTagUT() : NSTagTextEditor("NSTagUT", kUT) {}
