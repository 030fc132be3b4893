#pragma once

// A fresh settings file in a temporary folder per test; the store returns to its standard
// location afterwards.

#include "UserDefaults.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class SettingsFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_temp = std::make_unique<testsupport::TempFolder>("lumora-settings");
        ASSERT_FALSE(m_temp->Path().empty());
        UserDefaults::SetFilePath(SettingsFile());
    }
    void TearDown() override
    {
        UserDefaults::SetFilePath("");
        m_temp.reset();
    }

    std::string SettingsFile() const { return m_temp->File("settings/Vistrel.json"); }
    const std::string& Folder() const { return m_temp->Path(); }

private:
    std::unique_ptr<testsupport::TempFolder> m_temp;
};
