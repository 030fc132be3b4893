/*
 * Pins the static DICOM tables for transfer syntaxes, UIDs, presentation contexts and modalities.
 * The tests walk the tables by their count functions and check chosen rows, their order and the
 * lookups built on them. Counts and row numbers are written as literals, so adding, removing or
 * moving a row means updating them here.
 */
#include "dicom/CDicomModality.h"
#include "dicom/DicomDefinitions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace
{

TEST(DefinitionTables, CountsAndTerminatedRows)
{
    EXPECT_EQ(GetSyntaxTagsCount(), 27);
    EXPECT_EQ(GetUIDTagsCount(), 140);
    EXPECT_EQ(GetPresentationContextCount(), 69);
    for (int i = 0; i < GetSyntaxTagsCount(); ++i)
    {
        // Only the first 17 characters are compared, which is the whole prefix, so any suffix such
        // as ".5" passes.
        EXPECT_EQ(strncmp(syntax[i][0], "1.2.840.10008.1.2", 17), 0) << i;
        EXPECT_GT(strlen(syntax[i][1]), 0u);
        // Every transfer syntax but JPEG 2000 is named in the UID table too.
        if (i == 24 || i == 25)
            continue;
        // UID and name must match in the same row; a UID listed under another name does not count.
        bool named = false;
        for (int j = 0; j < GetUIDTagsCount() && !named; ++j)
            named = strcmp(uidtags[j][0], syntax[i][0]) == 0 && strcmp(uidtags[j][1], syntax[i][1]) == 0;
        EXPECT_TRUE(named) << syntax[i][0];
    }
    EXPECT_STREQ(syntax[0][1], "Implicit VR Little Endian");
    EXPECT_STREQ(syntax[26][0], "1.2.840.10008.1.2.5");
    EXPECT_STREQ(vr[0], "AE");
    EXPECT_STREQ(vr[17], "SV");
    EXPECT_STREQ(vr[32], "SQ");
}

// A linear scan in which the first match wins, so of two rows with one UID the earlier one
// supplies the name. An unknown UID gives null.
const char* UIDName(const char* uid)
{
    for (int i = 0; i < GetUIDTagsCount(); ++i)
    {
        if (strcasecmp(uidtags[i][0], uid) == 0)
            return uidtags[i][1];
    }
    return nullptr;
}

TEST(DefinitionTables, UIDNamesByFirstRow)
{
    EXPECT_STREQ(UIDName("1.2.840.10008.1.1"), "Verification SOP Class");
    EXPECT_STREQ(uidtags[26][1], "Verification SOP Class SOP Class");
    EXPECT_STREQ(UIDName("1.2.840.10008.5.1.4.1.1.6"), "Ultrasound Image Storage");
    EXPECT_STREQ(UIDName("1.2.840.10008.5.1.4.1.1.88.22"), "Enhanced SR");
    EXPECT_STREQ(UIDName("1.2.840.10008.5.1.4.32"), "General Purpose Worklist Management Meta SOP Class");
    EXPECT_STREQ(uidtags[139][0], "1.2.840.10008.5.1.4.32");
}

// 0 means that the UID has no context. The match is exact: a trailing space or an empty string
// finds nothing. DICOM requires context IDs to be odd, and 1 to 137 are 69 odd numbers, as many as
// the table has rows.
TEST(DefinitionTables, PresentationContextIDs)
{
    struct
    {
        const char* uid;
        unsigned char id;
    } cases[] = {
        {"1.2.840.10008.5.1.4.1.1.1", 1},
        {"1.2.840.10008.5.1.4.1.1.1.1", 3},
        {"1.2.840.10008.5.1.4.1.1.2", 43},
        {"1.2.840.10008.5.1.4.1.1.9.4.1", 137},
        {"1.2.840.10008.5.1.4.1.1.88.22", 0},
        {"1.2.840.10008.5.1.4.1.1.1.2", 7},
        {"", 0},
        {"1.2.840.10008.5.1.4.1.1.2 ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetContextID(c.uid), c.id) << c.uid;
    std::set<std::string> unique;
    for (int i = 0; i < GetPresentationContextCount(); ++i)
    {
        unique.insert(static_cast<const char*>(g_vPresentationContexts[i]));
        if (i > 0)
        {
            // Strictly ascending order also rules out duplicates. It is character order, not
            // numeric order: a UID ending in ".12" comes before one ending in ".2", and a new row
            // must be placed accordingly.
            EXPECT_LT(strcmp(g_vPresentationContexts[i - 1], g_vPresentationContexts[i]), 0) << i;
        }
    }
    EXPECT_EQ(unique.size(), 69u);
}

TEST(ModalityTable, LookupsByCodeAndNumber)
{
    using Data = CDicomModality::CDicomModalityData;
    EXPECT_EQ(CDicomModality::GetModalityCount(), 55);
    EXPECT_EQ(CDicomModality::GetModality("ct"), Data::MODALITY_CT);
    EXPECT_EQ(static_cast<int>(CDicomModality::GetModality("ct")), 2);
    EXPECT_EQ(CDicomModality::GetModality("XYZ"), Data::MODALITY_NONE);
    // The cast selects the text overload, since GetModality also accepts the enum. Null, empty and
    // unknown codes all give MODALITY_NONE.
    EXPECT_EQ(CDicomModality::GetModality(static_cast<const char*>(nullptr)), Data::MODALITY_NONE);
    EXPECT_EQ(CDicomModality::GetModality(""), Data::MODALITY_NONE);
    EXPECT_STREQ(CDicomModality::GetModalityDescription("rtimage"), "Radiotherapy Image");
    EXPECT_STREQ(CDicomModality::GetModalityDescription("RT"), "Radiotherapy Image");
    EXPECT_EQ(CDicomModality::GetModalityDescription("XYZ"), nullptr);
    EXPECT_EQ(CDicomModality::GetModalityDescription(nullptr), nullptr);

    const Data* fs = g_clDicomModalities.GetModality(Data::MODALITY_FS);
    ASSERT_NE(fs, nullptr);
    EXPECT_STREQ(fs->code, "FS");
    EXPECT_STREQ(fs->description, "Fundoscopy (retired)");
    // The 55 rows are numbered 0 to 54, so 55 is the first value past the end and must give null.
    EXPECT_EQ(CDicomModality::GetModality(static_cast<Data::Modality>(55)), nullptr);

    // The enum value has to equal the row index, so the enum and the table must be changed
    // together.
    for (int i = 0; i < CDicomModality::GetModalityCount(); ++i)
        EXPECT_EQ(static_cast<int>(CDicomModality::clDicomModalities[i].modality), i);
}

TEST(ModalityTable, StorageClasses)
{
    struct
    {
        const char* code;
        const char* uid;
    } cases[] = {
        {"CR", "1.2.840.10008.5.1.4.1.1.1"},
        {"US", "1.2.840.10008.5.1.4.1.1.6.1"},
        {"SC", "1.2.840.10008.5.1.4.1.1.7"},
        {"OT", "1.2.840.10008.5.1.4.1.1.7"},
        {"RTIMAGE", "1.2.840.10008.5.1.4.1.1.481.1"},
        {"RTPLAN", "1.2.840.10008.5.1.4.1.1.481.5"},
        {"MG", "1.2.840.10008.5.1.4.1.1.1.2"}, // for presentation
        {"DX", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        // The code is turned into its enum value and that into a row. The empty code gives
        // MODALITY_NONE, which still has a row, with an empty class UID.
        const auto* row = CDicomModality::GetModality(CDicomModality::GetModality(c.code));
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_STREQ(row->sopClassUID, c.uid) << c.code;
    }
}

} // namespace
