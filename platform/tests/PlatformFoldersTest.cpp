/*
 * Checks that the platform's folders land below a redirected home, are made when asked for, and
 * come back as an empty string when they cannot be made. The fixture gives each test a new
 * temporary home through PlatformFolders' static calls; that state outlives the fixture, so
 * TearDown resets it before the folder goes. The other tests cover the mode and naming of private
 * temporary folders, and resource lookup that must not leave the resources folder.
 */
#include "PlatformFolders.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

class FoldersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_temp = std::make_unique<testsupport::TempFolder>("lumora-home");
        m_home = m_temp->Path();
        // A fatal failure in SetUp keeps the test body from running, so no test works with an
        // empty home.
        ASSERT_FALSE(m_home.empty());
        PlatformFolders::SetHomeFolder(m_home);
    }
    void TearDown() override
    {
        PlatformFolders::SetHomeFolder("");
        PlatformFolders::SetResourcesFolder("");
        m_temp.reset();
    }

    std::unique_ptr<testsupport::TempFolder> m_temp;
    std::string m_home;
};

TEST_F(FoldersTest, DataFoldersAreMadeBelowTheRedirectedDocuments)
{
    const fs::path data = fs::path(m_home) / "Documents" / "Merid Data";
    EXPECT_EQ(PlatformFolders::DocumentsFolder(), (fs::path(m_home) / "Documents").string());
    // Has to come before the loop: it shows that the getters make the folders, not the setup.
    EXPECT_FALSE(fs::exists(data));
    struct Case
    {
        std::string (*folder)();
        fs::path expected;
    };
    // DataFolder comes first, so its folder cannot owe its existence to the making of a subfolder.
    for (const Case& c :
         {Case{&PlatformFolders::DataFolder, data}, Case{&PlatformFolders::DictionaryFolder, data / "Dictionaries"},
          Case{&PlatformFolders::TemplateFolder, data / "Templates"},
          Case{&PlatformFolders::DataTempFolder, data / "Temp"},
          Case{&PlatformFolders::CachesFolder, fs::path(m_home) / ".cache" / "Vistrel"},
          Case{&PlatformFolders::ApplicationSupportFolder, fs::path(m_home) / ".local" / "share" / "Vistrel"}})
    {
        EXPECT_EQ(c.folder(), c.expected.string());
        EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
    }
}

TEST_F(FoldersTest, AFileInTheWayIsAFailureNotACrash)
{
    fs::create_directories(fs::path(m_home) / "Documents");
    // The unnamed stream closes at the end of the statement, so the file is in place before
    // DataFolder runs.
    std::ofstream(fs::path(m_home) / "Documents" / "Merid Data") << "not a folder";
    EXPECT_EQ(PlatformFolders::DataFolder(), "");
    EXPECT_EQ(PlatformFolders::DictionaryFolder(), "");
}

TEST_F(FoldersTest, PrivateTemporaryFoldersAreFreshAndClosed)
{
    const std::string a = PlatformFolders::MakePrivateTemporaryFolder("temp");
    const std::string b = PlatformFolders::MakePrivateTemporaryFolder("../../etc/x");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    struct stat info = {};
    ASSERT_EQ(stat(a.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The prefix stays one name inside the temporary folder.
    EXPECT_EQ(fs::path(b).parent_path(), fs::path(a).parent_path());
    // rfind from position 0 matches only at the start. The prefix loses its dots and slashes, so
    // "../../etc/x" becomes "etcx", followed by a dot.
    EXPECT_EQ(fs::path(b).filename().string().rfind("etcx.", 0), 0u) << b;
    fs::remove(a);
    fs::remove(b);
}

TEST_F(FoldersTest, ResourcesAreFoundInsideTheirFolderOnly)
{
    EXPECT_FALSE(PlatformFolders::ExecutablePath().empty());
    const fs::path resources = fs::path(m_home) / "resources";
    fs::create_directories(resources / "CDRFiles");
    std::ofstream(resources / "warning-icon.png") << "png";
    // This file exists, so "../secret" must be refused for leaving the folder, not for being
    // missing.
    std::ofstream(fs::path(m_home) / "secret") << "x";
    PlatformFolders::SetResourcesFolder(resources.string());
    EXPECT_EQ(PlatformFolders::ResourcesFolder(), resources.string());
    EXPECT_EQ(PlatformFolders::ResourcePath("warning-icon.png"), (resources / "warning-icon.png").string());
    EXPECT_EQ(PlatformFolders::ResourcePath("CDRFiles"), (resources / "CDRFiles").string());
    for (const char* outside : {"../secret", "/etc/passwd", "CDRFiles/../../secret", "missing.png", ""})
        EXPECT_EQ(PlatformFolders::ResourcePath(outside), "") << outside;
}
