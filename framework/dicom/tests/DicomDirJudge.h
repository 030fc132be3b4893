#pragma once

// Two peers' view of a DICOMDIR's record tree, reached only through the record offsets: DCMTK's
// dcdirdmp and pydicom's FileSet. A saved file set is right when both show the tree the source
// showed them (with the edit made), and neither complains.

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace dicomdir_judge
{

// dcdirdmp's listing of the tree, or "" with a failure when it cannot walk it.
inline std::string DcdirdmpTree(const std::string& path)
{
    const std::vector<std::string> args = {LUMORA_TOOL_DCDIRDMP, path};
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 120);
    testsupport::ExpectJudgeExited(args, result);
    const std::string all = result.output + result.errors;
    if (result.exitCode != 0 || all.find("rror") != std::string::npos || all.find("invalid") != std::string::npos)
    {
        ADD_FAILURE() << "dcdirdmp cannot walk " << path << ":\n" << all;
        return {};
    }
    return all;
}

// pydicom's tree: one line per record, indented by its level, with the record's key.
inline std::string PydicomTree(const std::string& path)
{
    static const char* const script = R"(
import sys
from pydicom import dcmread
from pydicom.fileset import FileSet
keys = {"PATIENT": "PatientName", "STUDY": "StudyInstanceUID", "SERIES": "SeriesInstanceUID"}
def key(record, kind):
    if kind in keys:
        return str(record.get(keys[kind], ""))
    value = record.get("ReferencedFileID", "")
    return value if isinstance(value, str) else "\\".join(value)
def walk(node, depth):
    for child in node.children:
        print("  " * depth + child.record_type + " " + key(child._record, child.record_type))
        walk(child, depth + 1)
walk(FileSet(dcmread(sys.argv[1]))._tree, 0)
)";
    const std::vector<std::string> args = {LUMORA_TOOL_PYTHON3, "-c", script, path};
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 120);
    testsupport::ExpectJudgeExited(args, result);
    if (result.exitCode != 0)
    {
        ADD_FAILURE() << "pydicom cannot walk " << path << ":\n" << result.errors;
        return {};
    }
    return result.output;
}

} // namespace dicomdir_judge
