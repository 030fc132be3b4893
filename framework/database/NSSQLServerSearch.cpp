// The network passes over the database: C-FIND answers, the files of a C-MOVE or C-GET, and
// the series an association received.

#include "database/NSSQLServer.h"

#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "network/MCNetFieldArray.h"
#include "network/NetSettings.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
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

// The matching keys of a request identifier, prepared as the stored rows were.
struct Keys
{
    std::string charset = "ISO_IR 192";
    std::string level;
    std::string levelAsReceived;
    std::string name, id, birthDate, sex, studyDate, institution, physician;
    std::string studyUID, accession, modalities, seriesUID;

    explicit Keys(MCNetFieldArray& identifier)
    {
        std::map<Tag, std::string> raw;
        for (unsigned long i = 0; i < identifier.GetFieldCount(); ++i)
        {
            const MCNetField* field = identifier.GetField(i);
            if (field != nullptr)
                raw[{field->m_nGroup, field->m_nElement}] = Bytes(*field);
        }
        auto has = [&](Tag tag) { return raw.count(tag) != 0; };
        if (has({0x0008, 0x0005}))
            charset = raw[{0x0008, 0x0005}];
        std::string decodeWith = Trimmed(charset);
        auto decoded = [&](Tag tag)
        {
            return has(tag)
                       ? NSSQLServer::GetValidString(NSDicomString::getString(raw[tag].c_str(), decodeWith.c_str()))
                       : std::string();
        };
        levelAsReceived = raw[{0x0008, 0x0052}];
        level = Trimmed(levelAsReceived);
        for (char& ch : level)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        name = decoded({0x0010, 0x0010});
        id = decoded({0x0010, 0x0020});
        birthDate = decoded({0x0010, 0x0030});
        sex = decoded({0x0010, 0x0040});
        studyDate = decoded({0x0008, 0x0020});
        institution = decoded({0x0008, 0x0080});
        physician = decoded({0x0008, 0x0090});
        studyUID = Trimmed(raw[{0x0020, 0x000D}]);
        accession = Trimmed(raw[{0x0008, 0x0050}]);
        modalities = raw[{0x0008, 0x0061}];
        seriesUID = raw[{0x0020, 0x000E}];
    }
};

bool Cancelled(const int* pSocket)
{
    return pSocket != nullptr && *pSocket == -1;
}

// The patients of the keys, each once and by key, and their studies grouped by patient.
std::vector<NSDBStudy> FindStudies(NSSQLServer& server, const Keys& keys, std::vector<NSDBPatient>& patients,
                                   const int* pSocket)
{
    std::vector<NSDBPatient> found;
    server.FindPatient(NSSQLServer::GetPatientQueryString(keys.name, keys.id, keys.birthDate, keys.sex, keys.studyDate),
                       found);
    std::sort(found.begin(), found.end(),
              [](const NSDBPatient& a, const NSDBPatient& b) { return a.PATIENT_PRKEY < b.PATIENT_PRKEY; });
    for (NSDBPatient& patient : found)
    {
        if (patients.empty() || patients.back().PATIENT_PRKEY != patient.PATIENT_PRKEY)
            patients.push_back(std::move(patient));
    }
    std::vector<NSDBStudy> studies;
    if (keys.level == "PATIENT")
        return studies;
    std::vector<NSDBStudy> rows;
    std::string date = DBReadsAsDateRange(keys.studyDate) ? keys.studyDate : std::string();
    server.FindStudy(NSSQLServer::GetStudyQueryString(0, keys.studyUID, date, keys.institution, keys.physician,
                                                      keys.accession, CStringA(keys.modalities.c_str())),
                     0, nullptr, rows);
    for (const NSDBPatient& patient : patients)
    {
        if (Cancelled(pSocket))
            break;
        for (const NSDBStudy& row : rows)
        {
            if (row.PATIENT_PRKEY != patient.PATIENT_PRKEY)
                continue;
            studies.push_back(row);
            studies.back().patient = patient;
        }
    }
    return studies;
}

void LoadSeries(NSSQLServer& server, NSDBStudy& study, const std::string* pSeriesUID)
{
    NSDBQuery query;
    if (pSeriesUID == nullptr)
    {
        query.m_strQuery =
            "SELECT * FROM SERIES WHERE STUDY_INSTANCE_UID = ? AND STUDY_PRKEY = " + std::to_string(study.STUDY_PRKEY);
        query.m_vValues = {study.STUDY_INSTANCE_UID};
    }
    else
    {
        query.m_strQuery =
            "SELECT * FROM SERIES WHERE SERIES_INSTANCE_UID = ? AND STUDY_PRKEY = " + std::to_string(study.STUDY_PRKEY);
        query.m_vValues = {*pSeriesUID};
    }
    server.FindSeries(query, study);
}

std::string CharacterSet(const std::string& stored)
{
    return stored.empty() ? std::string("ISO_IR 192") : stored;
}

// The answer value of one element at one level; nothing for an element left empty.
std::optional<std::string> AnswerValue(Tag tag, const std::string& level, const _MDBPatient* pPatient,
                                       const _MDBStudy* pStudy, const _MDBSeries* pSeries, const _MDBImage* pImage)
{
    bool isPatient = level == "PATIENT", isStudy = level == "STUDY", isSeries = level == "SERIES";
    bool isImage = level == "IMAGE";
    const _MDBPatient& patient = isPatient ? *pPatient : pStudy->patient;
    auto study = [&]() -> const _MDBStudy& { return *pStudy; };
    auto series = [&]() -> const _MDBSeries& { return *pSeries; };
    switch ((tag.first << 16) | tag.second)
    {
        case 0x00080005:
            return CharacterSet(isPatient ? patient.CHARACTER_SET
                                          : (isStudy ? study().CHARACTER_SET : series().CHARACTER_SET));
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
            if (upToSeries)
                return study().MODALITIES_IN_STUDY;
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

// One answer: every element of the request, with the same tags in the same order.
MCNetFieldArray Answer(MCNetFieldArray& identifier, const Keys& keys, const _MDBPatient* pPatient,
                       const _MDBStudy* pStudy, const _MDBSeries* pSeries, const _MDBImage* pImage)
{
    MCNetFieldArray answer;
    for (unsigned long i = 0; i < identifier.GetFieldCount(); ++i)
    {
        const MCNetField* request = identifier.GetField(i);
        if (request == nullptr)
            continue;
        Tag tag{request->m_nGroup, request->m_nElement};
        std::string value;
        if (tag == Tag{0x0008, 0x0052})
            value = keys.levelAsReceived;
        else if (auto found = AnswerValue(tag, keys.level, pPatient, pStudy, pSeries, pImage))
            value = *found;
        MCNetField field;
        field.AddField(tag.first, tag.second, static_cast<unsigned int>(value.size()),
                       reinterpret_cast<const unsigned char*>(value.data()), ' ');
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

void NSSQLServer::SearchDatabase(MCNetFieldArray& identifier, std::vector<MCNetFieldArray>& answers, int* pSocket)
{
    if (!m_bConnected)
        return;
    answers.clear();
    Keys keys(identifier);
    std::vector<NSDBPatient> patients;
    std::vector<NSDBStudy> studies = FindStudies(*this, keys, patients, pSocket);
    if (keys.level == "PATIENT")
    {
        for (const NSDBPatient& patient : patients)
        {
            if (Cancelled(pSocket))
                break;
            answers.push_back(Answer(identifier, keys, &patient, nullptr, nullptr, nullptr));
        }
    }
    else if (keys.level == "STUDY")
    {
        for (const NSDBStudy& study : studies)
        {
            if (Cancelled(pSocket))
                break;
            answers.push_back(Answer(identifier, keys, nullptr, &study, nullptr, nullptr));
        }
    }
    else if (keys.level == "SERIES" || keys.level == "IMAGE")
    {
        for (NSDBStudy& study : studies)
        {
            if (Cancelled(pSocket))
                break;
            LoadSeries(*this, study, nullptr);
            for (const NSDBSeries& series : study.m_vSeries)
            {
                if (keys.level == "SERIES")
                {
                    if (Cancelled(pSocket))
                        break;
                    answers.push_back(Answer(identifier, keys, nullptr, &series.study, &series, nullptr));
                    continue;
                }
                for (const NSDBImage& image : series.m_vImages)
                {
                    if (Cancelled(pSocket))
                        break;
                    answers.push_back(Answer(identifier, keys, nullptr, &image.series.study, &image.series, &image));
                }
            }
        }
    }
    if (Cancelled(pSocket))
        answers.clear();
}

void NSSQLServer::SearchDatabaseForFiles(MCNetFieldArray& identifier, std::vector<NSDBRetrieveFile>& files,
                                         int* pSocket)
{
    if (!m_bConnected)
        return;
    files.clear();
    Keys keys(identifier);
    std::vector<NSDBPatient> patients;
    std::vector<NSDBStudy> studies = FindStudies(*this, keys, patients, pSocket);
    bool whole = keys.level == "PATIENT" || keys.level == "STUDY";
    if (whole || keys.level == "SERIES")
    {
        for (NSDBStudy& study : studies)
        {
            if (Cancelled(pSocket))
                break;
            LoadSeries(*this, study, whole ? nullptr : &keys.seriesUID);
        }
    }
    for (const NSDBStudy& study : studies)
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
}

void NSSQLServer::UpdateTransferredSeries(std::vector<CDicomFile*>& files,
                                          std::vector<std::vector<NSDBReceivedSeries>>& studies,
                                          std::vector<CStringA>& folders)
{
    if (!m_bConnected)
        return;
    CDicomDir dir;
    dir.CreateFromFiles(files);
    auto firstFile = [&](auto matches) -> CDicomFile*
    {
        for (CDicomFile* file : files)
        {
            if (file != nullptr && matches(file))
                return file;
        }
        return nullptr;
    };
    auto keyOf = [&](const std::string& sql, const std::vector<std::string>& values, std::string* pPath)
    {
        NSDBStatement select(m_pDB, sql);
        int index = 1;
        for (const std::string& value : values)
            select.Bind(index++, value);
        if (select.Step() != SQLITE_ROW)
            return 0LL;
        if (pPath != nullptr)
            *pPath = select.GetText(24);
        return select.GetInteger(0);
    };
    for (unsigned long p = 0; p < dir.GetPatientCount(); ++p)
    {
        CDicomDirPatient* patient = dir.GetPatient(p);
        if (patient == nullptr)
            continue;
        CDicomFile* file = firstFile(
            [&](CDicomFile* f) {
                return f->GetPatientName() == patient->GetPatientName() && f->GetPatientID() == patient->GetPatientID();
            });
        if (file == nullptr)
            continue;
        auto decoded = [&](const CStringA& value, const char* fallback)
        {
            std::string text = GetValidString(NSDicomString::getString(value, file->GetCodePageString()));
            return text.empty() ? std::string(fallback) : text;
        };
        long long patientKey =
            keyOf("SELECT * FROM PATIENT WHERE PATIENT_NAME = ? AND PATIENT_ID = ?",
                  {decoded(file->GetPatientName(), "Anonymous"), decoded(file->GetPatientID(), "SN000001")}, nullptr);
        if (patientKey == 0)
            continue;
        for (unsigned long s = 0; s < patient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* study = patient->GetStudy(s);
            CDicomFile* studyFile =
                study == nullptr ? nullptr
                                 : firstFile([&](CDicomFile* f)
                                             { return f->GetStudyInstanceUID() == study->GetStudyInstanceUID(); });
            if (studyFile == nullptr)
                continue;
            std::string studyUID(studyFile->GetStudyInstanceUID());
            long long studyKey = keyOf("SELECT * FROM STUDY WHERE STUDY_INSTANCE_UID = ? AND PATIENT_PRKEY = " +
                                           std::to_string(patientKey),
                                       {std::string(GetValidString(studyFile->GetStudyInstanceUID()))}, nullptr);
            if (studyKey == 0)
                continue;
            std::vector<NSDBReceivedSeries> received;
            for (unsigned long r = 0; r < study->GetSeriesCount(); ++r)
            {
                CDicomDirSeries* series = study->GetSeries(r);
                CDicomFile* seriesFile =
                    series == nullptr
                        ? nullptr
                        : firstFile([&](CDicomFile* f)
                                    { return f->GetSeriesInstanceUID() == series->GetSeriesInstanceUID(); });
                if (seriesFile == nullptr)
                    continue;
                std::string path;
                long long seriesKey = keyOf("SELECT * FROM SERIES WHERE SERIES_INSTANCE_UID = ? AND STUDY_PRKEY = " +
                                                std::to_string(studyKey),
                                            {std::string(GetValidString(seriesFile->GetSeriesInstanceUID()))}, &path);
                if (seriesKey == 0 || path.empty() || path == "(null)")
                    continue;
                CStringA folder((path + "\\").c_str());
                folders.push_back(folder);
                UpdateImagesInSeries(seriesKey);
                UpdateSeriesInStudy(studyKey);
                received.push_back({seriesKey, CStringA(studyUID.c_str()), folder});
            }
            studies.push_back(received);
        }
    }
}

void SearchDatabase(MCNetFieldArray& identifier, std::vector<MCNetFieldArray>& answers, int* pSocket)
{
    NSSQLServer server;
    if (server.Open(CStringA("")))
        server.SearchDatabase(identifier, answers, pSocket);
}

void SearchDatabaseForFiles(MCNetFieldArray& identifier, std::vector<NSDBRetrieveFile>& files, int* pSocket)
{
    NSSQLServer server;
    if (server.Open(CStringA("")))
        server.SearchDatabaseForFiles(identifier, files, pSocket);
}

bool UpdateTransferredSeries(NSDBStoreLog*, std::vector<CDicomFile*>& files,
                             std::vector<std::vector<NSDBReceivedSeries>>& studies, std::vector<CStringA>& folders,
                             CStringA& strError)
{
    WaitForSingleObject(g_hSQLMutex, -1);
    NSSQLServer server;
    if (!server.Open(CStringA("")))
    {
        strError = "The database is not accesible";
        ReleaseMutex(g_hSQLMutex);
        return false;
    }
    server.UpdateTransferredSeries(files, studies, folders);
    server.Close();
    ReleaseMutex(g_hSQLMutex);
    return strError.IsEmpty();
}
