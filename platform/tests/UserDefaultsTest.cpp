/*
 * Checks the settings store from two sides: values go in through its setters and come back through
 * its getters, while Python's json module reads the same file independently. Some tests work the
 * other way and plant file text by hand, to see what the getters make of content the setters would
 * not write. The store's path, the locale and the environment are process-wide, so tests that
 * change them depend on being put back, by the test body or by the fixture's teardown.
 */
#include "PlatformTestFolder.h"
#include "UserDefaults.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

using UserDefaultsTest = SettingsFileTest;

// Creates the parent folder first because an ofstream does not make directories. The stream is a
// temporary, so the text is flushed and closed before the next statement reads the file.
void WriteFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The settings file as Python's json module reads it, written again with sorted keys: what any
// other JSON reader finds in it, whole.
std::string PeerReading(const std::string& path)
{
    const std::vector<std::string> args = {
        LUMORA_TOOL_PYTHON3, "-c",
        "import json, sys\nprint(json.dumps(json.load(open(sys.argv[1], encoding='utf-8')), sort_keys=True))", path};
    const testsupport::ToolResult result = testsupport::RunTool(args);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::string text = result.output;
    // Python's print ends with a newline; dropping it lets callers compare with a bare JSON
    // literal.
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

TEST_F(UserDefaultsTest, ValuesKeepTheirTypeAcrossTheFile)
{
    UserDefaults::SetInteger("Annotation Font Factor", 0);
    UserDefaults::SetString("External Dictionary", "");
    // 4000000000 is above 2147483647, so it survives only if elements stay wider than 32 bits.
    UserDefaults::SetIntegerArray("Other Options", {1, 0, -7, 4000000000LL});
    UserDefaults::SetRecordArray("Level Window Values",
                                 {{{"Title", std::string("CT - Lung")}, {"Level", -500LL}, {"Window", 1500LL}}, {}});
    UserDefaults::SetString("Mouse Sensitivity", "75");

    // An absent key gives an empty result, so a stored 0 or empty string must come back as a real
    // value.
    EXPECT_EQ(UserDefaults::GetInteger("Annotation Font Factor"), 0);
    EXPECT_EQ(UserDefaults::GetString("External Dictionary"), std::string());
    EXPECT_EQ(UserDefaults::GetIntegerArray("Other Options"), (std::vector<long long>{1, 0, -7, 4000000000LL}));
    auto records = UserDefaults::GetRecordArray("Level Window Values");
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(std::get<std::string>((*records)[0].at("Title")), "CT - Lung");
    EXPECT_EQ(std::get<long long>((*records)[0].at("Level")), -500);
    EXPECT_EQ(std::get<long long>((*records)[0].at("Window")), 1500);
    EXPECT_TRUE((*records)[1].empty());
    // A decimal string stays a string.
    EXPECT_EQ(UserDefaults::GetString("Mouse Sensitivity"), std::string("75"));
    EXPECT_FALSE(UserDefaults::GetInteger("Mouse Sensitivity"));

    // The keys are written as the system names them, each value as a JSON value of its type.
    EXPECT_EQ(PeerReading(SettingsFile()),
              R"({"Annotation Font Factor": 0, "External Dictionary": "", )"
              R"("Level Window Values": [{"Level": -500, "Title": "CT - Lung", "Window": 1500}, {}], )"
              R"("Mouse Sensitivity": "75", "Other Options": [1, 0, -7, 4000000000]})");
}

TEST_F(UserDefaultsTest, AbsentKeysAndOtherTypesAnswerNothing)
{
    EXPECT_FALSE(UserDefaults::HasKey("Other Options"));
    EXPECT_FALSE(UserDefaults::GetInteger("Other Options"));
    EXPECT_FALSE(UserDefaults::GetIntegerArray("Other Options"));
    EXPECT_FALSE(UserDefaults::GetRecordArray("Other Options"));

    UserDefaults::SetString("Annotation Line Width", "2");
    UserDefaults::SetInteger("Annotation Font Name", 3);
    EXPECT_TRUE(UserDefaults::HasKey("Annotation Line Width"));
    EXPECT_FALSE(UserDefaults::GetInteger("Annotation Line Width"));
    EXPECT_FALSE(UserDefaults::GetString("Annotation Font Name"));
    EXPECT_FALSE(UserDefaults::GetIntegerArray("Annotation Font Name"));

    UserDefaults::RemoveKey("Annotation Line Width");
    EXPECT_FALSE(UserDefaults::HasKey("Annotation Line Width"));
}

TEST_F(UserDefaultsTest, MalformedStoredValues)
{
    WriteFile(SettingsFile(), R"({
    "Other Options": [1, "x", 0],
    "Frame Range Options": 5,
    "Mouse Options": [{"Middle Tool": 1, "Right Tool": "4", "Nested": [1]}, 7, "text", {"Middle Scroll": 2.5}],
    "Anonymizing Options": {"0": 1}
  })");
    // One string among the numbers voids the whole array; the result is not a shortened {1, 0}.
    EXPECT_FALSE(UserDefaults::GetIntegerArray("Other Options"));
    EXPECT_FALSE(UserDefaults::GetIntegerArray("Frame Range Options"));
    EXPECT_FALSE(UserDefaults::GetIntegerArray("Anonymizing Options"));
    EXPECT_FALSE(UserDefaults::GetRecordArray("Anonymizing Options"));
    auto records = UserDefaults::GetRecordArray("Mouse Options");
    ASSERT_TRUE(records);
    // Of the four elements, 7 and "text" are dropped. The last object stays as record 1 even
    // though its only field is rejected.
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ(std::get<long long>((*records)[0].at("Middle Tool")), 1);
    EXPECT_EQ(std::get<std::string>((*records)[0].at("Right Tool")), "4");
    EXPECT_EQ((*records)[0].count("Nested"), 0u);
    EXPECT_TRUE((*records)[1].empty()); // a fraction is no integer field

    // A file that is not JSON at all reads as empty, and the next write replaces it.
    WriteFile(SettingsFile(), "not json {");
    // The key was in the previous file text, so this also shows that the getter sees the replaced
    // file and not values read earlier.
    EXPECT_FALSE(UserDefaults::HasKey("Other Options"));
    UserDefaults::SetInteger("Annotation Line Width", 3);
    EXPECT_EQ(UserDefaults::GetInteger("Annotation Line Width"), 3);
}

TEST_F(UserDefaultsTest, NumbersIgnoreTheProcessLocale)
{
    // With a null locale this only queries. The name is copied because a later setlocale call may
    // overwrite the returned string.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Proves the decimal comma is in force; otherwise the checks below could pass without testing
    // anything.
    ASSERT_STREQ(probe, "1,5");

    UserDefaults::SetIntegerArray("Anonymizing Options", {1234567, -1});
    UserDefaults::SetInteger("Mouse Middle Scroll Type", 1000000);
    EXPECT_EQ(PeerReading(SettingsFile()),
              R"({"Anonymizing Options": [1234567, -1], "Mouse Middle Scroll Type": 1000000})");
    EXPECT_EQ(UserDefaults::GetIntegerArray("Anonymizing Options"), (std::vector<long long>{1234567, -1}));

    WriteFile(SettingsFile(), R"({"Annotation Font Factor": 42, "Ratio": 1.5})");
    EXPECT_EQ(UserDefaults::GetInteger("Annotation Font Factor"), 42);
    // A parser bound to this locale could stop at the point in 1.5 and yield 1; the fraction must
    // give no integer.
    EXPECT_FALSE(UserDefaults::GetInteger("Ratio"));
    std::setlocale(LC_ALL, previous.c_str());
}

TEST_F(UserDefaultsTest, StandardLocationFollowsXdgConfigHome)
{
    // The empty path drops the fixture's file, so the location is worked out from the environment.
    UserDefaults::SetFilePath("");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", Folder().c_str(), 1);
    EXPECT_EQ(UserDefaults::FilePath(), Folder() + "/Vistrel/Vistrel.json");
    UserDefaults::SetInteger("Annotation Line Width", 2);
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/Vistrel/Vistrel.json"));
    // An unset variable differs from an empty one, so the old pointer decides which state is
    // restored.
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}
