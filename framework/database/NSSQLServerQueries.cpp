// The query builders: filter fields of a search turned into a SELECT with bound values.

#include "database/NSSQLServer.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <locale.h>
#include <wctype.h>

namespace
{
// Drops every "*" from a search field. "DOE*" becomes "DOE", which the prefix match then treats as
// the user meant, and a lone "*" becomes empty, which the builders take as no condition at all.
std::string Clean(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (char ch : text)
    {
        if (ch != '*')
            result.push_back(ch);
    }
    return result;
}

// Values are matched literally: the LIKE wildcards and the escape character itself are
// escaped, and the pattern only adds the trailing "%" of a prefix match.
std::string PrefixPattern(const std::string& value)
{
    std::string pattern;
    pattern.reserve(value.size() + 2);
    for (char ch : value)
    {
        // The escape goes in front of the character it protects: "A_1" becomes "A\_1%", where only
        // the last "%" is a wildcard.
        if (ch == '\\' || ch == '%' || ch == '_')
            pattern.push_back('\\');
        pattern.push_back(ch);
    }
    pattern.push_back('%');
    return pattern;
}

// SQL sees a single backslash here. It must stay the character that PrefixPattern escapes with,
// since LIKE has no escape character unless one is named.
const char* const kLike = " LIKE ? ESCAPE '\\'";

// Conditions joined with AND, each with the values of its markers.
struct Conditions
{
    std::string text;
    // Kept in the order of the "?" markers in text, because binding goes by position. A condition
    // with a marker must therefore arrive together with its value.
    std::vector<std::string> values;

    // Nothing is bracketed here, so a condition that contains OR has to bring its own parentheses,
    // or the surrounding AND would bind tighter.
    void Add(const std::string& condition) { text += (text.empty() ? "" : " AND ") + condition; }
    void Add(const std::string& condition, const std::string& value)
    {
        Add(condition);
        values.push_back(value);
    }
    void Add(const NSDBQuery& condition)
    {
        Add(condition.m_strQuery);
        values.insert(values.end(), condition.m_vValues.begin(), condition.m_vValues.end());
    }
    NSDBQuery Select(const std::string& select) const
    {
        NSDBQuery query;
        // Without conditions the WHERE is left out and the statement returns the whole table.
        query.m_strQuery = text.empty() ? select : select + " WHERE " + text;
        query.m_vValues = values;
        return query;
    }
};

std::string Upper(std::string text)
{
    // The cast is needed because toupper is undefined for negative values, which bytes above 0x7F
    // are where char is signed.
    for (char& ch : text)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// Shared by both patient queries; prefix is empty or "PATIENT." for the join. ID and name match by
// their beginning without regard to case, birth date and sex must be equal, and an empty field
// adds nothing.
void AddPatientConditions(Conditions& conditions, const std::string& prefix, const std::string& name,
                          const std::string& id, const std::string& birthDate, const std::string& sex)
{
    if (!id.empty())
        conditions.Add("UPPER(" + prefix + "PATIENT_ID)" + kLike, Upper(PrefixPattern(id)));
    // The pattern is folded after escaping, which leaves "\", "%" and "_" as they are. FOLDED_NAME
    // is no SQLite built-in, so the connection must have it registered before this statement can
    // be prepared.
    if (!name.empty())
        conditions.Add("FOLDED_NAME(" + prefix + "PATIENT_NAME)" + kLike, NSSQLServer::FoldedName(PrefixPattern(name)));
    if (!birthDate.empty())
        conditions.Add(prefix + "PATIENT_BIRTHDATE = ?", birthDate);
    if (!sex.empty())
        conditions.Add(prefix + "PATIENT_SEX = ?", sex);
}

// "first-second", "first", "first-" or "-second"; an absent number is 0.
void ReadDateRange(const std::string& text, long long& first, long long& second)
{
    first = second = 0;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    // Reads the digits at i and moves i past them. With no digit there, value keeps its 0, which
    // is how "-20240131" yields 0 and 20240131.
    auto number = [&](long long& value)
    {
        size_t start = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
            ++i;
        if (i > start)
            value = std::strtoll(text.substr(start, i - start).c_str(), nullptr, 10);
    };
    number(first);
    if (i < text.size() && text[i] == '-')
    {
        ++i;
        number(second);
    }
}

// The study-date conditions that the database window composes from calendar dates: only
// comparisons of STUDY_DATE with digit literals, joined by AND, OR or BETWEEN. Anything else
// is refused, so no outside text can become part of a statement.
bool IsComposedDateCondition(const std::string& text)
{
    bool sawColumn = false;
    // Counts open parentheses. The loop checks tokens, not grammar: a text of permitted words in a
    // senseless order passes and is left for SQLite to reject.
    int depth = 0;
    size_t i = 0;
    while (i < text.size())
    {
        unsigned char ch = static_cast<unsigned char>(text[i]);
        if (std::isspace(ch))
        {
            ++i;
            continue;
        }
        if (std::isalpha(ch) || ch == '_')
        {
            size_t start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
                ++i;
            std::string word = text.substr(start, i - start);
            for (char& c : word)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (word == "STUDY_DATE")
                sawColumn = true;
            else if (word != "AND" && word != "OR" && word != "BETWEEN")
                return false;
            continue;
        }
        if (std::isdigit(ch))
        {
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])))
                ++i;
            continue;
        }
        if (ch == '\'' || ch == '"')
        {
            // A quoted literal must hold at least one digit and nothing else, so neither an empty
            // string nor a quoted column name gets through.
            size_t end = text.find(static_cast<char>(ch), i + 1);
            if (end == std::string::npos || end == i + 1)
                return false;
            for (size_t k = i + 1; k < end; ++k)
            {
                if (!std::isdigit(static_cast<unsigned char>(text[k])))
                    return false;
            }
            i = end + 1;
            continue;
        }
        if (ch == '(' || ch == ')')
        {
            depth += ch == '(' ? 1 : -1;
            // A total of zero is not enough, as the caller wraps the text in parentheses.
            // "STUDY_DATE = 1) OR (STUDY_DATE = 2" balances overall but would break out of them;
            // its first ")" takes depth to -1 and ends the check.
            if (depth < 0)
                return false;
            ++i;
            continue;
        }
        if (ch == '=' || ch == '<' || ch == '>')
        {
            ++i;
            continue;
        }
        return false;
    }
    return sawColumn && depth == 0;
}

// false when the text holds no leading number (both numbers 0 or absent).
bool AddDateRange(Conditions& conditions, const std::string& text)
{
    long long first = 0, second = 0;
    ReadDateRange(text, first, second);
    // Both ends are inclusive: "20240101-20240131" gives two conditions, while "20240101-" gives
    // only the lower bound and "-20240131" only the upper one.
    if (first != 0 && second != 0)
    {
        conditions.Add("STUDY_DATE >= ?", std::to_string(first));
        conditions.Add("STUDY_DATE <= ?", std::to_string(second));
    }
    else if (first != 0)
        conditions.Add("STUDY_DATE >= ?", std::to_string(first));
    else if (second != 0)
        conditions.Add("STUDY_DATE <= ?", std::to_string(second));
    else
        return false;
    return true;
}

// A condition that is never true. It stands in for a date that cannot be read, so that such a
// search finds nothing instead of ignoring the date and finding everything.
const char* const kNoRow = "0 = 1";
} // namespace

NSDBQuery NSSQLServer::GetPatientQueryString(const std::string& strName, const std::string& strID,
                                             const std::string& strBirthDate, const std::string& strSex)
{
    Conditions conditions;
    AddPatientConditions(conditions, "", Clean(strName), Clean(strID), Clean(strBirthDate), Clean(strSex));
    return conditions.Select("SELECT * FROM PATIENT");
}

NSDBQuery NSSQLServer::GetPatientKeyQuery(long long nPatientKey)
{
    Conditions conditions;
    conditions.Add("PATIENT_PRKEY = ?", std::to_string(nPatientKey));
    return conditions.Select("SELECT * FROM PATIENT");
}

// Gives names a common form for comparison: case is removed and "^" becomes a space, so "DOE^JOHN"
// and "Doe John" both end as "doe john". Without the C.UTF-8 locale the name comes back unchanged.
std::string NSSQLServer::FoldedName(const std::string& strName)
{
    // The C.UTF-8 locale's case tables cover every script, whatever the process locale is.
    static const locale_t s_locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (s_locale == static_cast<locale_t>(nullptr))
        return strName;
    // uselocale switches the calling thread only. Each way out after this point has to restore the
    // previous locale, or later conversions in the thread would run in this one.
    const locale_t previous = uselocale(s_locale);
    std::string folded;
    folded.reserve(strName.size());
    std::mbstate_t in{}, out{};
    char bytes[MB_LEN_MAX];
    for (size_t i = 0; i < strName.size();)
    {
        wchar_t wc = 0;
        const size_t used = std::mbrtowc(&wc, strName.data() + i, strName.size() - i, &in);
        // mbrtowc reports an invalid or cut-off sequence as (size_t)-1 or -2, both larger than any
        // remaining length, so this one comparison catches them. The state is reset afterwards
        // because a failed conversion leaves it unusable.
        if (used == 0 || used > strName.size() - i)
        {
            // A NUL or a byte that starts no character is kept as it is.
            folded.push_back(strName[i++]);
            in = std::mbstate_t{};
            continue;
        }
        i += used;
        // Upper, then lower: both Greek sigmas, for one, end as the same letter.
        wc = wc == L'^' ? L' ' : static_cast<wchar_t>(towlower(towupper(static_cast<wint_t>(wc))));
        const size_t made = std::wcrtomb(bytes, wc, &out);
        if (made != static_cast<size_t>(-1))
            folded.append(bytes, made);
    }
    uselocale(previous);
    return folded;
}

// With a study date the patients are joined to their studies, so a patient comes back once for
// each matching study, with the patient columns first. Without one, the plain patient query is
// used and each row holds patient columns only.
NSDBQuery NSSQLServer::GetPatientQueryString(const std::string& strName, const std::string& strID,
                                             const std::string& strBirthDate, const std::string& strSex,
                                             const std::string& strStudyDate)
{
    if (strStudyDate.empty())
        return GetPatientQueryString(strName, strID, strBirthDate, strSex);
    Conditions conditions;
    AddPatientConditions(conditions, "PATIENT.", Clean(strName), Clean(strID), Clean(strBirthDate), Clean(strSex));
    // Only a numeric range is accepted here; a composed condition, which the study query allows,
    // finds no row.
    if (!AddDateRange(conditions, strStudyDate))
        conditions.Add(kNoRow);
    return conditions.Select("SELECT PATIENT.*, STUDY.* FROM PATIENT JOIN STUDY ON PATIENT.PATIENT_PRKEY = "
                             "STUDY.PATIENT_PRKEY");
}

NSDBQuery NSSQLServer::GetStudyQueryString(signed char bUnreadOnly, const std::string& strStudyInstanceUID,
                                           const std::string& strStudyDate, const std::string& strInstitution,
                                           const std::string& strPhysician, const std::string& strAccession,
                                           const CStringA& strModalities)
{
    return GetStudyQueryString(bUnreadOnly, strStudyInstanceUID, strStudyDate, strInstitution, strPhysician,
                               strAccession, strModalities, 0);
}

// Builds the study search from whichever fields are filled in. The UID must be equal, institution,
// physician and accession number match by their beginning, and patient key 0 stands for every
// patient.
NSDBQuery NSSQLServer::GetStudyQueryString(signed char bUnreadOnly, const std::string& strStudyInstanceUID,
                                           const std::string& strStudyDate, const std::string& strInstitution,
                                           const std::string& strPhysician, const std::string& strAccession,
                                           const CStringA& strModalities, long long nPatientKey)
{
    Conditions conditions;
    std::string uid = Clean(strStudyInstanceUID);
    std::string institution = Clean(strInstitution);
    std::string physician = Clean(strPhysician);
    std::string accession = Clean(strAccession);
    std::string date = Clean(strStudyDate);
    if (!uid.empty())
        conditions.Add("STUDY_INSTANCE_UID = ?", uid);
    if (!institution.empty())
        conditions.Add(std::string("INSTITUTION_NAME") + kLike, PrefixPattern(institution));
    if (!physician.empty())
        conditions.Add(std::string("REFER_PHYSICIAN") + kLike, PrefixPattern(physician));
    if (!accession.empty())
        conditions.Add(std::string("ACCESSION_NUMBER") + kLike, PrefixPattern(accession));
    NSDBQuery modality = GetModalityFilter(strModalities);
    if (!modality.IsEmpty())
        conditions.Add(modality);
    // 0 is the status CreateStudyDBRecord gives a newly inserted study.
    if (bUnreadOnly != 0)
        conditions.Add("STUDY_STATUS = 0");
    // The range reader goes first, and a text beginning with a number never reaches the second
    // check. "STUDY_DATE = 20240101" begins with a letter, yields no range and is then tested as a
    // composed condition. Its parentheses keep an OR inside it from loosening the other
    // conditions.
    if (!date.empty() && !AddDateRange(conditions, date))
        conditions.Add(IsComposedDateCondition(date) ? "(" + date + ")" : std::string(kNoRow));
    if (nPatientKey != 0)
        conditions.Add("PATIENT_PRKEY = " + std::to_string(nPatientKey));
    return conditions.Select("SELECT * FROM STUDY");
}

// Turns a list such as "CT\MR" into one bracketed OR with the values "CT%" and "MR%". An empty or
// blank list gives an empty query, which the caller leaves out.
NSDBQuery NSSQLServer::GetModalityFilter(const CStringA& strModalities)
{
    std::string text(strModalities);
    NSDBQuery condition;
    if (text.empty())
        return condition;
    // Both separators are made one before the split, so no backslash is left in a piece for
    // PrefixPattern to escape.
    for (char& ch : text)
    {
        if (ch == '\\')
            ch = '/';
    }
    std::vector<std::string> patterns;
    size_t start = 0;
    for (;;)
    {
        size_t slash = text.find('/', start);
        if (slash == std::string::npos)
        {
            std::string last = text.substr(start);
            size_t first = last.find_first_not_of(" \t\r\n");
            // Only the last piece is trimmed, and it is dropped when blank: "CT/" gives the single
            // pattern "CT%".
            if (first != std::string::npos)
                patterns.push_back(PrefixPattern(last.substr(first, last.find_last_not_of(" \t\r\n") - first + 1)));
            break;
        }
        patterns.push_back(PrefixPattern(text.substr(start, slash - start)));
        start = slash + 1;
    }
    if (patterns.empty())
        return condition;
    std::string joined;
    // One marker per pattern, in the same order as the values assigned below.
    for (size_t i = 0; i < patterns.size(); ++i)
        joined += std::string(i == 0 ? "" : " OR ") + "MODALITIES_IN_STUDY" + kLike;
    condition.m_strQuery = "(" + joined + ")";
    condition.m_vValues = patterns;
    return condition;
}

// Uses the same reader as AddDateRange, so it is true exactly for the texts from which that
// function makes conditions. A composed condition that begins with the column name gives false.
bool DBReadsAsDateRange(const std::string& strDate)
{
    long long first = 0, second = 0;
    ReadDateRange(strDate, first, second);
    return first != 0 || second != 0;
}
