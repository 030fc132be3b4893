/*
 * Holds the fixed table of modalities and answers lookups in it. Searches by code go through
 * FindCode, which ignores case; searches by enum value compare the value stored in the row. Both
 * run from the top and stop at the first match. Rows and descriptions handed out point into the
 * static table, so callers must not free them. The rows are filled by constructors at program
 * start, so static initialisers in other source files can't count on finding them.
 */
#include "dicom/CDicomModality.h"

#include "core/CStringA.h"

#include <cstring>

namespace
{

// Copies at most size - 1 characters, and strncpy adds no terminator when the text is that long.
// The field must therefore be zeroed beforehand, so that its last byte ends the string.
void CopyField(char* field, size_t size, const char* text)
{
    strncpy(field, text, size - 1);
}

// Null gives no row. Codes are compared whole: "ct" finds CT, while "RTI" finds neither RT nor
// RTIMAGE.
const CDicomModality::CDicomModalityData* FindCode(const char* code)
{
    if (!code)
        return nullptr;
    for (const auto& row : CDicomModality::clDicomModalities)
    {
        if (CStringA(row.code).CompareNoCase(code) == 0)
            return &row;
    }
    return nullptr;
}

} // namespace

CDicomModality::CDicomModalityData::CDicomModalityData(Modality nModality, const char* szCode,
                                                       const char* szDescription, const char* szSOPClassUID)
    : modality(nModality), code{}, description{}, sopClassUID{}
{
    // CopyField depends on the arrays being zeroed by the initialiser list above. A text too long
    // for its field is cut without notice: code keeps 23 characters, the other two 128.
    CopyField(code, sizeof(code), szCode);
    CopyField(description, sizeof(description), szDescription);
    CopyField(sopClassUID, sizeof(sopClassUID), szSOPClassUID);
}

// The bound has to match the number of rows: more rows do not compile, and nor do fewer, as a row
// has no default constructor. The rows stand in enum order, but the lookups compare the modality
// member and don't use it as an index. A SOP class UID does not identify a row: OT and SC share
// one, and so do RT and RTIMAGE.
const CDicomModality::CDicomModalityData CDicomModality::clDicomModalities[55] = {
    {CDicomModalityData::MODALITY_NONE, "", "", ""},
    {CDicomModalityData::MODALITY_CR, "CR", "Computed Radiography", "1.2.840.10008.5.1.4.1.1.1"},
    {CDicomModalityData::MODALITY_CT, "CT", "Computed Tomography", "1.2.840.10008.5.1.4.1.1.2"},
    {CDicomModalityData::MODALITY_MR, "MR", "Magnetic Resonance", "1.2.840.10008.5.1.4.1.1.4"},
    {CDicomModalityData::MODALITY_NM, "NM", "Nuclear Medicine", "1.2.840.10008.5.1.4.1.1.20"},
    {CDicomModalityData::MODALITY_US, "US", "Ultrasound", "1.2.840.10008.5.1.4.1.1.6.1"},
    {CDicomModalityData::MODALITY_OT, "OT", "Other", "1.2.840.10008.5.1.4.1.1.7"},
    {CDicomModalityData::MODALITY_SC, "SC", "Secondary Capture", "1.2.840.10008.5.1.4.1.1.7"},
    {CDicomModalityData::MODALITY_SR, "SR", "Structured Reports", "1.2.840.10008.5.1.4.1.1.88.22"},
    {CDicomModalityData::MODALITY_PR, "PR", "Presentation State", "1.2.840.10008.5.1.4.1.1.11.1"},
    {CDicomModalityData::MODALITY_BI, "BI", "Biomagnetic imaging", ""},
    {CDicomModalityData::MODALITY_CD, "CD", "Color flow Doppler", ""},
    {CDicomModalityData::MODALITY_DD, "DD", "Duplex Doppler", ""},
    {CDicomModalityData::MODALITY_DG, "DG", "Diaphanography", ""},
    {CDicomModalityData::MODALITY_ES, "ES", "Endoscopy", ""},
    {CDicomModalityData::MODALITY_LS, "LS", "Laser surface scan", ""},
    {CDicomModalityData::MODALITY_MA, "MA", "Magnetic resonance angiography", ""},
    {CDicomModalityData::MODALITY_MS, "MS", "Magnetic resonance spectroscopy", ""},
    {CDicomModalityData::MODALITY_PT, "PT", "Positron emission tomography (PET)", "1.2.840.10008.5.1.4.1.1.128"},
    {CDicomModalityData::MODALITY_RG, "RG", "Radiographic imaging (conventional film/screen)", ""},
    {CDicomModalityData::MODALITY_ST, "ST", "Single-photon emission computed tomography (SPECT)", ""},
    {CDicomModalityData::MODALITY_TG, "TG", "Thermography", ""},
    {CDicomModalityData::MODALITY_XA, "XA", "X-Ray Angiography", "1.2.840.10008.5.1.4.1.1.12.1"},
    {CDicomModalityData::MODALITY_RF, "RF", "Radio Fluoroscopy", "1.2.840.10008.5.1.4.1.1.12.2"},
    {CDicomModalityData::MODALITY_RT, "RT", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"},
    {CDicomModalityData::MODALITY_RTIMAGE, "RTIMAGE", "Radiotherapy Image", "1.2.840.10008.5.1.4.1.1.481.1"},
    {CDicomModalityData::MODALITY_RTDOSE, "RTDOSE", "Radiotherapy Dose", "1.2.840.10008.5.1.4.1.1.481.2"},
    {CDicomModalityData::MODALITY_RTSTRUCT, "RTSTRUCT", "Radiotherapy Structure Set", "1.2.840.10008.5.1.4.1.1.481.3"},
    {CDicomModalityData::MODALITY_RTPLAN, "RTPLAN", "Radiotherapy Plan", "1.2.840.10008.5.1.4.1.1.481.5"},
    {CDicomModalityData::MODALITY_RTRECORD, "RTRECORD", "RT Treatment Record", ""},
    {CDicomModalityData::MODALITY_HC, "HC", "Hard Copy", ""},
    {CDicomModalityData::MODALITY_DX, "DX", "Digital Radiography", ""},
    {CDicomModalityData::MODALITY_MG, "MG", "Mammography", "1.2.840.10008.5.1.4.1.1.1.2"},
    {CDicomModalityData::MODALITY_IO, "IO", "Intra-oral Radiography", ""},
    {CDicomModalityData::MODALITY_PX, "PX", "Panoramic X-Ray", ""},
    {CDicomModalityData::MODALITY_GM, "GM", "General Microscopy", ""},
    {CDicomModalityData::MODALITY_SM, "SM", "Slide Microscopy", ""},
    {CDicomModalityData::MODALITY_XC, "XC", "External-camera Photography", ""},
    {CDicomModalityData::MODALITY_AU, "AU", "Audio", ""},
    {CDicomModalityData::MODALITY_ECG, "ECG", "Electrocardiography", ""},
    {CDicomModalityData::MODALITY_EPS, "EPS", "Cardiac Electrophysiology", ""},
    {CDicomModalityData::MODALITY_HD, "HD", "Hemodynamic Waveform", ""},
    {CDicomModalityData::MODALITY_IVUS, "IVUS", "Intravascular Ultrasound", ""},
    {CDicomModalityData::MODALITY_DS, "DS", "Digital Subtraction Angiography (retired)", ""},
    {CDicomModalityData::MODALITY_CF, "CF", "Cinefluorography (retired)", ""},
    {CDicomModalityData::MODALITY_DF, "DF", "Digital fluoroscopy (retired)", ""},
    {CDicomModalityData::MODALITY_VF, "VF", "Videofluorography (retired)", ""},
    {CDicomModalityData::MODALITY_AS, "AS", "Angioscopy (retired)", ""},
    {CDicomModalityData::MODALITY_CS, "CS", "Cystoscopy (retired)", ""},
    {CDicomModalityData::MODALITY_EC, "EC", "Echocardiography (retired)", ""},
    {CDicomModalityData::MODALITY_LP, "LP", "Laparoscopy (retired)", ""},
    {CDicomModalityData::MODALITY_FA, "FA", "Fluorescein angiography (retired)", ""},
    {CDicomModalityData::MODALITY_CP, "CP", "Culposcopy (retired)", ""},
    {CDicomModalityData::MODALITY_DM, "DM", "Digital microscopy (retired)", ""},
    {CDicomModalityData::MODALITY_FS, "FS", "Fundoscopy (retired)", ""},
};

CDicomModality g_clDicomModalities;

// Includes the MODALITY_NONE row, so the count is 55 for 54 real modalities, and a list built by
// index meets that row first.
int CDicomModality::GetModalityCount()
{
    return static_cast<int>(sizeof(clDicomModalities) / sizeof(clDicomModalities[0]));
}

CDicomModality::CDicomModalityData::Modality CDicomModality::GetModality(const char* code)
{
    const CDicomModalityData* row = FindCode(code);
    // A null or unknown code ends up as MODALITY_NONE, so a caller that must tell the two apart
    // has to test for null itself.
    return row ? row->modality : CDicomModalityData::MODALITY_NONE;
}

// The enumerators all have a row, so null comes back just for a number outside the enum, such as
// 55 cast to Modality.
const CDicomModality::CDicomModalityData* CDicomModality::GetModality(CDicomModalityData::Modality modality)
{
    for (const auto& row : clDicomModalities)
    {
        if (row.modality == modality)
            return &row;
    }
    return nullptr;
}

const char* CDicomModality::GetModalityDescription(const char* code)
{
    const CDicomModalityData* row = FindCode(code);
    // Here an unknown code shows as null, unlike in GetModality, so test the result before using
    // it as a string.
    return row ? row->description : nullptr;
}
