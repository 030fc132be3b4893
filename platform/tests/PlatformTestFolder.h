#pragma once

// A fresh settings file in a temporary folder per test; the store returns to its standard
// location afterwards.

#include "UserDefaults.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class SettingsFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-settings-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        UserDefaults::SetFilePath(SettingsFile());
    }
    void TearDown() override
    {
        UserDefaults::SetFilePath("");
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string SettingsFile() const { return m_folder + "/settings/Vistrel.json"; }
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
};
