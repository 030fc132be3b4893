/*
 * Checks how the twelve annotation sets, one per modality index, are filled from built-in values,
 * written to the user defaults and read back. The tests share the global g_arDefaultAnnotation:
 * LoadDefaultAnnotations fills it, from a stored set where there is one, and
 * SaveDefaultAnnotations writes it under one settings key per index. The fixture empties that
 * global before and after its tests, so they start with nothing loaded. A last test, on the plain
 * options fixture, covers the anonymizing flags that LoadOtherOptions brings in as well.
 */
#include "OptionsTestFixture.h"
#include "ui/common/NSDefaultAnnotation.h"

class DefaultAnnotationTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        g_arDefaultAnnotation.clear();
    }
    void TearDown() override
    {
        g_arDefaultAnnotation.clear();
        // UnknownModalities inserts this key through operator[]. The map is global, so without the
        // erase a repeated run would already find PT in it.
        modality_map.erase("PT");
        OptionsTest::TearDown();
    }
};

TEST_F(DefaultAnnotationTest, FreshDefaultsGiveTheBuiltInSets)
{
    LoadDefaultAnnotations();
    ASSERT_EQ(g_arDefaultAnnotation.size(), 12u);
    for (const auto& set : g_arDefaultAnnotation)
    {
        ASSERT_EQ(set.size(), 13u);
        // Every modality shows institution, referring physician and manufacturer top right.
        EXPECT_EQ(set[0].nGroup, 0x0008);
        EXPECT_EQ(set[0].nElement, 0x0080);
        EXPECT_EQ(set[1].nElement, 0x0090);
        EXPECT_EQ(set[2].nElement, 0x0070);
    }
    const auto& ct = g_arDefaultAnnotation[0];
    EXPECT_EQ(ct[4].strPrefix, "kV: ");
    EXPECT_EQ(ct[4].nGroup, 0x0018);
    EXPECT_EQ(ct[4].nElement, 0x0060);
    EXPECT_EQ(ct[9].strPrefix, "DFOV: ");
    EXPECT_EQ(ct[9].strSuffix, " mm");
    EXPECT_EQ(ct[3], NSDefaultAnnotation());
    EXPECT_EQ(g_arDefaultAnnotation[1][7].strSuffix, "\u00B0");
    EXPECT_EQ(g_arDefaultAnnotation[1][7].nElement, 0x1314);
    EXPECT_EQ(g_arDefaultAnnotation[6][3].strPrefix, "Breast: ");
    // The other nine modalities keep positions 0 to 2 only.
    for (int index : {2, 3, 4, 5, 7, 8, 9, 10, 11})
        for (int position = 3; position < 13; ++position)
            EXPECT_EQ(g_arDefaultAnnotation[index][position], NSDefaultAnnotation()) << index << " " << position;
}

TEST_F(DefaultAnnotationTest, SavedSetsReadBackEqual)
{
    LoadDefaultAnnotations();
    // A fixed text (group and element 0) lives in the suffix.
    g_arDefaultAnnotation[2][5].strSuffix = "Clinic \u00C6";
    g_arDefaultAnnotation[0][12] = {"W: ", 0x0028, 0x1051, " HU"};
    // A copy taken before the global is cleared, so the reloaded sets are compared with
    // independent values.
    const auto saved = g_arDefaultAnnotation;
    SaveDefaultAnnotations();
    for (int index = 0; index < 12; ++index)
    {
        // Saving writes all 13 positions of a set, empty ones included, so positions need no index
        // of their own in the settings.
        const auto stored = UserDefaults::GetRecordArray(NSDefaultAnnotation::keyOfModality(index));
        ASSERT_TRUE(stored.has_value()) << index;
        EXPECT_EQ(stored->size(), 13u);
    }
    EXPECT_EQ(NSDefaultAnnotation::keyOfModality(6), "Default Annotations For Modality MG");
    g_arDefaultAnnotation.clear();
    LoadDefaultAnnotations();
    EXPECT_EQ(g_arDefaultAnnotation, saved);
}

TEST_F(DefaultAnnotationTest, StoredSetReplacesTheBuiltInOne)
{
    // A stored set of two items, one of them no record at all: the rest is padded empty.
    WriteSettings(R"({"Default Annotations For Modality US": [{"Prefix": "A", "Group": 16, "Element": 16,
                      "Suffix": "B"}, 7]})");
    // Only the US key is stored: index 2 comes from the settings while index 0 keeps its built-in
    // values. The stray 7 still takes up position 1, as an empty record.
    LoadDefaultAnnotations();
    const auto& us = g_arDefaultAnnotation[2];
    ASSERT_EQ(us.size(), 13u);
    EXPECT_EQ(us[0], (NSDefaultAnnotation{"A", 16, 16, "B"}));
    EXPECT_EQ(us[1], NSDefaultAnnotation());
    EXPECT_EQ(g_arDefaultAnnotation[0][4].strPrefix, "kV: ");
}

TEST_F(DefaultAnnotationTest, UnknownModalities)
{
    std::vector<NSDefaultAnnotation> tags;
    NSDefaultAnnotation::getAnnotationTagsOfModality("PT", tags);
    EXPECT_TRUE(tags.empty());
    NSDefaultAnnotation::getAnnotationTagsOfModality("MR", tags);
    EXPECT_EQ(tags.size(), 13u);

    // Looking up PT above must not have added it to the map. The operator[] on the next line does
    // add it, with 0, which is also a valid set index, so only count can tell a known modality
    // from an unknown one.
    EXPECT_EQ(modality_map.count("PT"), 0u);
    EXPECT_EQ(modality_map["PT"], 0);
    EXPECT_EQ(modality_map.count("PT"), 1u);

    std::vector<NSDefaultAnnotation> none;
    // Valid indexes run from 0 to 11, so 12 is the first one past the end and must leave the
    // vector untouched.
    NSDefaultAnnotation::loadDefaultsOfModality(12, none);
    EXPECT_TRUE(none.empty());
    // Writing before any read stores nothing.
    NSDefaultAnnotation::writeModality(0);
    NSDefaultAnnotation::writeModality(12);
    EXPECT_FALSE(UserDefaults::HasKey(NSDefaultAnnotation::keyOfModality(0)));
}

TEST_F(OptionsTest, AnonymizingFlagsComeWithTheOtherOptions)
{
    // Nothing stored: every identifying element is blanked.
    LoadOtherOptions();
    for (unsigned char flag : g_uAnonOptions)
        EXPECT_EQ(flag, 1);
    // Three stored values for a longer flag array: flags 0 to 2 take them, and flag 3, which has
    // none, is on.
    UserDefaults::SetIntegerArray("Anonymizing Options", {0, 1, 0});
    LoadOtherOptions();
    EXPECT_EQ(g_uAnonOptions[0], 0);
    EXPECT_EQ(g_uAnonOptions[1], 1);
    EXPECT_EQ(g_uAnonOptions[2], 0);
    EXPECT_EQ(g_uAnonOptions[3], 1);
}
