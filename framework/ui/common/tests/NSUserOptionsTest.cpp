/*
 * Covers the remaining user options: general switches, frame range flags, annotation colours,
 * fonts and line width, and the getters that combine these with the current tool or a tile width.
 * Values pass from globals through a save function to the user defaults and back through the
 * matching load function, with Restart in between, or are planted as raw JSON. Integer arrays are
 * taken as a whole or not at all, whereas annotation properties fall back to their defaults one by
 * one. The last test repeats the round trip under a locale that groups digits.
 */
#include "OptionsTestFixture.h"
#include "file/CDicomDir.h"

#include <clocale>
#include <cstdio>

TEST_F(OptionsTest, FirstStartKeepsTheBuiltInValues)
{
    LoadOtherOptions();
    LoadFrameRangeOptions();
    EXPECT_TRUE(g_bShowAnnotationsInOT);
    EXPECT_FALSE(g_bLoadSeriesAutomatically);
    EXPECT_TRUE(g_strExtDictionaryFile.empty());
    EXPECT_TRUE(GetApplyZoomToRange());
    EXPECT_FALSE(GetApplyProcessingToRange());
    EXPECT_TRUE(GetApplyWindowToRange());
    // Before the first load the colour getters answer the defaults.
    EXPECT_EQ(GetAnnotationColor(), 0x0080FFu);
    EXPECT_EQ(GetOverlayColor(), 0xFF00FFu);

    LoadAnnotationProperties();
    EXPECT_EQ(GetAnnotationColor(), 0x0080FFu);
    EXPECT_EQ(colorROI.Packed(), 0x0080FFu);
    EXPECT_EQ(GetOverlayColor(), 0xFF00FFu);
    EXPECT_EQ(GetAnnotationFontName(), "Geneva");
    EXPECT_EQ(GetAnnotationFontFactor(), 38); // absent reads as 0, outside 20..80
    EXPECT_EQ(GetMeasurementFontFactor(), 38);
    EXPECT_EQ(GetLineWidth(), 1);
    EXPECT_EQ(GetMouseSensitivity(), 50);
}

TEST_F(OptionsTest, OtherOptionsRoundTrip)
{
    g_bLoadSeriesAutomatically = true;
    g_bShowAnnotationsInOT = false;
    g_bUseExtDictionary = true;
    g_bDrawShapeCenter = true;
    g_strExtDictionaryFile = "/home/u/Merid Data/Dictionaries/ext.txt";
    CDicomDir::m_bUseSizesInDICOMDIR = false;
    CDicomDir::m_bOneSeriesPerUSFile = false;
    CDicomDir::m_bOneSeriesPerMGFile = true;
    SaveOtherOptions();
    // Switches are stored as 0 or 1 in a fixed order, so positions must not move or existing
    // settings would change meaning. Element 4 is 0 here because the size switch was turned off
    // above.
    EXPECT_EQ(UserDefaults::GetIntegerArray("Other Options"), (std::vector<long long>{1, 0, 0, 1, 0, 1}));
    // The one-series-per-file switches are written as the flag plus 1.
    EXPECT_EQ(UserDefaults::GetInteger("One Series Per US File"), 1);
    EXPECT_EQ(UserDefaults::GetInteger("One Series Per MG File"), 2);
    Restart();
    LoadOtherOptions();
    EXPECT_TRUE(GetLoadSeriesAutomatically());
    EXPECT_FALSE(GetShowAnnotationsInUS());
    EXPECT_FALSE(GetShowAnnotationsInOT());
    EXPECT_TRUE(GetUseExtDictionary());
    EXPECT_TRUE(GetDrawShapeCenter());
    EXPECT_EQ(GetExtDictionaryFile(), "/home/u/Merid Data/Dictionaries/ext.txt");

    // Element 4 is the DICOMDIR model's size switch.
    UserDefaults::SetIntegerArray("Other Options", {0, 0, 1, 0, 1, 0});
    LoadOtherOptions();
    EXPECT_TRUE(CDicomDir::m_bUseSizesInDICOMDIR);
    // Saving straight after loading must reproduce the array, which shows that both directions use
    // the same positions.
    SaveOtherOptions();
    EXPECT_EQ(UserDefaults::GetIntegerArray("Other Options"), (std::vector<long long>{0, 0, 1, 0, 1, 0}));

    // "Other Options" present without "External Dictionary" clears the path.
    UserDefaults::RemoveKey("External Dictionary");
    LoadOtherOptions();
    EXPECT_TRUE(GetExtDictionaryFile().empty());
}

TEST_F(OptionsTest, ShortOrMalformedArraysChangeNothing)
{
    // A marker value: the first case below stores a dictionary path "x", which must not be taken
    // over because its "Other Options" array is too short.
    g_strExtDictionaryFile = "kept";
    // "Other Options" needs six integers and "Frame Range Options" five. The cases are one element
    // short, one element of the wrong type ("1" or 0.5), and a value that is no array. A single
    // bad element rejects the whole array, so no switch is changed from its built-in value.
    for (const char* json : {R"({"Other Options": [1, 1, 0, 1, 1], "External Dictionary": "x",
                              "Frame Range Options": [0, 1, 1, 1]})",
                             R"({"Other Options": [1, 1, 0, 1, 1, "1"], "Frame Range Options": "0,1,1,1,0"})",
                             R"({"Other Options": {"0": 1}, "Frame Range Options": [0, 1, 1, 1, 0.5]})"})
    {
        WriteSettings(json);
        LoadOtherOptions();
        LoadFrameRangeOptions();
        EXPECT_FALSE(g_bLoadSeriesAutomatically) << json;
        EXPECT_TRUE(g_bShowAnnotationsInOT) << json;
        EXPECT_EQ(g_strExtDictionaryFile, "kept") << json;
        EXPECT_TRUE(bApplyZoomToRange) << json;
        EXPECT_FALSE(bApplySelectionToRange) << json;
    }
    // Longer arrays are fine: only the first elements count.
    WriteSettings(R"({"Frame Range Options": [0, 1, 1, 1, 0, 9, 9]})");
    // Element 0 is the zoom flag and element 4 the window flag, both 0 here; the two 9s after them
    // are ignored.
    LoadFrameRangeOptions();
    EXPECT_FALSE(GetApplyZoomToRange());
    EXPECT_TRUE(GetApplySelectionToRange());
    EXPECT_TRUE(GetApplyAnnotationsToRange());
    EXPECT_FALSE(GetApplyWindowToRange());
}

TEST_F(OptionsTest, FrameRangeSettersPersistAtOnce)
{
    // Each setter writes the whole five-element array, so no save call follows. Processing is
    // element 2 and window is element 4; the other three go out with their current values.
    SetApplyProcessingToRange(true);
    SetApplyWindowToRange(false);
    EXPECT_EQ(UserDefaults::GetIntegerArray("Frame Range Options"), (std::vector<long long>{1, 0, 1, 0, 0}));
    Restart();
    LoadFrameRangeOptions();
    EXPECT_TRUE(GetApplyProcessingToRange());
    EXPECT_FALSE(GetApplyWindowToRange());
    EXPECT_TRUE(GetApplyZoomToRange());
}

TEST_F(OptionsTest, AnnotationPropertiesRoundTrip)
{
    // Red sits in the lowest byte and blue in the third. 0.5 * 255 is 127.5, which rounds to 128,
    // so the stored integer is 128 + 255 * 65536 = 16711808, and red reads back as 128/255 rather
    // than exactly 0.5.
    colorAnnotation = PlatformColor::FromRgb(0.5, 0.0, 1.0); // 0.5 is stored as 128
    colorDistance = PlatformColor::FromPacked(0x010203);
    // Packed black is the same 0 that loading treats as no colour, so the default takes its place.
    colorAngle = PlatformColor::FromRgb(0, 0, 0); // black is stored as 0 ...
    colorOverlay = PlatformColor::FromRgb(0, 0, 0);
    colorROI = PlatformColor::FromPacked(0x00FF00);
    colorPolyline = PlatformColor::FromPacked(0xFFFFFF);
    strAnnotationFontName = "DejaVu Serif";
    strMeasurementFontName = "";
    // 20 and 80 are the ends of the accepted font factor range and 4 is the largest accepted line
    // width, so all three must survive.
    nAnnotationFontFactor = 20;
    nMeasurementFontFactor = 80;
    nAnnotationLineWidth = 4;
    SaveAnnotationProperties();
    EXPECT_EQ(UserDefaults::GetInteger("Annotation Color"), 128 | 255 << 16);
    Restart();
    LoadAnnotationProperties();
    EXPECT_EQ(GetAnnotationColor(), 128u | 255u << 16);
    EXPECT_DOUBLE_EQ(colorAnnotation.Red(), 128 / 255.0);
    EXPECT_EQ(GetDistanceColor(), 0x010203u);
    EXPECT_EQ(GetAngleColor(), 0x0080FFu);   // ... and loads back as orange
    EXPECT_EQ(GetOverlayColor(), 0xFF00FFu); // or, for overlays, magenta
    EXPECT_EQ(colorROI.Packed(), 0x00FF00u);
    EXPECT_EQ(GetPolylineColor(), 0xFFFFFFu);
    EXPECT_EQ(GetAnnotationFontName(), "DejaVu Serif");
    EXPECT_EQ(GetMeasurementFontName(), "Geneva"); // empty name
    EXPECT_EQ(GetAnnotationFontFactor(), 20);
    EXPECT_EQ(GetMeasurementFontFactor(), 80);
    EXPECT_EQ(GetLineWidth(), 4);
}

TEST_F(OptionsTest, OutOfRangeOrMistypedPropertiesFallBack)
{
    struct Case
    {
        const char* json;
        int annotationFactor;
        int measurementFactor;
        int lineWidth;
    };
    // 19, 81, 0 and 5 lie just outside the limits, 80 and 20 exactly on them. Strings and arrays
    // are not converted. The last case needs the range check to happen before narrowing: cut to 32
    // bits, -4294967246 would become 50 and 4294967298 would become 2, both acceptable values.
    const Case cases[] = {
        {R"({"Annotation Font Factor": 19, "Measurement Font Factor": 81, "Annotation Line Width": 0})", 38, 38, 1},
        {R"({"Annotation Font Factor": 80, "Measurement Font Factor": 20, "Annotation Line Width": 5})", 80, 20, 1},
        {R"({"Annotation Font Factor": "50", "Measurement Font Factor": [50], "Annotation Line Width": "2"})", 38, 38,
         1},
        {R"({"Annotation Font Factor": -4294967246, "Annotation Line Width": 4294967298})", 38, 38, 1},
    };
    for (const Case& c : cases)
    {
        WriteSettings(c.json);
        LoadAnnotationProperties();
        EXPECT_EQ(GetAnnotationFontFactor(), c.annotationFactor) << c.json;
        EXPECT_EQ(GetMeasurementFontFactor(), c.measurementFactor) << c.json;
        EXPECT_EQ(GetLineWidth(), c.lineWidth) << c.json;
    }
    // Unlike a font factor, a negative colour is not rejected but cut to its low 24 bits, so -1
    // gives white. The string "255" and the number 7 have the wrong type and count as absent.
    WriteSettings(R"({"Annotation Color": "255", "Overlay Color": -1, "Annotation Font Name": 7})");
    LoadAnnotationProperties();
    EXPECT_EQ(GetAnnotationColor(), 0x0080FFu);
    EXPECT_EQ(GetOverlayColor(), 0xFFFFFFu); // only the three colour bytes count
    EXPECT_EQ(GetAnnotationFontName(), "Geneva");
}

TEST_F(OptionsTest, ViewGettersFollowTheTool)
{
    // With all three switches off, whatever a getter answers in the loop comes from the current
    // tool alone.
    bViewTextAndArrows = bViewMeasurements = bViewSelections = false;
    struct Case
    {
        int tool;
        bool texts, measurements, selections;
    };
    // Tools 23 and 24 show texts and measurements together, while 1, 11 and 25 show none of the
    // three groups.
    const Case cases[] = {{1, false, false, false}, {4, false, false, true},   {7, false, false, true},
                          {10, false, false, true}, {11, false, false, false}, {13, false, true, false},
                          {16, false, true, false}, {21, true, false, false},  {22, true, false, false},
                          {23, true, true, false},  {24, true, true, false},   {25, false, false, false}};
    for (const Case& c : cases)
    {
        NSTool::setTool(c.tool);
        EXPECT_EQ(GetViewTextsAndArrows(), c.texts) << c.tool;
        EXPECT_EQ(GetViewMeasurements(), c.measurements) << c.tool;
        EXPECT_EQ(GetViewSelections(), c.selections) << c.tool;
    }
    // The switch alone is enough: tool 1 showed no selections in the loop above.
    bViewSelections = true;
    NSTool::setTool(1);
    EXPECT_TRUE(GetViewSelections());
    EXPECT_TRUE(GetViewOverlays());
}

TEST_F(OptionsTest, FontRecordSharedByBothGetters)
{
    // The face name field holds 32 characters with its terminator, so 40 letters are cut to 31.
    strAnnotationFontName = std::string(40, 'A');
    strMeasurementFontName = "Gen\xC3\xA8va";
    _MFONT* annotation = GetAnnotationFont();
    EXPECT_EQ(std::string(annotation->lfFaceName), std::string(31, 'A'));
    // Both getters fill one shared record, so this call overwrites the annotation font. A caller
    // must use or copy the first result before asking for the other, which is why the annotation
    // name is checked above this line.
    _MFONT* measurement = GetMeasurementFont();
    EXPECT_EQ(measurement, annotation);
    // The two UTF-8 bytes of the accented letter become a single question mark.
    EXPECT_STREQ(measurement->lfFaceName, "Gen?va");
    EXPECT_EQ(measurement->lfWeight, 0);
    EXPECT_EQ(measurement->lfItalic, 0);
}

TEST_F(OptionsTest, FontSizeForWidth)
{
    // 1 x 50 is within the narrow band; 2 x 50 gives a 1-point limit that nothing fits.
    EXPECT_EQ(GetAnnotationFontSize(1), 0);
    EXPECT_EQ(GetAnnotationFontSize(0), 0);
    EXPECT_EQ(GetAnnotationFontSize(2), 1);
    // The sign of the width makes no difference here: -2 answers the same as 2.
    EXPECT_EQ(GetAnnotationFontSize(-2), 1);
    // Wider tiles give larger sizes, and the size found fits while one point more does not.
    const int small = GetAnnotationFontSize(400);
    const int large = GetAnnotationFontSize(800);
    EXPECT_GT(small, 1);
    EXPECT_GT(large, small);
    EXPECT_LE(large, 144);
    // 144 is the upper limit of the size search, reached by a very wide tile.
    EXPECT_EQ(GetAnnotationFontSize(100000), 144);
    // Only the measurement factor changes, so at the same width of 800 the smaller result shows
    // that measurement text follows its own factor.
    nMeasurementFontFactor = 25;
    EXPECT_LT(GetMeasurementFontSize(800), large);
}

TEST_F(OptionsTest, NumbersIgnoreADecimalCommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The test needs this locale to be installed on the machine and stops here if it is not.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%'d", 1234567);
    ASSERT_STRNE(probe, "1234567"); // grouping is on, so the test can fail

    g_nMouseSensitivity = 1234567;
    g_nMiddleScrollType = -3;
    g_arMouseOptions = std::vector<NSMouseOption>{{1, 4, 2}};
    SaveMouseOptions();
    // Both numbers are stored as text, so a locale-aware conversion would put grouping marks into
    // the digits and the value would no longer read back whole.
    EXPECT_EQ(UserDefaults::GetString("Mouse Sensitivity"), std::string("1234567"));
    EXPECT_EQ(UserDefaults::GetString("Mouse Middle Scroll Type"), std::string("-3"));
    colorAnnotation = PlatformColor::FromRgb(0.5, 0.25, 0.75);
    SaveAnnotationProperties();
    Restart();
    LoadMouseOptions();
    LoadAnnotationProperties();
    EXPECT_EQ(g_nMouseSensitivity, 1234567);
    EXPECT_EQ(g_nMiddleScrollType, -3);
    // 0.25 * 255 is 63.75 and rounds to 64; 0.75 * 255 is 191.25 and rounds to 191.
    EXPECT_EQ(GetAnnotationColor(), 128u | 64u << 8 | 191u << 16);
    // The locale applies to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_ALL, previous.c_str());
}
