/*
 * Exercises loading and saving of the level/window presets, the mouse records and the anonymizing
 * flags, which live in global variables and are kept in the user defaults. The two list globals
 * hold no value until something is loaded or assigned, and saving in that state writes no list. An
 * absent or mistyped list gives the built-in one, while a stored empty list stays empty. Tests
 * either save, call Restart and load again, or put raw JSON in place with WriteSettings and then
 * load.
 */
#include "OptionsTestFixture.h"

TEST_F(OptionsTest, FreshDefaultsGiveBuiltInPresetsAndMouseRecords)
{
    LoadLevelWindows();
    ASSERT_TRUE(g_arLevelWindows);
    ASSERT_EQ(g_arLevelWindows->size(), 9u);
    EXPECT_EQ((*g_arLevelWindows)[0].title, "CT - Abdomen");
    EXPECT_EQ((*g_arLevelWindows)[1].level, -500);
    EXPECT_EQ((*g_arLevelWindows)[1].window, 1500);
    EXPECT_EQ((*g_arLevelWindows)[8].title, "US - Low Contrast");
    EXPECT_EQ((*g_arLevelWindows)[8].window, 190);

    // Any value other than 50 would do: the check at the end shows that loading without stored
    // mouse options resets the sensitivity instead of keeping it.
    g_nMouseSensitivity = 7;
    LoadMouseOptions();
    ASSERT_TRUE(g_arMouseOptions);
    ASSERT_EQ(g_arMouseOptions->size(), 3u);
    // One row per record, in the order middle tool, right tool, middle scroll.
    const int64_t expected[3][3] = {{1, 4, 2}, {0, 4, 2}, {1, 0, 2}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ((*g_arMouseOptions)[i].middleTool, expected[i][0]);
        EXPECT_EQ((*g_arMouseOptions)[i].rightTool, expected[i][1]);
        EXPECT_EQ((*g_arMouseOptions)[i].middleScroll, expected[i][2]);
    }
    EXPECT_EQ(g_nMiddleScrollType, 2);
    EXPECT_EQ(g_nMouseSensitivity, 50);
}

TEST_F(OptionsTest, PresetsRoundTripAndEmptyListStaysEmpty)
{
    SaveLevelWindows(); // no list yet: nothing written
    EXPECT_FALSE(UserDefaults::HasKey("Level Window Values"));
    // The level does not fit in 32 bits, so it survives only if it stays 64 bits wide all the way
    // through the settings. The title holds a two-byte UTF-8 character, and the second preset has
    // an empty one.
    g_arLevelWindows = std::vector<NSLevelWindow>{{"Wide \xC3\xA9", -9000000000LL, 4000}, {"", 0, 1}};
    SaveLevelWindows();
    Restart();
    LoadLevelWindows();
    ASSERT_TRUE(g_arLevelWindows);
    ASSERT_EQ(g_arLevelWindows->size(), 2u);
    EXPECT_EQ((*g_arLevelWindows)[0].title, "Wide \xC3\xA9");
    EXPECT_EQ((*g_arLevelWindows)[0].level, -9000000000LL);
    EXPECT_EQ((*g_arLevelWindows)[0].window, 4000);
    EXPECT_EQ((*g_arLevelWindows)[1].window, 1);

    // A list that exists but is empty differs from no list at all: it is written, and loading it
    // must not bring the nine built-in presets back.
    g_arLevelWindows->clear();
    SaveLevelWindows();
    Restart();
    LoadLevelWindows();
    ASSERT_TRUE(g_arLevelWindows);
    EXPECT_TRUE(g_arLevelWindows->empty());
}

TEST_F(OptionsTest, MalformedRecordsAreSkippedOrZeroed)
{
    WriteSettings(R"({"Level Window Values": [7, {"Title": "A", "Level": "40", "Window": 400}, "x", {}],
                    "Mouse Options": [{"Middle Tool": 3}, [1, 2]]})");
    // Four stored items give two presets: 7 and "x" are dropped, while {} is a record and becomes
    // a preset with an empty title. The level "40" is a string, so it reads as 0 and is not
    // converted.
    LoadLevelWindows();
    ASSERT_EQ(g_arLevelWindows->size(), 2u);
    EXPECT_EQ((*g_arLevelWindows)[0].title, "A");
    EXPECT_EQ((*g_arLevelWindows)[0].level, 0);
    EXPECT_EQ((*g_arLevelWindows)[0].window, 400);
    EXPECT_TRUE((*g_arLevelWindows)[1].title.empty());
    LoadMouseOptions();
    ASSERT_EQ(g_arMouseOptions->size(), 1u);
    EXPECT_EQ((*g_arMouseOptions)[0].middleTool, 3);
    EXPECT_EQ((*g_arMouseOptions)[0].rightTool, 0);

    // A value that is no list at all counts as absent.
    WriteSettings(R"({"Level Window Values": "CT", "Mouse Options": 1})");
    LoadLevelWindows();
    LoadMouseOptions();
    EXPECT_EQ(g_arLevelWindows->size(), 9u);
    EXPECT_EQ(g_arMouseOptions->size(), 3u);
}

TEST_F(OptionsTest, MouseScrollAndSensitivityStrings)
{
    struct Case
    {
        const char* json;
        int64_t scroll;
        int64_t sensitivity;
    };
    // Each case stores an empty "Mouse Options" list, because without that key loading would reset
    // scroll type and sensitivity to 2 and 50. The start values 9 and 99 set in the loop therefore
    // show when a setting was ignored: empty text, text without a number, an absent key, or a 3
    // that is not a string. Leading blanks and trailing text are accepted, so " 60x" gives 60.
    const Case cases[] = {
        {R"({"Mouse Options": [], "Mouse Middle Scroll Type": "1", "Mouse Sensitivity": "75"})", 1, 75},
        {R"({"Mouse Options": [], "Mouse Middle Scroll Type": "", "Mouse Sensitivity": ""})", 9, 99},
        {R"({"Mouse Options": [], "Mouse Sensitivity": "abc"})", 9, 99},
        {R"({"Mouse Options": [], "Mouse Middle Scroll Type": 3, "Mouse Sensitivity": " 60x"})", 9, 60},
    };
    for (const Case& c : cases)
    {
        WriteSettings(c.json);
        g_nMiddleScrollType = 9;
        g_nMouseSensitivity = 99;
        LoadMouseOptions();
        ASSERT_TRUE(g_arMouseOptions) << c.json;
        EXPECT_TRUE(g_arMouseOptions->empty()) << c.json;
        EXPECT_EQ(g_nMiddleScrollType, c.scroll) << c.json;
        EXPECT_EQ(g_nMouseSensitivity, c.sensitivity) << c.json;
    }
    // The global still holds 60 from the last case, so the getter does not simply hand it out.
    EXPECT_EQ(GetMouseSensitivity(), 50);
}

TEST_F(OptionsTest, MouseOptionsRoundTrip)
{
    SaveMouseOptions(); // no list yet
    EXPECT_FALSE(UserDefaults::HasKey("Mouse Options"));
    g_arMouseOptions = std::vector<NSMouseOption>{{2, 3, 1}, {0, 1, 0}, {5, 5, 5}};
    g_nMiddleScrollType = 1;
    g_nMouseSensitivity = 30;
    SaveMouseOptions();
    Restart();
    LoadMouseOptions();
    ASSERT_EQ(g_arMouseOptions->size(), 3u);
    EXPECT_EQ((*g_arMouseOptions)[0].middleTool, 2);
    EXPECT_EQ((*g_arMouseOptions)[0].rightTool, 3);
    EXPECT_EQ((*g_arMouseOptions)[0].middleScroll, 1);
    // The third record's scroll value is 5 while the global scroll type below is 1: the two are
    // stored separately and do not overwrite each other.
    EXPECT_EQ((*g_arMouseOptions)[2].middleScroll, 5);
    EXPECT_EQ(g_nMiddleScrollType, 1);
    EXPECT_EQ(g_nMouseSensitivity, 30);
}

TEST_F(OptionsTest, AnonymizingFlags)
{
    // Never loaded: all off.
    for (unsigned char flag : g_uAnonOptions)
        EXPECT_EQ(flag, 0);
    LoadAnonymizingOptions(); // absent: all on
    for (unsigned char flag : g_uAnonOptions)
        EXPECT_EQ(flag, 1);

    // Ten values for 41 flags. The 2 is read as 1, and flags 10 to 40, which have no stored value,
    // are on.
    UserDefaults::SetIntegerArray("Anonymizing Options", {0, 2, 0, 0, 0, 0, 0, 0, 0, 0});
    LoadAnonymizingOptions();
    EXPECT_EQ(g_uAnonOptions[0], 0);
    EXPECT_EQ(g_uAnonOptions[1], 1);
    for (int i = 10; i < kAnonymizingOptionCount; ++i)
        EXPECT_EQ(g_uAnonOptions[i], 1) << i;

    // Flags 0, 3, 6 and so on get 2, the others 0. Saving reduces them to 0 or 1 too, so stored[3]
    // is 1 and stored[4] is 0.
    for (int i = 0; i < kAnonymizingOptionCount; ++i)
        g_uAnonOptions[i] = i % 3 == 0 ? 2 : 0;
    SaveAnonymizingOptions();
    std::vector<long long> stored = UserDefaults::GetIntegerArray("Anonymizing Options").value();
    ASSERT_EQ(stored.size(), 41u);
    EXPECT_EQ(stored[3], 1);
    EXPECT_EQ(stored[4], 0);
    // Nine values more than there are flags: the surplus must be ignored without writing past the
    // array.
    std::vector<long long> longer(50, 0);
    UserDefaults::SetIntegerArray("Anonymizing Options", longer);
    LoadAnonymizingOptions();
    for (unsigned char flag : g_uAnonOptions)
        EXPECT_EQ(flag, 0);
    // A string is not an integer array, so it counts as absent and turns the flags on again,
    // although its text is "0".
    UserDefaults::SetString("Anonymizing Options", "0");
    LoadAnonymizingOptions();
    EXPECT_EQ(g_uAnonOptions[40], 1);
}
