#pragma once

// Other systems' files as the suite's corpus: Debian's python3-pydicom ships real DICOM files
// written by many systems and toolkits (pydicom/data/test_files and charset_files: every codec,
// big endian, deflated, SR, RT, SEG, US palettes, waveforms, character sets, damaged files).
// Tests run one road over every file and let a peer (dcmdump, dcm2pnm, gdcmconv, dciodvfy,
// dcdirdmp) judge the result. A corpus that cannot be found fails the calling test: a machine
// without the package must show it, never skip.

#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace corpus
{

// Where the package puts its data; LUMORA_CORPUS_DIR overrides it (a folder holding
// test_files/ and charset_files/).
inline std::string Root()
{
    if (const char* over = std::getenv("LUMORA_CORPUS_DIR"); over && *over)
        return over;
    return "/usr/lib/python3/dist-packages/pydicom/data";
}

// The full path of one corpus file, given below the root ("test_files/CT_small.dcm"); fails
// the calling test when the file is not there.
inline std::string Path(const std::string& relative)
{
    std::string path = Root() + "/" + relative;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
    {
        ADD_FAILURE() << "corpus file missing: " << path << " (install python3-pydicom)";
        return {};
    }
    return path;
}

// Every DICOM file of the corpus below the root's test_files/ and charset_files/ (DICOMDIR file
// sets included, their referenced files too), as paths relative to the root, sorted. What is not
// DICOM (the package's JSON, dumps, READMEs and the gzip) is left out by name. Fails the calling
// test when the corpus is missing or holds fewer files than the package ships.
inline std::vector<std::string> Files()
{
    std::vector<std::string> files;
    const std::string root = Root();
    for (const char* folder : {"test_files", "charset_files"})
    {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(root + "/" + folder, error), end;
        for (; !error && it != end; it.increment(error))
        {
            if (!it->is_regular_file(error))
                continue;
            const std::string name = it->path().filename().string();
            const std::string ext = it->path().extension().string();
            if (ext == ".json" || ext == ".txt" || ext == ".dump" || ext == ".gz" || ext == ".py" || ext == ".pyc")
                continue;
            files.push_back(std::filesystem::relative(it->path(), root, error).string());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.size() < 150)
        ADD_FAILURE() << "corpus below " << root << " holds " << files.size()
                      << " files; expected the python3-pydicom data (install python3-pydicom)";
    return files;
}

// The files of one folder of the corpus ("test_files", "charset_files"), as Files() gives them.
inline std::vector<std::string> FilesBelow(const std::string& folder)
{
    std::vector<std::string> all = Files(), below;
    for (const std::string& f : all)
        if (f.rfind(folder + "/", 0) == 0)
            below.push_back(f);
    return below;
}

// One element as dcmdump lists it. The path names the element and the items above it:
// "(0008,1140)[0](0008,1150)" is (0008,1150) in the first item of (0008,1140). The value is
// dcmdump's text as printed: "[text]" for strings (brackets kept, so an empty string and no
// value stay apart), numbers and hex words as printed, "(no value available)", or the
// sequence/item notes. Item and delimitation lines are not listed as elements.
struct DumpedElement
{
    std::string path;
    uint16_t group = 0;
    uint16_t element = 0;
    std::string vr;
    std::string value;
    std::string length; // as printed: a number or "u/l"
    int vm = 0;
    std::string name;
    bool meta = false; // in the file meta information group
};

struct Dump
{
    bool ok = false;           // dcmdump listed the whole file (a damaged file lists what it could)
    std::string dataSetSyntax; // the "# Used TransferSyntax:" line of the data set
    std::vector<DumpedElement> elements;
    std::vector<std::string> errors; // "E:" and "W:" lines it printed
};

// One line of dcmdump's listing taken apart: "  (gggg,eeee) VR value   # length, vm Name".
// Values are bytes as the file holds them (any character set), so this is read by hand.
struct ListedLine
{
    size_t indent = 0;
    uint16_t group = 0, element = 0;
    std::string vr, value, length, name;
    int vm = 0;
};

inline bool ParseListedLine(const std::string& line, ListedLine& m)
{
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos || line.size() < at + 15 || line[at] != '(' || line[at + 5] != ',' ||
        line[at + 10] != ')' || line[at + 11] != ' ' || line[at + 14] != ' ')
        return false;
    auto hex = [&](size_t from, uint16_t& v)
    {
        v = 0;
        for (size_t i = from; i < from + 4; ++i)
        {
            const char c = line[i];
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0)
                return false;
            v = static_cast<uint16_t>(v << 4 | d);
        }
        return true;
    };
    if (!hex(at + 1, m.group) || !hex(at + 6, m.element))
        return false;
    m.indent = at;
    m.vr = line.substr(at + 12, 2);
    // The note at the end: "# <length>, <vm> <name>"; the last '#' that starts one.
    for (size_t hash = line.rfind('#'); hash != std::string::npos && hash > at + 14;
         hash = hash == 0 ? std::string::npos : line.rfind('#', hash - 1))
    {
        // "#%4u,%2u name": the numbers are right-aligned, so spaces may follow '#' and ','.
        const size_t p = line.find_first_not_of(' ', hash + 1);
        const size_t comma = p == std::string::npos ? std::string::npos : line.find(',', p);
        if (comma == std::string::npos)
            continue;
        const std::string length = line.substr(p, comma - p);
        if (length.empty() || (length != "u/l" && length.find_first_not_of("0123456789") != std::string::npos))
            continue;
        const size_t vmAt = line.find_first_not_of(' ', comma + 1);
        const size_t space = vmAt == std::string::npos ? std::string::npos : line.find(' ', vmAt);
        if (space == std::string::npos)
            continue;
        const std::string vm = line.substr(vmAt, space - vmAt);
        if (vm.empty() || vm.find_first_not_of("0123456789") != std::string::npos)
            continue;
        m.length = length;
        m.vm = std::atoi(vm.c_str());
        m.name = line.substr(space + 1);
        size_t end = hash;
        while (end > at + 15 && line[end - 1] == ' ')
            --end;
        m.value = line.substr(at + 15, end - (at + 15));
        return true;
    }
    return false;
}

// The file as dcmdump lists it, every value whole (+L) and UIDs as numbers (-Un); further
// options (e.g. "+U8" to convert texts to UTF-8) are added before the file's name.
inline Dump DcmdumpListing(const std::string& file, const std::vector<std::string>& options = {})
{
    Dump dump;
    std::vector<std::string> args = {LUMORA_TOOL_DCMDUMP, "+L", "-Un"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 120);
    std::istringstream err(result.errors);
    for (std::string line; std::getline(err, line);)
        if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0)
            dump.errors.push_back(line);
    if (!result.Exited())
        return dump;

    // Item counters per nesting level, and the path of the element opened at each level.
    std::vector<std::string> openPath;
    std::vector<int> itemCount;
    bool inMeta = false;
    std::istringstream out(result.output);
    std::string pending; // a value with line breaks runs over several lines of the listing
    for (std::string line; std::getline(out, line);)
    {
        if (!pending.empty())
        {
            line = pending + "\n" + line;
            pending.clear();
        }
        if (line.rfind("# Dicom-Meta-Information-Header", 0) == 0)
            inMeta = true;
        else if (line.rfind("# Dicom-Data-Set", 0) == 0)
            inMeta = false;
        if (line.rfind("# Used TransferSyntax: ", 0) == 0 && !inMeta)
            dump.dataSetSyntax = line.substr(23);
        ListedLine m;
        if (!ParseListedLine(line, m))
        {
            const size_t first = line.find_first_not_of(' ');
            if (first != std::string::npos && line[first] == '(' && line.size() < (1u << 20))
                pending = line;
            continue;
        }
        const size_t depth = m.indent / 2;
        const uint16_t group = m.group;
        const uint16_t element = m.element;
        if (group == 0xfffe)
        {
            // Items are indented one step past their sequence, elements two.
            const size_t level = depth >= 1 ? (depth - 1) / 2 : 0;
            if (element == 0xe000 && depth % 2 == 1 && level < itemCount.size())
            {
                ++itemCount[level];
                openPath.resize(level + 1);
                itemCount.resize(level + 1);
            }
            continue;
        }
        const size_t level = depth / 2;
        std::string prefix;
        if (level > 0 && level <= openPath.size())
            prefix = openPath[level - 1] + "[" + std::to_string(itemCount[level - 1] - 1) + "]";
        char tagText[16];
        std::snprintf(tagText, sizeof tagText, "(%04x,%04x)", group, element);
        DumpedElement e;
        e.path = prefix + tagText;
        e.group = group;
        e.element = element;
        e.vr = m.vr;
        e.value = m.value;
        e.length = m.length;
        e.vm = m.vm;
        e.name = m.name;
        e.meta = inMeta;
        if (e.vr == "SQ")
        {
            openPath.resize(level);
            itemCount.resize(level);
            openPath.push_back(e.path);
            itemCount.push_back(0);
        }
        dump.elements.push_back(std::move(e));
    }
    dump.ok = result.exitCode == 0;
    return dump;
}

// One picture dcm2pnm wrote: grey (channels 1) or RGB (channels 3), samples row by row.
struct Picture
{
    int width = 0;
    int height = 0;
    int channels = 0;
    int maxval = 0;
    std::vector<uint16_t> samples;
};

// Reads a PGM or PPM file (binary P5/P6 or ASCII P2/P3, 8 or 16 bits); an empty picture when
// it is not one.
inline Picture ReadPnm(const std::string& path)
{
    Picture picture;
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(path);
    size_t at = 0;
    auto token = [&]()
    {
        std::string t;
        while (at < bytes.size())
        {
            if (bytes[at] == '#')
                while (at < bytes.size() && bytes[at] != '\n')
                    ++at;
            else if (std::isspace(bytes[at]))
                ++at;
            else
                break;
        }
        while (at < bytes.size() && !std::isspace(bytes[at]))
            t += static_cast<char>(bytes[at++]);
        return t;
    };
    const std::string magic = token();
    if (magic != "P2" && magic != "P3" && magic != "P5" && magic != "P6")
        return picture;
    const int channels = (magic == "P3" || magic == "P6") ? 3 : 1;
    const int width = std::atoi(token().c_str()), height = std::atoi(token().c_str());
    const int maxval = std::atoi(token().c_str());
    if (width <= 0 || height <= 0 || maxval <= 0 || maxval > 65535)
        return picture;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height) * channels;
    std::vector<uint16_t> samples;
    samples.reserve(count);
    if (magic == "P5" || magic == "P6")
    {
        ++at; // the single white space after the header
        const size_t size = maxval > 255 ? 2 : 1;
        if (bytes.size() < at + count * size)
            return picture;
        for (size_t i = 0; i < count; ++i)
            samples.push_back(size == 2 ? static_cast<uint16_t>(bytes[at + 2 * i] << 8 | bytes[at + 2 * i + 1])
                                        : bytes[at + i]);
    }
    else
    {
        for (size_t i = 0; i < count; ++i)
        {
            const std::string t = token();
            if (t.empty())
                return picture;
            samples.push_back(static_cast<uint16_t>(std::atoi(t.c_str())));
        }
    }
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.maxval = maxval;
    picture.samples = std::move(samples);
    return picture;
}

// Every frame of the file as dcm2pnm renders it to 8 bits with the given window options
// ({"+Wi", "1"} for the file's first window, {"+Wm"} for min-max, {"+Wl", "1"} for the first
// VOI LUT, none for dcm2pnm's default), in frame order. The pictures are written into folder.
// Fails the calling test when dcm2pnm does not run to its end; an empty list when it refused.
inline std::vector<Picture> Dcm2pnmFrames(const std::string& file, const std::string& folder,
                                          const std::vector<std::string>& options = {})
{
    std::vector<Picture> frames;
    const std::string base = folder + "/dcm2pnm-frame";
    std::vector<std::string> args = {LUMORA_TOOL_DCM2PNM, "+Fa", "+op"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    args.push_back(base);
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 300);
    if (!result.Exited() || result.exitCode != 0)
        return frames;
    for (int n = 0;; ++n)
    {
        std::error_code error;
        std::string path = base + "." + std::to_string(n) + ".pgm";
        if (!std::filesystem::exists(path, error))
            path = base + "." + std::to_string(n) + ".ppm";
        if (!std::filesystem::exists(path, error))
            break;
        frames.push_back(ReadPnm(path));
        std::filesystem::remove(path, error);
    }
    return frames;
}

// How two pictures differ: the largest sample difference and how many samples differ by more
// than tolerance; sizes that differ give mismatch.
struct PictureDifference
{
    bool sizeMismatch = false;
    int largest = 0;
    size_t beyond = 0;
};

inline PictureDifference ComparePictures(const Picture& a, const Picture& b, int tolerance = 1)
{
    PictureDifference d;
    if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.samples.size() != b.samples.size())
    {
        d.sizeMismatch = true;
        return d;
    }
    for (size_t i = 0; i < a.samples.size(); ++i)
    {
        const int diff = std::abs(static_cast<int>(a.samples[i]) - static_cast<int>(b.samples[i]));
        d.largest = std::max(d.largest, diff);
        if (diff > tolerance)
            ++d.beyond;
    }
    return d;
}

} // namespace corpus
