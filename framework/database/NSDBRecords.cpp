/*
 * Copies the current row of a database statement into a plain record, one ReadRow per level:
 * patient, study, series and image. Columns are taken by position, not by name, so the SELECT's
 * column order must match the numbers here. Nested parent records are left as they were; only the
 * parent's key is read.
 */
#include "database/NSDBRecords.h"

#include "database/NSSQLServer.h"

namespace
{
// Narrows to int, so a key beyond the int range would not survive the trip.
int Integer(NSDBStatement& row, int column)
{
    return static_cast<int>(row.GetInteger(column));
}
} // namespace

void _MDBPatient::ReadRow(NSDBStatement& row)
{
    PATIENT_PRKEY = Integer(row, 0);
    PATIENT_ID = row.GetText(1);
    PATIENT_NAME = row.GetText(2);
    PATIENT_BIRTHDATE = row.GetText(3);
    PATIENT_SEX = row.GetText(4);
    CHARACTER_SET = row.GetText(5);
    PATIENT_PATH = row.GetText(6);
}

// With nFirst 7, say after seven patient columns, the key comes from column 7, the status from 8,
// the texts from 9 to 26 and PATIENT_PRKEY from 27.
void _MDBStudy::ReadRow(NSDBStatement& row, int nFirst)
{
    int c = nFirst;
    STUDY_PRKEY = Integer(row, c++);
    STUDY_STATUS = Integer(row, c++);
    // The list order is the column order: inserting or swapping a field shifts each later one.
    for (std::string* text : {&STUDY_INSTANCE_UID, &STUDY_ID, &STUDY_DATE, &STUDY_TIME, &STUDY_DESCRIPTION,
                              &ACCESSION_NUMBER, &REFER_PHYSICIAN, &MODALITIES_IN_STUDY, &SERIES_IN_STUDY,
                              &FILES_IN_STUDY, &FRAMES_IN_STUDY, &STATION_NAME, &INSTITUTIONAL_DEPARTMENT_NAME,
                              &INSTITUTION_NAME, &PATIENT_AGE, &PATIENT_WEIGHT, &CHARACTER_SET, &STUDY_PATH})
        *text = row.GetText(c++);
    PATIENT_PRKEY = Integer(row, c);
}

void _MDBSeries::ReadRow(NSDBStatement& row)
{
    SERIES_PRKEY = Integer(row, 0);
    int c = 1;
    // These 17 texts fill columns 1 to 17, which is why the fixed numbers resume at 18.
    for (std::string* text :
         {&SERIES_INSTANCE_UID, &SERIES_NUMBER, &SERIES_DATE, &SERIES_TIME, &SERIES_DESCRIPTION, &MODALITY,
          &PATIENT_POSITION, &CONTRAST_BOLUS_AGENT, &MANUFACTURER, &MODEL_NAME, &BODY_PART_EXAMINED, &PROTOCOL_NAME,
          &FILES_IN_SERIES, &FRAMES_IN_SERIES, &FRAME_OF_REFERENCE_UID, &LOCALIZER_INSTANCE_UID, &USER_COMMENTS})
        *text = row.GetText(c++);
    SERIES_PRIORITY = Integer(row, 18);
    SERIES_RATE = Integer(row, 19);
    SERIES_REVIEW_DATE = row.GetText(20);
    SERIES_REVIEW_TIME = row.GetText(21);
    SERIES_INSERTION_DATE = row.GetText(22);
    CHARACTER_SET = row.GetText(23);
    SERIES_PATH = row.GetText(24);
    PATH_IS_LINK = Integer(row, 25);
    STUDY_INSTANCE_UID = row.GetText(26);
    STUDY_PRKEY = Integer(row, 27);
}

// Texts take columns 1 to 12. BITS_ALLOCATED ends up signed: 16 stays 16, but 65535 becomes -1.
void _MDBImage::ReadRow(NSDBStatement& row)
{
    IMAGE_PRKEY = Integer(row, 0);
    int c = 1;
    for (std::string* text :
         {&SOP_INSTANCE_UID, &SOP_CLASS_UID, &IMAGE_TYPE, &IMAGE_NUMBER, &IMAGE_DATE, &IMAGE_TIME, &ACQUISITION_DATE,
          &ACQUISITION_TIME, &ACQUISITION_NUMBER, &NUMBER_OF_FRAMES, &SAMPLES_PER_PIXEL, &PHOTOMETRIC_INTERPRETATION})
        *text = row.GetText(c++);
    // The column is 16 bits wide in the record: only the low bits count.
    BITS_ALLOCATED = static_cast<int16_t>(static_cast<uint16_t>(row.GetInteger(13) & 0xFFFF));
    ROWS = Integer(row, 14);
    COLUMNS = Integer(row, 15);
    IMAGE_PATH_NAME = row.GetText(16);
    PATIENT_ID = row.GetText(17);
    SERIES_PRKEY = Integer(row, 18);
}
