#pragma once

// The rows of the study database as plain value records. Fields follow the column order of
// their table; each level below the patient carries a copy of its parent, and each browse
// record adds the list of its children. Copies are deep (the standard containers see to it).

#include <cstdint>
#include <string>
#include <vector>

class NSDBStatement;

struct _MDBPatient
{
    int PATIENT_PRKEY = 0;
    std::string PATIENT_ID;
    std::string PATIENT_NAME;
    std::string PATIENT_BIRTHDATE;
    std::string PATIENT_SEX;
    std::string CHARACTER_SET;
    std::string PATIENT_PATH;

    // Columns 0 to 6 of a row of all PATIENT columns.
    void ReadRow(NSDBStatement& row);
};

struct _MDBStudy
{
    int STUDY_PRKEY = 0;
    // 0 means unread.
    int STUDY_STATUS = 0;
    std::string STUDY_INSTANCE_UID;
    std::string STUDY_ID;
    std::string STUDY_DATE;
    std::string STUDY_TIME;
    std::string STUDY_DESCRIPTION;
    std::string ACCESSION_NUMBER;
    std::string REFER_PHYSICIAN;
    std::string MODALITIES_IN_STUDY;
    std::string SERIES_IN_STUDY;
    std::string FILES_IN_STUDY;
    std::string FRAMES_IN_STUDY;
    std::string STATION_NAME;
    std::string INSTITUTIONAL_DEPARTMENT_NAME;
    std::string INSTITUTION_NAME;
    std::string PATIENT_AGE;
    std::string PATIENT_WEIGHT;
    std::string CHARACTER_SET;
    std::string STUDY_PATH;
    int PATIENT_PRKEY = 0;
    // Filled only by the finders that say so.
    _MDBPatient patient;

    // Columns 0 to 20 of a row of all STUDY columns, starting at column nFirst.
    void ReadRow(NSDBStatement& row, int nFirst = 0);
};

struct _MDBSeries
{
    int SERIES_PRKEY = 0;
    std::string SERIES_INSTANCE_UID;
    std::string SERIES_NUMBER;
    std::string SERIES_DATE;
    std::string SERIES_TIME;
    std::string SERIES_DESCRIPTION;
    std::string MODALITY;
    std::string PATIENT_POSITION;
    std::string CONTRAST_BOLUS_AGENT;
    std::string MANUFACTURER;
    std::string MODEL_NAME;
    std::string BODY_PART_EXAMINED;
    std::string PROTOCOL_NAME;
    std::string FILES_IN_SERIES;
    std::string FRAMES_IN_SERIES;
    std::string FRAME_OF_REFERENCE_UID;
    std::string LOCALIZER_INSTANCE_UID;
    std::string USER_COMMENTS;
    int SERIES_PRIORITY = 0;
    int SERIES_RATE = 0;
    std::string SERIES_REVIEW_DATE;
    std::string SERIES_REVIEW_TIME;
    std::string SERIES_INSERTION_DATE;
    std::string CHARACTER_SET;
    std::string SERIES_PATH;
    // Not 0: the folders are not the database's own and stay on disk when the series goes.
    int PATH_IS_LINK = 0;
    std::string STUDY_INSTANCE_UID;
    int STUDY_PRKEY = 0;
    // The series' study with that study's patient; filled only by the finders that say so.
    _MDBStudy study;

    void ReadRow(NSDBStatement& row);
};

struct _MDBImage
{
    int IMAGE_PRKEY = 0;
    std::string SOP_INSTANCE_UID;
    std::string SOP_CLASS_UID;
    std::string IMAGE_TYPE;
    std::string IMAGE_NUMBER;
    std::string IMAGE_DATE;
    std::string IMAGE_TIME;
    std::string ACQUISITION_DATE;
    std::string ACQUISITION_TIME;
    std::string ACQUISITION_NUMBER;
    std::string NUMBER_OF_FRAMES;
    std::string SAMPLES_PER_PIXEL;
    std::string PHOTOMETRIC_INTERPRETATION;
    int16_t BITS_ALLOCATED = 0;
    int ROWS = 0;
    int COLUMNS = 0;
    // The full path of the stored file.
    std::string IMAGE_PATH_NAME;
    std::string PATIENT_ID;
    int SERIES_PRKEY = 0;
    _MDBSeries series;

    void ReadRow(NSDBStatement& row);
};

// Has a fixed layout but nothing fills or reads it; it is copied with its image.
struct NSDBObjectFile
{
    int m_nKey = 0;
    std::string m_strText1;
    std::string m_strText2;
    std::string m_strText3;
    std::string m_strText4;
    std::string m_strText5;
    int m_nValue = 0;
    _MDBImage image;
};

struct NSDBImage : _MDBImage
{
    std::vector<NSDBObjectFile> m_vObjectFiles;
};

struct NSDBSeries : _MDBSeries
{
    std::vector<NSDBImage> m_vImages;

    const std::string& GetSeriesInstanceUID() const { return SERIES_INSTANCE_UID; }
    const std::string& GetStudyInstanceUID() const { return study.STUDY_INSTANCE_UID; }
    const std::string& GetStudyPath() const { return study.STUDY_PATH; }
    // The key of the patient nested in the study, not the study's own PATIENT_PRKEY field.
    int GetPatientPrKey() const { return study.patient.PATIENT_PRKEY; }
    const std::string& GetPatientID() const { return study.patient.PATIENT_ID; }
    const std::string& GetPatientName() const { return study.patient.PATIENT_NAME; }
    const std::string& GetPatientPath() const { return study.patient.PATIENT_PATH; }
};

struct NSDBStudy : _MDBStudy
{
    std::vector<NSDBSeries> m_vSeries;
};

struct NSDBPatient : _MDBPatient
{
    std::vector<NSDBStudy> m_vStudies;
};

// What a finder runs: a SELECT whose outside values are "?" markers, and those values in
// marker order, each bound as text.
struct NSDBQuery
{
    std::string m_strQuery;
    std::vector<std::string> m_vValues;

    bool IsEmpty() const { return m_strQuery.empty(); }
};
