#pragma once

// A fresh copy of the empty template database per test, and the sqlite3 program as the
// independent reader of what the code stored.

#include "core/tests/TestSupport.h"
#include "network/NetSettings.h"

#include <filesystem>
#include <string>

namespace dbtest
{

class TestDatabase
{
public:
    TestDatabase()
    {
        m_file = m_folder.File("MeridDBv3.db");
        m_images = m_folder.File("images");
        std::filesystem::copy_file(LUMORA_DB_TEMPLATE, m_file);
        std::filesystem::create_directory(m_images);
        DNL_InitDBase(m_file.c_str(), m_images.c_str());
    }

    const std::string& File() const { return m_file; }
    // The storage folder, ending in "/".
    std::string Images() const { return m_images + "/"; }
    const testsupport::TempFolder& Folder() const { return m_folder; }

    // Rows as the sqlite3 program prints them: "|" between columns, one line per row.
    std::string Query(const std::string& sql) const
    {
        return testsupport::RunTool({LUMORA_TOOL_SQLITE3, m_file, sql}).output;
    }

private:
    testsupport::TempFolder m_folder{"lumora-db"};
    std::string m_file;
    std::string m_images;
};

} // namespace dbtest
