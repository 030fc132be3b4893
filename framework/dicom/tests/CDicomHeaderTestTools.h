#pragma once

// Helpers of the data set tests: the DCMTK judges started without a shell, fixtures made
// from dump text, and element listings to compare with dcmdump.

#include "core/tests/TestSupport.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace dicomtest
{

inline std::string ToolDir()
{
    std::string dcmdump = LUMORA_TOOL_DCMDUMP;
    return std::filesystem::path(dcmdump).parent_path().string();
}

// dcmtk programs beside dcmdump.
inline std::string Tool(const char* name)
{
    return ToolDir() + "/" + name;
}

// Runs a program; its output (standard output, then standard error) goes to *output. Returns
// the exit status.
inline int RunTool(const std::vector<std::string>& args, std::string* output = nullptr)
{
    const testsupport::ToolResult result = testsupport::RunTool(args);
    if (output != nullptr)
        *output = result.output + result.errors;
    return result.exitCode;
}

// A per-test temporary folder, removed at the end.
class TempDir : public testsupport::TempFolder
{
public:
    TempDir() : testsupport::TempFolder("lumora_dicom") {}
    std::string operator/(const std::string& name) const { return File(name); }
    const std::string& path() const { return Path(); }
};

inline void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

using testsupport::ReadBytes;

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One line per element: depth, tag, VR and length ("u/l" for undefined), as dcmdump
// shows the data set (items as "na", delimiters left out).
inline std::vector<std::string> DcmdumpListing(const std::string& path, bool bDataSetOnly = true)
{
    std::string out;
    RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", path}, &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    bool bInDataSet = !bDataSetOnly;
    while (std::getline(in, line))
    {
        if (line.rfind("# Dicom-Data-Set", 0) == 0)
            bInDataSet = true;
        if (line.rfind("# Dicom-Meta-Information-Header", 0) == 0)
            bInDataSet = !bDataSetOnly;
        size_t indent = line.find_first_not_of(' ');
        if (!bInDataSet || indent == std::string::npos || line.size() < indent + 15 || line[indent] != '(' ||
            line[indent + 5] != ',' || line[indent + 10] != ')')
            continue;
        std::string tag = line.substr(indent + 1, 4) + "," + line.substr(indent + 6, 4);
        std::string vr = line.substr(indent + 12, 2);
        size_t hash = line.rfind('#');
        if (hash == std::string::npos)
            continue;
        size_t b = line.find_first_not_of(' ', hash + 1);
        size_t e = line.find(',', b);
        if (b == std::string::npos || e == std::string::npos)
            continue;
        std::string len = line.substr(b, e - b);
        if (tag == "fffe,e00d" || tag == "fffe,e0dd")
            continue;
        lines.push_back(std::to_string(indent / 2) + " " + tag + " " + vr + " " + len);
    }
    return lines;
}

// The data set as dcmdump reads it, a line per element: depth, tag, VR and the whole value,
// with a sequence or item as the number of what it holds. Delimiters, lengths and the length
// form (defined or undefined) are left out, and a VR dcmdump could not know ("??", an element
// read implicitly inside an unknown sequence) counts as UN.
inline std::vector<std::string> DcmdumpStructure(const std::string& path)
{
    std::string out;
    RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+L", path}, &out);
    std::vector<std::string> lines;
    std::istringstream in(out);
    bool bInDataSet = false;
    for (std::string line; std::getline(in, line);)
    {
        if (line.rfind("# Dicom-", 0) == 0)
            bInDataSet = line.rfind("# Dicom-Data-Set", 0) == 0;
        const size_t indent = line.find_first_not_of(' ');
        if (!bInDataSet || indent == std::string::npos || line.size() < indent + 15 || line[indent] != '(')
            continue;
        const std::string tag = line.substr(indent + 1, 9);
        if (tag == "fffe,e00d" || tag == "fffe,e0dd")
            continue;
        std::string vr = line.substr(indent + 12, 2);
        if (vr == "??")
            vr = "UN";
        const size_t hash = line.rfind('#');
        std::string value =
            line.substr(indent + 15, hash == std::string::npos ? std::string::npos : hash - indent - 15);
        value.erase(value.find_last_not_of(' ') + 1);
        const size_t count = value.find("#=");
        if ((value.rfind("(Sequence with", 0) == 0 || value.rfind("(Item with", 0) == 0) && count != std::string::npos)
            value = value.substr(count, value.find(')', count) - count);
        lines.push_back(std::to_string(indent / 2) + " " + tag + " " + vr + " " + value);
    }
    return lines;
}

inline void ListTag(CDicomTag* lpTag, int depth, std::vector<std::string>& lines)
{
    char tag[16];
    snprintf(tag, sizeof(tag), "%04x,%04x", lpTag->GetGroup(), lpTag->GetElement());
    bool bItem = lpTag->GetGroup() == 0xFFFE && lpTag->GetElement() == 0xE000;
    std::string vr = bItem ? "na" : std::string(static_cast<const char*>(lpTag->GetVR()));
    std::string len = lpTag->GetLongSize() == 0xFFFFFFFF ? "u/l" : std::to_string(lpTag->GetDataSize());
    lines.push_back(std::to_string(depth) + " " + tag + " " + vr + " " + len);
    bool bPixel = lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010;
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
    {
        if (!bPixel)
        {
            ListTag(lpTag->GetSQTag(i), depth + 1, lines);
            continue;
        }
        // dcmdump shows fragments as pixel items.
        lines.push_back(std::to_string(depth + 1) + " fffe,e000 pi " +
                        std::to_string(lpTag->GetSQTag(i)->GetDataSize()));
    }
}

inline std::vector<std::string> OurListing(CDicomHeader& header, bool bDataSetOnly = true)
{
    std::vector<std::string> lines;
    for (unsigned long i = 0; i < header.GetTagCount(); i++)
    {
        CDicomTag* lpTag = header.GetTag(i);
        if (bDataSetOnly && lpTag->GetGroup() == 0x0002)
            continue;
        ListTag(lpTag, 0, lines);
    }
    return lines;
}

// Makes a file from dcmdump text with dump2dcm, then converts it with dcmconv.
inline bool MakeFixture(const TempDir& dir, const std::string& dump, const std::vector<std::string>& convert,
                        const std::string& out)
{
    std::string dumpPath = dir / "fixture.dump";
    std::string basePath = dir / "base.dcm";
    WriteText(dumpPath, dump);
    if (RunTool({Tool("dump2dcm"), "-q", "+te", dumpPath, basePath}) != 0)
        return false;
    std::vector<std::string> args = {Tool("dcmconv"), "-q"};
    args.insert(args.end(), convert.begin(), convert.end());
    args.push_back(basePath);
    args.push_back(out);
    return RunTool(args) == 0;
}

// The error lines dciodvfy (dicom3tools) reports for a file, with the file's name taken out.
inline std::multiset<std::string> DciodvfyErrors(const std::string& path)
{
    std::multiset<std::string> errors;
    for (std::string line : testsupport::VerifierErrorLines(LUMORA_TOOL_DCIODVFY, path))
    {
        for (size_t at = line.find(path); at != std::string::npos; at = line.find(path))
            line.replace(at, path.size(), "<file>");
        errors.insert(line);
    }
    return errors;
}

// Lines of ours that the original lacks.
inline std::vector<std::string> NewErrors(std::multiset<std::string> before, const std::multiset<std::string>& ours)
{
    std::vector<std::string> added;
    for (const std::string& line : ours)
    {
        auto it = before.find(line);
        if (it == before.end())
            added.push_back(line);
        else
            before.erase(it);
    }
    return added;
}

} // namespace dicomtest
