#pragma once

// The judges of a file set our copies make: dciodvfy (no error) and dcdirdmp (the records it
// follows) on the DICOMDIR, every Referenced File ID checked against PS3.10's rule (at most 8
// components of 1 to 8 characters A-Z, 0-9 and _) and dcmdump reading the file it names.

#include "file/tests/CDicomFileTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace filesetjudge
{
// The File IDs of the DICOMDIR's records as dcmdump reads them, components joined by "/".
inline std::vector<std::string> ReferencedFileIDs(const std::string& dicomdir)
{
    const testsupport::ToolResult dumped = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", dicomdir});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.errors;
    std::vector<std::string> ids;
    const std::regex record(R"(\(0004,1500\) CS \[([^\]]*)\])");
    for (std::sregex_iterator it(dumped.output.begin(), dumped.output.end(), record), end; it != end; ++it)
    {
        std::string id = (*it)[1];
        std::replace(id.begin(), id.end(), '\\', '/');
        ids.push_back(id);
    }
    return ids;
}

inline bool ConformingFileID(const std::string& id)
{
    static const std::regex rule("[A-Z0-9_]{1,8}(/[A-Z0-9_]{1,8}){0,7}");
    return std::regex_match(id, rule);
}

// How many IMAGE records dcdirdmp finds by following the record offsets.
inline int LinkedImageRecords(const std::string& dicomdir)
{
    const testsupport::ToolResult listed = testsupport::RunTool({LUMORA_TOOL_DCDIRDMP, dicomdir});
    EXPECT_EQ(listed.exitCode, 0) << listed.errors;
    int images = 0;
    std::istringstream lines(listed.output + listed.errors);
    for (std::string line; std::getline(lines, line);)
    {
        const size_t start = line.find_first_not_of('\t');
        if (start != std::string::npos && line.compare(start, 5, "IMAGE") == 0)
            ++images;
    }
    return images;
}

// The file set of the DICOMDIR holds exactly the files given (paths relative to its folder,
// "/" between components), each named by a valid File ID and read by dcmdump without a
// warning; dciodvfy reports no error and dcdirdmp follows every image record.
inline void ExpectConformingFileSet(const std::string& dicomdir, std::vector<std::string> expected)
{
    SCOPED_TRACE(dicomdir);
    const std::string folder = std::filesystem::path(dicomdir).parent_path().string();
    std::vector<std::string> ids = ReferencedFileIDs(dicomdir);
    for (const std::string& id : ids)
    {
        EXPECT_TRUE(ConformingFileID(id)) << id;
        const testsupport::ToolResult read = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", folder + "/" + id});
        EXPECT_EQ(read.exitCode, 0) << id << read.errors;
        EXPECT_EQ(read.errors, "") << id;
    }
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(LinkedImageRecords(dicomdir), static_cast<int>(expected.size()));
    EXPECT_EQ(testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, dicomdir), std::vector<std::string>{});
}
} // namespace filesetjudge
