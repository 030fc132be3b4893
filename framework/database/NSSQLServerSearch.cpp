// The network passes over the database: C-FIND answers, the files of a C-MOVE or C-GET, and
// the series an association received.

#include "database/NSSQLServer.h"

#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "network/MCNetFieldArray.h"
#include "network/NetSettings.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

namespace
{
// A key holds what a 512-byte buffer of the request holds: 511 bytes of text at most.
constexpr size_t kKeyBytes = 511;

using Tag = std::pair<unsigned short, unsigned short>;

std::string Trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string Bytes(const MCNetField& field)
{
    if (field.m_pData == nullptr)
        return std::string();
    std::string value(reinterpret_cast<const char*>(field.m_pData), field.GetDataSize());
    size_t nul = value.find('\0');
    if (nul != std::string::npos)
        value.resize(nul);
    if (value.size() > kKeyBytes)
        value.resize(kKeyBytes);
    return value;
}

// How a key's value is compared with its column.
enum class KeyKind
{
    Text,       // single value, "*" and "?" wildcards, letter case significant
    Name,       // as Text, without regard to letter case
    UIDList,    // one or more UIDs separated by "\", each compared whole
    Range,      // dates or times: "a-b", "a-", "-b" or one value
    Number,     // an integer column compared as a number
    Modalities, // any of the values among the "/"-joined modalities of the study
};

struct KeyColumn
{
    Tag tag;
    const char* column;
    KeyKind kind;
    bool decoded; // the value is text in the request's character set
};

// The keys that restrict each level; keys of the levels above restrict too.
const KeyColumn kPatientKeys[] = {
    {{0x0010, 0x0010}, "PATIENT_NAME", KeyKind::Name, true},
    {{0x0010, 0x0020}, "PATIENT_ID", KeyKind::Text, true},
    {{0x0010, 0x0030}, "PATIENT_BIRTHDATE", KeyKind::Range, false},
    {{0x0010, 0x0040}, "PATIENT_SEX", KeyKind::Text, false},
};
const KeyColumn kStudyKeys[] = {
    {{0x0020, 0x000D}, "STUDY_INSTANCE_UID", KeyKind::UIDList, false},
    {{0x0008, 0x0020}, "STUDY_DATE", KeyKind::Range, false},
    {{0x0008, 0x0030}, "STUDY_TIME", KeyKind::Range, false},
    {{0x0020, 0x0010}, "STUDY_ID", KeyKind::Text, true},
    {{0x0008, 0x0050}, "ACCESSION_NUMBER", KeyKind::Text, true},
    {{0x0008, 0x0090}, "REFER_PHYSICIAN", KeyKind::Name, true},
    {{0x0008, 0x1030}, "STUDY_DESCRIPTION", KeyKind::Text, true},
    {{0x0008, 0x0080}, "INSTITUTION_NAME", KeyKind::Text, true},
    {{0x0008, 0x0061}, "MODALITIES_IN_STUDY", KeyKind::Modalities, false},
};
const KeyColumn kSeriesKeys[] = {
    {{0x0020, 0x000E}, "SERIES_INSTANCE_UID", KeyKind::UIDList, false},
    {{0x0008, 0x0060}, "MODALITY", KeyKind::Text, false},
    {{0x0020, 0x0011}, "SERIES_NUMBER", KeyKind::Text, false},
    {{0x0008, 0x103E}, "SERIES_DESCRIPTION", KeyKind::Text, true},
    {{0x0008, 0x0021}, "SERIES_DATE", KeyKind::Range, false},
    {{0x0008, 0x0031}, "SERIES_TIME", KeyKind::Range, false},
    {{0x0018, 0x0015}, "BODY_PART_EXAMINED", KeyKind::Text, false},
    {{0x0018, 0x1030}, "PROTOCOL_NAME", KeyKind::Text, true},
};
const KeyColumn kImageKeys[] = {
    {{0x0008, 0x0018}, "SOP_INSTANCE_UID", KeyKind::UIDList, false},
    {{0x0008, 0x0016}, "SOP_CLASS_UID", KeyKind::UIDList, false},
    {{0x0020, 0x0013}, "IMAGE_NUMBER", KeyKind::Number, false},
};

std::vector<std::string> SplitValues(const std::string& text, char separator)
{
    std::vector<std::string> values;
    size_t start = 0;
    for (;;)
    {
        size_t end = text.find(separator, start);
        std::string value = Trimmed(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!value.empty())
            values.push_back(value);
        if (end == std::string::npos)
            return values;
        start = end + 1;
    }
}

// A DICOM pattern ("*" any run, "?" one character) as a LIKE pattern with "\" as escape: the
// value's own "%", "_" and "\" match only themselves.
std::string LikePattern(const std::string& value)
{
    std::string pattern;
    for (char ch : value)
    {
        if (ch == '*')
            pattern += '%';
        else if (ch == '?')
            pattern += '_';
        else
        {
            if (ch == '%' || ch == '_' || ch == '\\')
                pattern += '\\';
            pattern += ch;
        }
    }
    return pattern;
}

// The same as a GLOB pattern (letter case significant): only "[" needs a bracket of its own.
std::string GlobPattern(const std::string& value)
{
    std::string pattern;
    for (char ch : value)
        pattern += ch == '[' ? std::string("[[]") : std::string(1, ch);
    return pattern;
}

bool HasWildcard(const std::string& value)
{
    return value.find_first_of("*?") != std::string::npos;
}

// Conditions joined by AND, with their values in marker order.
struct Where
{
    std::string sql;
    std::vector<std::string> values;

    void And(const std::string& condition, std::vector<std::string> bound)
    {
        sql += (sql.empty() ? "" : " AND ") + condition;
        values.insert(values.end(), bound.begin(), bound.end());
    }
    std::string Clause() const { return sql.empty() ? std::string() : " WHERE " + sql; }
};

// The condition of one key; nothing for a universal (empty or "*") value.
void AddCondition(Where& where, const KeyColumn& key, const std::string& value)
{
    if (value.empty() || value.find_first_not_of('*') == std::string::npos)
        return;
    const std::string column = key.column;
    switch (key.kind)
    {
        case KeyKind::Name:
            if (HasWildcard(value))
                where.And(column + " LIKE ? ESCAPE '\\'", {LikePattern(value)});
            else
                where.And(column + " = ? COLLATE NOCASE", {value});
            break;
        case KeyKind::Text:
            if (HasWildcard(value))
                where.And(column + " GLOB ?", {GlobPattern(value)});
            else
                where.And(column + " = ?", {value});
            break;
        case KeyKind::Number: where.And("CAST(" + column + " AS INTEGER) = CAST(? AS INTEGER)", {value}); break;
        case KeyKind::UIDList:
        {
            std::vector<std::string> uids = SplitValues(value, '\\');
            std::string markers;
            for (size_t i = 0; i < uids.size(); ++i)
                markers += i == 0 ? "?" : ", ?";
            where.And(column + " IN (" + markers + ")", uids);
            break;
        }
        case KeyKind::Range:
        {
            size_t dash = value.find('-');
            if (dash == std::string::npos)
            {
                where.And(column + " = ?", {value});
                break;
            }
            std::string from = Trimmed(value.substr(0, dash)), to = Trimmed(value.substr(dash + 1));
            // A row without the date or time has none in the range.
            where.And(column + " <> ''", {});
            if (!from.empty())
                where.And(column + " >= ?", {from});
            if (!to.empty())
                where.And(column + " <= ?", {to});
            if (from.empty() && to.empty())
                where.And("0", {});
            break;
        }
        case KeyKind::Modalities:
        {
            std::vector<std::string> any = SplitValues(value, '\\');
            std::string condition;
            std::vector<std::string> patterns;
            for (const std::string& modality : any)
            {
                condition += condition.empty() ? "(" : " OR ";
                condition += "('/' || " + column + " || '/') GLOB ?";
                patterns.push_back("*/" + GlobPattern(modality) + "/*");
            }
            if (!condition.empty())
                where.And(condition + ")", patterns);
            break;
        }
    }
}

// The keys of a request identifier, as text in UTF-8 like the stored rows.
struct Keys
{
    std::string charset = "ISO_IR 192";
    std::string level;
    std::string levelAsReceived;
    std::map<Tag, std::string> values;

    explicit Keys(MCNetFieldArray& identifier)
    {
        std::map<Tag, std::string> raw;
        for (unsigned long i = 0; i < identifier.GetFieldCount(); ++i)
        {
            const MCNetField* field = identifier.GetField(i);
            if (field != nullptr)
                raw[{field->m_nGroup, field->m_nElement}] = Bytes(*field);
        }
        if (raw.count({0x0008, 0x0005}) != 0)
            charset = raw[{0x0008, 0x0005}];
        std::string decodeWith = Trimmed(charset);
        levelAsReceived = raw[{0x0008, 0x0052}];
        level = Trimmed(levelAsReceived);
        for (char& ch : level)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        for (const KeyColumn& key : kPatientKeys)
            Take(raw, key, decodeWith);
        for (const KeyColumn& key : kStudyKeys)
            Take(raw, key, decodeWith);
        for (const KeyColumn& key : kSeriesKeys)
            Take(raw, key, decodeWith);
        for (const KeyColumn& key : kImageKeys)
            Take(raw, key, decodeWith);
    }

    bool KnownLevel() const { return level == "PATIENT" || level == "STUDY" || level == "SERIES" || level == "IMAGE"; }

    // A retrieve names what it retrieves: the unique key of its level (one value or a list of
    // UIDs, no wildcard), and below STUDY the Study Instance UID above it. Without them a
    // request would widen to everything stored.
    bool NamesWhatItRetrieves() const
    {
        auto named = [this](Tag tag)
        {
            auto found = values.find(tag);
            return found != values.end() && !found->second.empty() && !HasWildcard(found->second) &&
                   found->second.find_first_not_of("\\ ") != std::string::npos;
        };
        const Tag patientID{0x0010, 0x0020}, study{0x0020, 0x000D}, series{0x0020, 0x000E}, sop{0x0008, 0x0018};
        if (level == "PATIENT")
            return named(patientID);
        if (level == "STUDY")
            return named(study);
        if (level == "SERIES")
            return named(study) && named(series);
        return named(study) && named(sop);
    }

    template <size_t N> Where Conditions(const KeyColumn (&table)[N]) const
    {
        Where where;
        for (const KeyColumn& key : table)
        {
            auto found = values.find(key.tag);
            if (found != values.end())
                AddCondition(where, key, found->second);
        }
        return where;
    }

private:
    void Take(std::map<Tag, std::string>& raw, const KeyColumn& key, const std::string& decodeWith)
    {
        auto found = raw.find(key.tag);
        if (found == raw.end())
            return;
        std::string value =
            key.decoded ? NSDicomString::getString(found->second.c_str(), decodeWith.c_str()) : found->second;
        values[key.tag] = Trimmed(value);
    }
};

bool Cancelled(const int* pSocket)
{
    return pSocket != nullptr && *pSocket == -1;
}

NSDBQuery Select(const std::string& head, const Where& where, const std::string& tail)
{
    NSDBQuery query;
    query.m_strQuery = head + where.Clause() + tail;
    query.m_vValues = where.values;
    return query;
}

// What matches the keys down to the level: at PATIENT, the patients, each once and by key;
// below PATIENT (and for a retrieve of every image), their matching studies (each with its
// patient) grouped by patient, each study with its matching series and each series with its
// matching images, as deep as the level goes.
struct Matches
{
    std::vector<NSDBPatient> patients;
    std::vector<NSDBStudy> studies;
};

Matches FindMatches(NSSQLServer& server, const Keys& keys, bool bEveryImage, const int* pSocket)
{
    Matches found;
    const bool patientLevel = keys.level == "PATIENT";
    const Where patientWhere = keys.Conditions(kPatientKeys);
    if (patientLevel)
    {
        server.FindPatient(Select("SELECT * FROM PATIENT", patientWhere, " ORDER BY PATIENT_PRKEY"), found.patients);
        if (!bEveryImage)
            return found;
    }
    std::map<long long, NSDBPatient> byKey;
    for (const NSDBPatient& patient : found.patients)
        byKey.emplace(patient.PATIENT_PRKEY, patient);
    Where studyWhere = patientLevel ? Where() : keys.Conditions(kStudyKeys);
    studyWhere.And("PATIENT_PRKEY IN (SELECT PATIENT_PRKEY FROM PATIENT" + patientWhere.Clause() + ")",
                   patientWhere.values);
    std::vector<NSDBStudy> rows;
    server.FindStudy(Select("SELECT * FROM STUDY", studyWhere, " ORDER BY PATIENT_PRKEY, STUDY_PRKEY"), rows);
    for (NSDBStudy& study : rows)
    {
        auto patient = byKey.find(study.PATIENT_PRKEY);
        // Below PATIENT only the patients of the matched studies are read, each once by its key:
        // a query or retrieve of one study never reads every patient stored.
        if (patient == byKey.end() && !patientLevel)
        {
            NSDBQuery query;
            query.m_strQuery = "SELECT * FROM PATIENT WHERE PATIENT_PRKEY = ?";
            query.m_vValues = {std::to_string(study.PATIENT_PRKEY)};
            std::vector<NSDBPatient> one;
            server.FindPatient(query, one);
            if (!one.empty())
                patient = byKey.emplace(study.PATIENT_PRKEY, std::move(one.front())).first;
        }
        if (patient == byKey.end())
            continue;
        study.patient = patient->second;
        found.studies.push_back(std::move(study));
    }
    if ((keys.level == "STUDY" || patientLevel) && !bEveryImage)
        return found;
    const bool seriesKeys = keys.level == "SERIES" || keys.level == "IMAGE";
    const Where seriesWhere = seriesKeys ? keys.Conditions(kSeriesKeys) : Where();
    const Where imageWhere = keys.level == "IMAGE" ? keys.Conditions(kImageKeys) : Where();
    for (NSDBStudy& study : found.studies)
    {
        if (Cancelled(pSocket))
            break;
        Where where = seriesWhere;
        where.And("STUDY_PRKEY = " + std::to_string(study.STUDY_PRKEY), {});
        server.FindSeries(Select("SELECT * FROM SERIES", where, " ORDER BY SERIES_PRKEY"), study, false);
        if (keys.level != "IMAGE" && !bEveryImage)
            continue;
        for (NSDBSeries& one : study.m_vSeries)
        {
            Where images = imageWhere;
            images.And("SERIES_PRKEY = " + std::to_string(one.SERIES_PRKEY), {});
            server.FindImages(Select("SELECT * FROM IMAGE", images, " ORDER BY rowid"), one);
        }
    }
    return found;
}

// What a patient holds, for the patient-related count keys.
struct PatientCounts
{
    long long studies = 0;
    long long series = 0;
    long long instances = 0;
};

bool AsksPatientCounts(MCNetFieldArray& identifier)
{
    for (unsigned short element : {0x1200, 0x1202, 0x1204})
        if (identifier.GetField(0x0020, element) != nullptr)
            return true;
    return false;
}

PatientCounts CountPatient(NSSQLServer& server, long long nPatientKey)
{
    PatientCounts counts;
    std::vector<NSDBStudy> studies;
    NSDBQuery query;
    query.m_strQuery = "SELECT * FROM STUDY WHERE PATIENT_PRKEY = ?";
    query.m_vValues = {std::to_string(nPatientKey)};
    server.FindStudy(query, studies);
    for (const NSDBStudy& study : studies)
    {
        ++counts.studies;
        counts.series += std::atoll(study.SERIES_IN_STUDY.c_str());
        counts.instances += std::atoll(study.FILES_IN_STUDY.c_str());
    }
    return counts;
}

// The answer value of one element at one level; nothing for an element left empty.
std::optional<std::string> AnswerValue(Tag tag, const std::string& level, const _MDBPatient* pPatient,
                                       const _MDBStudy* pStudy, const _MDBSeries* pSeries, const _MDBImage* pImage,
                                       const PatientCounts* pCounts)
{
    bool isPatient = level == "PATIENT", isStudy = level == "STUDY", isSeries = level == "SERIES";
    bool isImage = level == "IMAGE";
    const _MDBPatient& patient = isPatient ? *pPatient : pStudy->patient;
    auto study = [&]() -> const _MDBStudy& { return *pStudy; };
    auto series = [&]() -> const _MDBSeries& { return *pSeries; };
    switch ((tag.first << 16) | tag.second)
    {
        case 0x00100010: return patient.PATIENT_NAME;
        case 0x00100020: return patient.PATIENT_ID;
        case 0x00100030:
            if (!isImage)
                return patient.PATIENT_BIRTHDATE;
            break;
        case 0x00100040:
            if (!isImage)
                return patient.PATIENT_SEX;
            break;
        case 0x00201200:
            if (pCounts && (isPatient || isStudy))
                return std::to_string(pCounts->studies);
            break;
        case 0x00201202:
            if (pCounts && (isPatient || isStudy))
                return std::to_string(pCounts->series);
            break;
        case 0x00201204:
            if (pCounts && (isPatient || isStudy))
                return std::to_string(pCounts->instances);
            break;
        default: break;
    }
    if (isPatient)
        return std::nullopt;
    bool upToSeries = isStudy || isSeries;
    switch ((tag.first << 16) | tag.second)
    {
        case 0x0020000D: return study().STUDY_INSTANCE_UID;
        case 0x00080020: return study().STUDY_DATE;
        case 0x00200010:
            if (upToSeries)
                return study().STUDY_ID;
            break;
        case 0x00080030:
            if (upToSeries)
                return study().STUDY_TIME;
            break;
        case 0x00080050:
            if (upToSeries)
                return study().ACCESSION_NUMBER;
            break;
        case 0x00080061:
            // Stored joined by "/", answered as the values of a multi-valued CS.
            if (upToSeries)
            {
                std::string modalities = study().MODALITIES_IN_STUDY;
                std::replace(modalities.begin(), modalities.end(), '/', '\\');
                return modalities;
            }
            break;
        case 0x00080080:
            if (upToSeries)
                return study().INSTITUTION_NAME;
            break;
        case 0x00080090:
            if (upToSeries)
                return study().REFER_PHYSICIAN;
            break;
        case 0x00081030:
            if (upToSeries)
                return study().STUDY_DESCRIPTION;
            break;
        case 0x00201206:
            if (isStudy)
                return study().SERIES_IN_STUDY;
            break;
        case 0x00201208:
            if (isStudy)
                return study().FILES_IN_STUDY;
            break;
        default: break;
    }
    if (isStudy)
        return std::nullopt;
    switch ((tag.first << 16) | tag.second)
    {
        case 0x0020000E: return series().SERIES_INSTANCE_UID;
        case 0x00200011: return series().SERIES_NUMBER;
        case 0x00080060: return series().MODALITY;
        case 0x0008103E: return series().SERIES_DESCRIPTION;
        case 0x00080021:
            if (isSeries)
                return series().SERIES_DATE;
            break;
        case 0x00080031:
            if (isSeries)
                return series().SERIES_TIME;
            break;
        case 0x00201209:
            if (isSeries)
                return series().FILES_IN_SERIES;
            break;
        default: break;
    }
    if (!isImage || pImage == nullptr)
        return std::nullopt;
    const _MDBImage& image = *pImage;
    switch ((tag.first << 16) | tag.second)
    {
        case 0x00080008: return image.IMAGE_TYPE;
        case 0x00080016: return image.SOP_CLASS_UID;
        case 0x00080018: return image.SOP_INSTANCE_UID;
        case 0x00080022: return image.ACQUISITION_DATE;
        case 0x00080023: return image.IMAGE_DATE;
        case 0x00080032: return image.ACQUISITION_TIME;
        case 0x00080033: return image.IMAGE_TIME;
        case 0x00200012: return image.ACQUISITION_NUMBER;
        case 0x00200013: return image.IMAGE_NUMBER;
        case 0x00280002: return image.SAMPLES_PER_PIXEL;
        case 0x00280004: return image.PHOTOMETRIC_INTERPRETATION;
        case 0x00280008: return image.NUMBER_OF_FRAMES;
        case 0x00280010: return std::to_string(image.ROWS);
        case 0x00280011: return std::to_string(image.COLUMNS);
        case 0x00280100: return std::to_string(image.BITS_ALLOCATED);
        default: break;
    }
    return std::nullopt;
}

// One answer: every element of the request, with the same tags in the same order, each
// value encoded by its VR. The rows hold UTF-8, so an answer with any byte beyond ASCII
// declares "ISO_IR 192" (adding the element when the request did not ask for it).
MCNetFieldArray Answer(MCNetFieldArray& identifier, const Keys& keys, const _MDBPatient* pPatient,
                       const _MDBStudy* pStudy, const _MDBSeries* pSeries, const _MDBImage* pImage,
                       const PatientCounts* pCounts = nullptr)
{
    std::vector<std::pair<Tag, std::string>> elements;
    bool beyondASCII = false;
    // The rows hold UTF-8 whatever set the stored file had: the answer's set is the
    // requester's own when it named one and the values are ASCII, else ISO_IR 192.
    std::string requestedSet;
    for (unsigned long i = 0; i < identifier.GetFieldCount(); ++i)
    {
        const MCNetField* request = identifier.GetField(i);
        if (request == nullptr)
            continue;
        Tag tag{request->m_nGroup, request->m_nElement};
        std::string value;
        if (tag == Tag{0x0008, 0x0052})
            value = keys.levelAsReceived;
        else if (tag == Tag{0x0008, 0x0005})
        {
            requestedSet = Trimmed(std::string(request->ToString()));
            value = requestedSet.empty() ? std::string("ISO_IR 192") : requestedSet;
        }
        else if (auto found = AnswerValue(tag, keys.level, pPatient, pStudy, pSeries, pImage, pCounts))
            value = *found;
        for (char ch : value)
            beyondASCII = beyondASCII || (static_cast<unsigned char>(ch) & 0x80) != 0;
        elements.emplace_back(tag, value);
    }
    if (beyondASCII)
    {
        auto charset = std::find_if(elements.begin(), elements.end(),
                                    [](const auto& element) {
                                        return element.first == Tag{0x0008, 0x0005};
                                    });
        if (charset == elements.end())
            elements.insert(elements.begin(), {Tag{0x0008, 0x0005}, "ISO_IR 192"});
        else
            charset->second = "ISO_IR 192";
    }
    MCNetFieldArray answer;
    for (const auto& [tag, value] : elements)
    {
        MCNetField field;
        field.AddTextField(tag.first, tag.second, value);
        answer.m_vFields.push_back(new MCNetField(field));
    }
    return answer;
}

bool FileExists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
} // namespace

unsigned short NSSQLServer::SearchDatabase(MCNetFieldArray& identifier, std::vector<MCNetFieldArray>& answers,
                                           int* pSocket)
{
    if (!m_bConnected)
        return 0xC000;
    answers.clear();
    Keys keys(identifier);
    if (!keys.KnownLevel())
        return 0xA900;
    Matches found = FindMatches(*this, keys, false, pSocket);
    if (keys.level == "PATIENT")
    {
        for (const NSDBPatient& patient : found.patients)
        {
            if (Cancelled(pSocket))
                break;
            const PatientCounts counts =
                AsksPatientCounts(identifier) ? CountPatient(*this, patient.PATIENT_PRKEY) : PatientCounts();
            answers.push_back(Answer(identifier, keys, &patient, nullptr, nullptr, nullptr, &counts));
        }
    }
    for (const NSDBStudy& study : found.studies)
    {
        if (Cancelled(pSocket))
            break;
        if (keys.level == "STUDY")
        {
            const PatientCounts counts =
                AsksPatientCounts(identifier) ? CountPatient(*this, study.PATIENT_PRKEY) : PatientCounts();
            answers.push_back(Answer(identifier, keys, nullptr, &study, nullptr, nullptr, &counts));
        }
        for (const NSDBSeries& series : study.m_vSeries)
        {
            if (keys.level == "SERIES" && !Cancelled(pSocket))
                answers.push_back(Answer(identifier, keys, nullptr, &series.study, &series, nullptr));
            for (const NSDBImage& image : series.m_vImages)
            {
                if (Cancelled(pSocket))
                    break;
                answers.push_back(Answer(identifier, keys, nullptr, &image.series.study, &image.series, &image));
            }
        }
    }
    if (Cancelled(pSocket))
        answers.clear();
    return 0x0000;
}

unsigned short NSSQLServer::SearchDatabaseForFiles(MCNetFieldArray& identifier, std::vector<NSDBRetrieveFile>& files,
                                                   int* pSocket)
{
    if (!m_bConnected)
        return 0xC000;
    files.clear();
    Keys keys(identifier);
    if (!keys.KnownLevel() || !keys.NamesWhatItRetrieves())
        return 0xA900;
    Matches found = FindMatches(*this, keys, true, pSocket);
    for (const NSDBStudy& study : found.studies)
    {
        for (const NSDBSeries& series : study.m_vSeries)
        {
            for (const NSDBImage& image : series.m_vImages)
            {
                if (Cancelled(pSocket))
                    break;
                if (!image.SOP_CLASS_UID.empty() && FileExists(image.IMAGE_PATH_NAME))
                    files.push_back({CStringA(image.IMAGE_PATH_NAME.c_str()), CStringA(image.SOP_CLASS_UID.c_str())});
            }
        }
    }
    if (Cancelled(pSocket))
        files.clear();
    return 0x0000;
}

void NSSQLServer::UpdateTransferredSeries(const std::vector<NSDBStoredFile>& files,
                                          std::vector<std::vector<NSDBReceivedSeries>>& studies,
                                          std::vector<CStringA>& folders)
{
    if (!m_bConnected)
        return;
    // One look at each file: its study and series, in the order they first came. The store
    // kept the series counts; each study's are summed again from its series rows (a few
    // rows), in case series went beside the association.
    std::vector<std::string> studyOrder;
    std::map<std::string, std::vector<std::string>> seriesOf;
    std::map<std::pair<std::string, std::string>, bool> seen;
    for (const NSDBStoredFile& file : files)
    {
        const std::string& study = file.study;
        const std::string& series = file.series;
        if (!seen.emplace(std::make_pair(study, series), true).second)
            continue;
        if (seriesOf.find(study) == seriesOf.end())
            studyOrder.push_back(study);
        seriesOf[study].push_back(series);
    }
    for (const std::string& study : studyOrder)
    {
        std::vector<NSDBReceivedSeries> received;
        long long studyKey = 0;
        for (const std::string& series : seriesOf[study])
        {
            long long seriesKey = 0;
            std::string path;
            {
                WaitForSingleObject(g_hSQLMutex, -1);
                NSDBStatement select(*this, "SELECT s.SERIES_PRKEY, s.SERIES_PATH, s.STUDY_PRKEY FROM SERIES s JOIN "
                                            "STUDY t ON t.STUDY_PRKEY = s.STUDY_PRKEY WHERE s.SERIES_INSTANCE_UID = ? "
                                            "AND t.STUDY_INSTANCE_UID = ? ORDER BY s.SERIES_PRKEY LIMIT 1");
                select.Bind(1, series);
                select.Bind(2, study);
                if (select.Step() == SQLITE_ROW)
                {
                    seriesKey = select.GetInteger(0);
                    path = select.GetText(1);
                    studyKey = select.GetInteger(2);
                }
                select.Finalize();
                ReleaseMutex(g_hSQLMutex);
            }
            if (seriesKey == 0 || path.empty() || path == "(null)")
                continue;
            CStringA folder((path + "\\").c_str());
            folders.push_back(folder);
            received.push_back({seriesKey, CStringA(study.c_str()), folder});
        }
        if (studyKey != 0)
        {
            WaitForSingleObject(g_hSQLMutex, -1);
            UpdateSeriesInStudy(studyKey);
            ReleaseMutex(g_hSQLMutex);
        }
        studies.push_back(received);
    }
}

unsigned short SearchDatabase(MCNetFieldArray& identifier, std::vector<MCNetFieldArray>& answers, int* pSocket)
{
    // Every file acknowledged before the request is found.
    DBWaitForQueuedStores();
    NSSQLServer server;
    return server.Open(CStringA("")) ? server.SearchDatabase(identifier, answers, pSocket) : 0xC000;
}

unsigned short SearchDatabaseForFiles(MCNetFieldArray& identifier, std::vector<NSDBRetrieveFile>& files, int* pSocket)
{
    DBWaitForQueuedStores();
    NSSQLServer server;
    return server.Open(CStringA("")) ? server.SearchDatabaseForFiles(identifier, files, pSocket) : 0xC000;
}

bool UpdateTransferredSeries(NSDBStoreLog* lpService, std::vector<CDicomFile*>& files,
                             std::vector<std::vector<NSDBReceivedSeries>>& studies, std::vector<CStringA>& folders,
                             CStringA& strError)
{
    std::vector<NSDBStoredFile> keys;
    keys.reserve(files.size());
    for (CDicomFile* file : files)
        if (file != nullptr)
            keys.push_back(
                {std::string(file->GetStudyInstanceUID()), std::string(file->GetSeriesInstanceUID()), {}, {}, {}});
    return UpdateTransferredSeries(lpService, keys, studies, folders, strError);
}

std::vector<std::string> DBClassesWithoutEncapsulatedForm()
{
    // The images asked about are few (1-bit segmentations, 32-bit doses): a partial index holds
    // only them, so the question reads their rows and never the whole table, however many other
    // studies it holds. A database made before the index gets it at its first retrieve. The
    // query repeats the index's condition word for word, which is what lets SQLite use it.
    static const std::string kCondition =
        "CAST(ROWS AS INTEGER) > 0 AND CAST(BITS_ALLOCATED AS INTEGER) NOT IN (0, 8, 16)";
    std::vector<std::string> classes;
    NSSQLServer server;
    if (!server.Open(CStringA("")))
        return classes;
    bool indexed = false;
    {
        NSDBStatement index(server, "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = "
                                    "'IMAGE_WITHOUT_ENCAPSULATED_FORM'");
        indexed = index.Step() == SQLITE_ROW;
    }
    if (!indexed)
        server.Exec("CREATE INDEX IF NOT EXISTS IMAGE_WITHOUT_ENCAPSULATED_FORM ON IMAGE (SOP_CLASS_UID) WHERE " +
                    kCondition);
    {
        NSDBStatement select(server, "SELECT DISTINCT SOP_CLASS_UID FROM IMAGE WHERE " + kCondition);
        while (select.Step() == SQLITE_ROW)
            classes.push_back(select.GetText(0));
    }
    server.Close();
    return classes;
}

bool UpdateTransferredSeries(NSDBStoreLog*, const std::vector<NSDBStoredFile>& files,
                             std::vector<std::vector<NSDBReceivedSeries>>& studies, std::vector<CStringA>& folders,
                             CStringA& strError)
{
    // The database is held for one series at a time, never for the whole association; the
    // files' rows are committed first.
    DBWaitForQueuedStores();
    NSSQLServer server;
    if (!server.Open(CStringA("")))
    {
        strError = "The database is not accesible";
        return false;
    }
    server.UpdateTransferredSeries(files, studies, folders);
    server.Close();
    return strError.IsEmpty();
}
