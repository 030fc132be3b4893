// Find-or-create of the patient, study, series and image rows of one file.

#include "database/NSSQLServer.h"

#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

std::string DBDecodedValue(CDicomFile* lpFile, const CStringA& value)
{
    // Printable ASCII is the same text in every character set a data set can name, but for
    // the two bytes JIS X 0201 gives other characters (ISO_IR 13: yen sign and overline) and
    // "=", which parts a person name into groups of their own sets: such a value needs no
    // conversion, nor a look at the character set. Most values of most files are such.
    const char* text = value;
    const size_t length = static_cast<size_t>(value.GetLength());
    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte > 0x7D || byte == 0x5C || byte == '=')
            return NSDicomString::getString(value, lpFile->GetCodePageString());
    }
    return std::string(text, length);
}

namespace
{
// Text in the file's character set, as UTF-8; the rows hold values as the file holds them,
// never cleaned like a file name.
std::string Decoded(CDicomFile* lpFile, const CStringA& value)
{
    return DBDecodedValue(lpFile, value);
}

std::string Plain(const CStringA& value)
{
    return std::string(value);
}

// One column value of a row statement: text, or a number the code formats itself.
struct Value
{
    Value(std::string text) : m_strText(std::move(text)) {}
    Value(const char* text) : m_strText(text) {}
    Value(long long number) : m_bNumber(true), m_nNumber(number) {}
    bool m_bNumber = false;
    std::string m_strText;
    long long m_nNumber = 0;
};

using Column = std::pair<const char*, Value>;

void BindAll(NSDBStatement& query, const std::vector<Column>& columns, int first)
{
    int index = first;
    for (const Column& column : columns)
    {
        if (column.second.m_bNumber)
            query.Bind(index++, column.second.m_nNumber);
        else
            query.Bind(index++, column.second.m_strText);
    }
}

// The texts of one shape of row operation: they depend only on the table and the column
// names, so they are made once per shape and thread rather than for every stored file.
struct RowTexts
{
    std::vector<std::string> names; // what the shape was made from, to tell shapes apart
    std::string select, update, insert;
    // Names the shape in what a store remembers of its rows: the same number for the same
    // texts, another for each shape made (in any thread).
    std::string shape;
};

const RowTexts& TextsFor(const char* table, const char* keyColumn, const std::vector<Column>& identity,
                         const std::vector<Column>& insertOnly, const std::vector<Column>& values)
{
    // Looked up by where the names are, and confirmed by what they say.
    std::vector<const char*> shape = {table, keyColumn};
    for (const std::vector<Column>* group : {&identity, &insertOnly, &values})
    {
        for (const Column& column : *group)
            shape.push_back(column.first);
        shape.push_back(nullptr);
    }
    thread_local std::map<std::vector<const char*>, RowTexts> made;
    RowTexts& texts = made[shape];
    const bool same =
        texts.names.size() == shape.size() && std::equal(shape.begin(), shape.end(), texts.names.begin(),
                                                         [](const char* name, const std::string& held)
                                                         { return name == nullptr ? held.empty() : held == name; });
    if (same)
        return texts;
    texts.names.clear();
    for (const char* name : shape)
        texts.names.emplace_back(name != nullptr ? name : "");
    std::string where;
    for (const Column& column : identity)
        where += std::string(where.empty() ? "" : " AND ") + column.first + " = ?";
    texts.select = std::string("SELECT ") + keyColumn + " FROM " + table + " WHERE " + where;
    std::string set;
    std::string unchanged;
    for (size_t n = 1; n <= values.size(); ++n)
    {
        const std::string marker = " ?" + std::to_string(n);
        set += std::string(set.empty() ? "" : ", ") + values[n - 1].first + " =" + marker;
        unchanged += std::string(unchanged.empty() ? "" : " AND ") + values[n - 1].first + " IS" + marker;
    }
    texts.update = std::string("UPDATE ") + table + " SET " + set + " WHERE " + keyColumn + " = ?" +
                   std::to_string(values.size() + 1) + " AND NOT (" + unchanged + ")";
    std::string names;
    std::string markers;
    for (const std::vector<Column>* group : {&identity, &insertOnly, &values})
        for (const Column& column : *group)
        {
            names += std::string(names.empty() ? "" : ", ") + column.first;
            markers += markers.empty() ? "?" : ", ?";
        }
    texts.insert = std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + markers + ")";
    static std::atomic<unsigned long> shapes{0};
    texts.shape = std::string(table) + "#" + std::to_string(++shapes);
    return texts;
}

// The columns' values as one text that two lists give alike only when their values are alike.
std::string ValuesText(const std::vector<Column>& columns)
{
    std::string text;
    for (const Column& column : columns)
    {
        if (column.second.m_bNumber)
            text += "#" + std::to_string(column.second.m_nNumber);
        else
            text += std::to_string(column.second.m_strText.size()) + ":" + column.second.m_strText;
        text += '\n';
    }
    return text;
}

// What a store remembers of a row it found or wrote: its identity (the shape names the table and
// the columns written) and its values.
std::string RowIdentity(const RowTexts& texts, const std::vector<Column>& identity)
{
    return texts.shape + '\n' + ValuesText(identity);
}

void RememberRow(NSSQLServer& db, const char* table, const char* keyColumn, const std::vector<Column>& identity,
                 const std::vector<Column>& values, long long key)
{
    if (db.RemembersStoreRows())
        db.RememberStoreRow(RowIdentity(TextsFor(table, keyColumn, identity, {}, values), identity), ValuesText(values),
                            key);
}

// The pattern every row operation follows: select by identity; update the row found, or
// insert one when there is none. The statements hold only column names and markers, so the
// connection keeps them prepared from one stored file to the next. Inside a store, a row the
// store left with these values is taken as it is (NSSQLServer::BeginStoreRows).
// With pbCreated, whether a row was inserted comes back; bAlwaysInsert makes a new row whatever
// is there.
bool FindOrCreate(NSSQLServer& db, const char* table, const char* keyColumn, const std::vector<Column>& identity,
                  const std::vector<Column>& insertOnly, const std::vector<Column>& values, long long& nKey,
                  bool* pbCreated = nullptr, bool bAlwaysInsert = false)
{
    if (pbCreated != nullptr)
        *pbCreated = false;
    const RowTexts& texts = TextsFor(table, keyColumn, identity, insertOnly, values);
    // An image row is one file's: no later file meets it again.
    const bool remembered = db.RemembersStoreRows() && !bAlwaysInsert && std::strcmp(table, "IMAGE") != 0;
    std::string rowIdentity, rowValues;
    if (remembered)
    {
        rowIdentity = RowIdentity(texts, identity);
        rowValues = ValuesText(values);
        if (db.RecallStoreRow(rowIdentity, rowValues, nKey))
            return true;
    }
    long long key = 0;
    int rc = SQLITE_DONE;
    if (!bAlwaysInsert)
    {
        NSDBStatement select(db, texts.select);
        if (!select.IsPrepared())
            return false;
        BindAll(select, identity, 1);
        rc = select.Step();
        if (rc == SQLITE_ROW)
            key = select.GetInteger(0);
    }
    if (rc == SQLITE_ROW)
    {
        nKey = key;
        // A row that holds these values already is not written again: its page stays clean and
        // its indexes untouched. The columns are TEXT or INTEGER, so a value compares equal
        // exactly when writing it would store what is there.
        NSDBStatement update(db, texts.update);
        if (!update.IsPrepared())
            return false;
        BindAll(update, values, 1);
        update.Bind(static_cast<int>(values.size()) + 1, key);
        // A failed update leaves the row as it was; the key still names the right row.
        if (update.Step() == SQLITE_DONE && remembered)
            db.RememberStoreRow(rowIdentity, std::move(rowValues), key);
        return true;
    }
    if (rc != SQLITE_DONE)
        return false;
    NSDBStatement insert(db, texts.insert);
    if (!insert.IsPrepared())
        return false;
    int index = 1;
    for (const std::vector<Column>* group : {&identity, &insertOnly, &values})
    {
        BindAll(insert, *group, index);
        index += static_cast<int>(group->size());
    }
    if (insert.Step() != SQLITE_DONE)
        return false;
    nKey = sqlite3_last_insert_rowid(db.GetSQLiteDB());
    if (remembered)
        db.RememberStoreRow(rowIdentity, std::move(rowValues), nKey);
    if (pbCreated != nullptr)
        *pbCreated = true;
    return true;
}
} // namespace

namespace
{
// Name and ID as the file holds them, empty ones too: the row's key tells patients apart.
std::vector<Column> PatientIdentity(CDicomFile* lpFile)
{
    return {{"PATIENT_NAME", Decoded(lpFile, lpFile->GetPatientName())},
            {"PATIENT_ID", Decoded(lpFile, lpFile->GetPatientID())}};
}

std::vector<Column> PatientValues(CDicomFile* lpFile, const std::string& strFolder)
{
    return {{"PATIENT_BIRTHDATE", Plain(lpFile->GetPatientBirthDate())},
            {"PATIENT_SEX", Plain(lpFile->GetPatientSex())},
            {"CHARACTER_SET", Plain(lpFile->GetCodePageString())},
            {"PATIENT_PATH", strFolder}};
}
} // namespace

bool NSSQLServer::CreatePatientDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long& nPatientKey)
{
    if (lpFile == nullptr || !m_bConnected)
        return false;
    return FindOrCreate(*this, "PATIENT", "PATIENT_PRKEY", PatientIdentity(lpFile), {},
                        PatientValues(lpFile, strFolder), nPatientKey);
}

bool NSSQLServer::StorePatientDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long& nPatientKey)
{
    if (lpFile == nullptr || !m_bConnected)
        return false;
    std::vector<Column> all = PatientIdentity(lpFile);
    const std::vector<Column> values = PatientValues(lpFile, strFolder);
    if (nPatientKey == 0)
    {
        if (!FindOrCreate(*this, "PATIENT", "PATIENT_PRKEY", all, {}, values, nPatientKey, nullptr, true))
            return false;
        // The new row is remembered as the patient's next file names it: by its key.
        all.insert(all.end(), values.begin(), values.end());
        RememberRow(*this, "PATIENT", "PATIENT_PRKEY", {{"PATIENT_PRKEY", nPatientKey}}, all, nPatientKey);
        return true;
    }
    all.insert(all.end(), values.begin(), values.end());
    return FindOrCreate(*this, "PATIENT", "PATIENT_PRKEY", {{"PATIENT_PRKEY", nPatientKey}}, {}, all, nPatientKey);
}

bool NSSQLServer::CreateStudyDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nPatientKey,
                                      long long& nStudyKey)
{
    return CreateStudyDBRecord(lpFile, strFolder, nPatientKey, nStudyKey, nullptr);
}

bool NSSQLServer::CreateStudyDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nPatientKey,
                                      long long& nStudyKey, bool* pbCreated)
{
    if (lpFile == nullptr || !m_bConnected)
        return false;
    std::vector<Column> identity = {{"STUDY_INSTANCE_UID", Plain(lpFile->GetStudyInstanceUID())},
                                    {"PATIENT_PRKEY", nPatientKey}};
    std::vector<Column> insertOnly = {
        {"STUDY_STATUS", 0LL}, {"SERIES_IN_STUDY", "0"}, {"FILES_IN_STUDY", "0"}, {"FRAMES_IN_STUDY", "0"}};
    std::vector<Column> values = {
        {"STUDY_ID", Decoded(lpFile, lpFile->GetStudyID())},
        {"STUDY_DATE", Plain(lpFile->GetStudyDate())},
        {"STUDY_TIME", Plain(lpFile->GetStudyTime())},
        {"STUDY_DESCRIPTION", Decoded(lpFile, lpFile->GetStudyDescription())},
        {"ACCESSION_NUMBER", Decoded(lpFile, lpFile->GetAccessionNumber())},
        {"REFER_PHYSICIAN", Decoded(lpFile, lpFile->GetReferPhysician())},
        {"MODALITIES_IN_STUDY", Plain(lpFile->GetModalitiesInStudy())},
        {"STATION_NAME", Decoded(lpFile, lpFile->GetStationName())},
        {"INSTITUTIONAL_DEPARTMENT_NAME", Decoded(lpFile, lpFile->GetInstitutionalDepartmentName())},
        {"INSTITUTION_NAME", Decoded(lpFile, lpFile->GetInstitutionName())},
        {"PATIENT_AGE", Plain(lpFile->GetPatientAge())},
        {"PATIENT_WEIGHT", Plain(lpFile->GetPatientWeight())},
        {"CHARACTER_SET", Plain(lpFile->GetCodePageString())},
        {"STUDY_PATH", strFolder}};
    if (pbCreated != nullptr)
    {
        // The store keeps the modalities itself, from the series it adds.
        values.erase(std::find_if(values.begin(), values.end(),
                                  [](const Column& column)
                                  { return std::string(column.first) == "MODALITIES_IN_STUDY"; }));
        insertOnly.push_back({"MODALITIES_IN_STUDY", ""});
    }
    return FindOrCreate(*this, "STUDY", "STUDY_PRKEY", identity, insertOnly, values, nStudyKey, pbCreated);
}

bool NSSQLServer::CreateSeriesDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nStudyKey,
                                       unsigned long nFileCount, unsigned long nFrameCount, signed char nLink,
                                       long long& nSeriesKey)
{
    return CreateSeriesDBRecord(lpFile, strFolder, nStudyKey, nFileCount, nFrameCount, nLink, nSeriesKey, nullptr);
}

bool NSSQLServer::CreateSeriesDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nStudyKey,
                                       unsigned long nFileCount, unsigned long nFrameCount, signed char nLink,
                                       long long& nSeriesKey, bool* pbCreated)
{
    if (lpFile == nullptr || !m_bConnected)
        return false;
    std::vector<Column> identity = {{"SERIES_INSTANCE_UID", Plain(lpFile->GetSeriesInstanceUID())},
                                    {"STUDY_PRKEY", nStudyKey}};
    std::vector<Column> values = {{"SERIES_NUMBER", Plain(lpFile->GetSeriesNumber())},
                                  {"SERIES_DATE", Plain(lpFile->GetSeriesDate())},
                                  {"SERIES_TIME", Plain(lpFile->GetSeriesTime())},
                                  {"SERIES_DESCRIPTION", Decoded(lpFile, lpFile->GetSeriesDescription())},
                                  {"MODALITY", Plain(lpFile->GetModality())},
                                  {"PATIENT_POSITION", Plain(lpFile->GetPatientPosition())},
                                  {"CONTRAST_BOLUS_AGENT", Decoded(lpFile, lpFile->GetContrastBolusAgent())},
                                  {"MANUFACTURER", Decoded(lpFile, lpFile->GetManufacturer())},
                                  {"MODEL_NAME", Decoded(lpFile, lpFile->GetModelName())},
                                  {"BODY_PART_EXAMINED", Plain(lpFile->GetBodyPartExamined())},
                                  {"PROTOCOL_NAME", Decoded(lpFile, lpFile->GetProtocolName())},
                                  {"FILES_IN_SERIES", std::to_string(nFileCount)},
                                  {"FRAMES_IN_SERIES", std::to_string(nFrameCount)},
                                  {"FRAME_OF_REFERENCE_UID", Plain(lpFile->GetFrameOfReferenceUID())},
                                  {"LOCALIZER_INSTANCE_UID", " "},
                                  {"USER_COMMENTS", ""},
                                  {"SERIES_PRIORITY", 0LL},
                                  {"SERIES_RATE", 0LL},
                                  {"SERIES_REVIEW_DATE", ""},
                                  {"SERIES_REVIEW_TIME", ""},
                                  {"SERIES_INSERTION_DATE", ""},
                                  {"CHARACTER_SET", Plain(lpFile->GetCodePageString())},
                                  {"SERIES_PATH", strFolder},
                                  {"PATH_IS_LINK", nLink != 0 ? 1LL : 0LL},
                                  {"STUDY_INSTANCE_UID", Plain(lpFile->GetStudyInstanceUID())}};
    std::vector<Column> insertOnly;
    if (pbCreated != nullptr)
    {
        // The store counts by increment: a row found keeps its counts.
        for (const char* name : {"FILES_IN_SERIES", "FRAMES_IN_SERIES"})
        {
            auto at = std::find_if(values.begin(), values.end(),
                                   [&](const Column& column) { return std::string(column.first) == name; });
            insertOnly.push_back({name, at->second});
            values.erase(at);
        }
    }
    return FindOrCreate(*this, "SERIES", "SERIES_PRKEY", identity, insertOnly, values, nSeriesKey, pbCreated);
}

bool NSSQLServer::CreateImageDBRecord(CDicomFile* lpFile, const std::string& strFolder, long long nSeriesKey,
                                      long long& nImageKey)
{
    if (lpFile == nullptr || !m_bConnected)
        return false;
    CStringA sopClass = lpFile->GetSOPClassUID();
    if (sopClass.IsEmpty())
    {
        CDicomTag* lpMediaClass =
            lpFile->GetTag(static_cast<unsigned short>(0x0002), static_cast<unsigned short>(0x0002));
        if (lpMediaClass != nullptr)
        {
            sopClass = lpMediaClass->DataToCString(CStringA());
            sopClass.Trim();
        }
    }
    std::string imageType = Plain(lpFile->GetImageType()).substr(0, 126);
    CStringA acquisitionDate = lpFile->GetAcquisitionDate();
    if (acquisitionDate.IsEmpty())
        acquisitionDate = lpFile->GetSeriesDate();
    CStringA acquisitionTime = lpFile->GetAcquisitionTime();
    if (acquisitionTime.IsEmpty())
        acquisitionTime = lpFile->GetSeriesTime();
    long long samples = lpFile->m_nSamplesPerPixel > 0 ? lpFile->m_nSamplesPerPixel : 1;
    std::string path = NSDicomString::addPathSymbol(strFolder) + std::string(lpFile->GetFileName());
    // An Instance Number or Number of Frames the file lacks is held empty, so that an answer
    // gives it empty too (a file without Number of Frames holds one frame, as counted).
    const bool numbered = lpFile->GetTag(static_cast<unsigned short>(0x0020), static_cast<unsigned short>(0x0013));
    const bool framed = lpFile->GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0008));
    const Value imageNumber = numbered ? Value(static_cast<long long>(lpFile->m_nImageNumber)) : Value("");
    const Value frames =
        framed || lpFile->m_nFrameCount != 1 ? Value(static_cast<long long>(lpFile->m_nFrameCount)) : Value("");
    std::vector<Column> identity = {{"SOP_INSTANCE_UID", Plain(lpFile->GetSOPInstanceUID())},
                                    {"SERIES_PRKEY", nSeriesKey}};
    std::vector<Column> values = {{"SOP_CLASS_UID", Plain(sopClass)},
                                  {"IMAGE_TYPE", imageType},
                                  {"IMAGE_NUMBER", imageNumber},
                                  {"IMAGE_DATE", Plain(lpFile->GetImageDate())},
                                  {"IMAGE_TIME", Plain(lpFile->GetImageTime())},
                                  {"ACQUISITION_DATE", Plain(acquisitionDate)},
                                  {"ACQUISITION_TIME", Plain(acquisitionTime)},
                                  {"ACQUISITION_NUMBER", Plain(lpFile->GetAcquisitionNumber())},
                                  {"NUMBER_OF_FRAMES", frames},
                                  {"SAMPLES_PER_PIXEL", samples},
                                  {"PHOTOMETRIC_INTERPRETATION", Plain(lpFile->GetPhotometricInterpretation())},
                                  {"BITS_ALLOCATED", static_cast<long long>(lpFile->m_nBitsAllocated)},
                                  {"ROWS", static_cast<long long>(lpFile->m_nRows)},
                                  {"COLUMNS", static_cast<long long>(lpFile->m_nColumns)},
                                  {"IMAGE_PATH_NAME", path},
                                  {"PATIENT_ID", Plain(lpFile->GetPatientID())}};
    return FindOrCreate(*this, "IMAGE", "rowid", identity, {}, values, nImageKey);
}
