/*
 * Declares a table of imaging modalities that can be searched by code or by enum value. The table
 * and its lookups are static, so no object is needed, and callers get read-only access to the
 * rows.
 */
#pragma once

#include <cstdint>

// The modalities the editors offer, with the storage SOP class used for images of each.
class CDicomModality
{
public:
    // One row of the table. The text lies in the row's own arrays, so a copied row does not depend
    // on the original.
    class CDicomModalityData
    {
    public:
        // Numbered from 0 without gaps: MODALITY_CR is 1 and MODALITY_FS is 54. A value put in the
        // middle shifts those after it, which matters wherever the numbers are stored.
        enum Modality : int32_t
        {
            MODALITY_NONE,
            MODALITY_CR,
            MODALITY_CT,
            MODALITY_MR,
            MODALITY_NM,
            MODALITY_US,
            MODALITY_OT,
            MODALITY_SC,
            MODALITY_SR,
            MODALITY_PR,
            MODALITY_BI,
            MODALITY_CD,
            MODALITY_DD,
            MODALITY_DG,
            MODALITY_ES,
            MODALITY_LS,
            MODALITY_MA,
            MODALITY_MS,
            MODALITY_PT,
            MODALITY_RG,
            MODALITY_ST,
            MODALITY_TG,
            MODALITY_XA,
            MODALITY_RF,
            MODALITY_RT,
            MODALITY_RTIMAGE,
            MODALITY_RTDOSE,
            MODALITY_RTSTRUCT,
            MODALITY_RTPLAN,
            MODALITY_RTRECORD,
            MODALITY_HC,
            MODALITY_DX,
            MODALITY_MG,
            MODALITY_IO,
            MODALITY_PX,
            MODALITY_GM,
            MODALITY_SM,
            MODALITY_XC,
            MODALITY_AU,
            MODALITY_ECG,
            MODALITY_EPS,
            MODALITY_HD,
            MODALITY_IVUS,
            MODALITY_DS,
            MODALITY_CF,
            MODALITY_DF,
            MODALITY_VF,
            MODALITY_AS,
            MODALITY_CS,
            MODALITY_EC,
            MODALITY_LP,
            MODALITY_FA,
            MODALITY_CP,
            MODALITY_DM,
            MODALITY_FS
        };

        CDicomModalityData(Modality nModality, const char* szCode, const char* szDescription,
                           const char* szSOPClassUID);
        virtual ~CDicomModalityData() = default;

        Modality modality;
        // The sizes include the terminator, so a code has at most 23 characters.
        char code[24];
        char description[129];
        char sopClassUID[129];
    };

    virtual ~CDicomModality() = default;

    // A new row means raising this bound and the one at the definition together.
    static const CDicomModalityData clDicomModalities[55];

    static int GetModalityCount();
    // The row of a Modality (0008,0060) code, compared without regard to case; 0 when none.
    static CDicomModalityData::Modality GetModality(const char* code);
    // Null when no row has the value.
    static const CDicomModalityData* GetModality(CDicomModalityData::Modality modality);
    // The description of a code; null when no row has it.
    static const char* GetModalityDescription(const char* code);
};

extern CDicomModality g_clDicomModalities;
