// Other systems' files read by our file object, every element compared with dcmdump's listing of
// the same file: tag, VR, value and nesting. A file the peers refuse must be refused; a file
// they read must be read; an image they decode must decode, every frame of it. The differences allowed are those named sound below, each with its
// reason; the open faults list what is still wrong, file by file, and is shortened as they are
// mended: any other difference fails.

#include "core/tests/Corpus.h"
#include "core/tests/CorpusClasses.h"
#include "core/tests/TestSupport.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

// The toolkit statics create the file mutex; one object for the whole test program.
CDicom g_clCorpusDicom;

// One element as a listing shows it. The path names it inside its nesting: the tags of the
// sequences and the item numbers above it ("(0040,a730)[1](0040,a040)"); a tag seen twice at the
// same place gets "#2".
struct Element
{
    std::string path;
    std::string vr;
    std::string value;  // dcmdump's text of the value, brackets taken off; "#=n" for sequences and items
    std::string length; // the value's length in bytes, "u/l" when undefined
    std::string bytes;  // ours only: the value's bytes as dcmdump shows those of an unknown VR
};

std::string TagText(unsigned short group, unsigned short element)
{
    char text[16];
    snprintf(text, sizeof text, "(%04x,%04x)", group, element);
    return text;
}

// Where a new element goes below a parent path, counting repeats of a tag at one place.
std::string ChildPath(const std::string& parent, const std::string& tag, std::map<std::string, int>& seen)
{
    const std::string path = parent + tag;
    const int n = ++seen[path];
    return n == 1 ? path : path + "#" + std::to_string(n);
}

// --- dcmdump's listing ---------------------------------------------------------------------------

// dcmdump's listing (every value whole, UIDs as numbers) in the terms of ours: string values
// without their brackets, no value as empty, sequences and pixel sequences as the count of their
// items; a tag seen twice at one place gets "#2".
std::vector<Element> PeerElements(const std::string& path, bool& bRead)
{
    const corpus::Dump dump = corpus::DcmdumpListing(path);
    bRead = dump.ok;
    std::vector<Element> elements;
    std::map<std::string, int> seen;
    for (const corpus::DumpedElement& d : dump.elements)
    {
        Element e;
        const int n = ++seen[d.path];
        e.path = n == 1 ? d.path : d.path + "#" + std::to_string(n);
        // dcmdump's own name for the offsets of directory records.
        e.vr = d.vr == "up" ? "UL" : d.vr;
        e.length = d.length;
        std::string value = d.value;
        const size_t count = value.find("#=");
        if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
            value = value.substr(1, value.size() - 2);
        else if (value == "(no value available)")
            value.clear();
        else if ((d.vr == "SQ" || (d.group == 0x7fe0 && d.element == 0x0010)) && value.front() == '(' &&
                 count != std::string::npos)
            value = value.substr(count, value.find_first_of(") ", count) - count);
        e.value = value;
        elements.push_back(e);
    }
    return elements;
}

// --- our listing ---------------------------------------------------------------------------------

template <typename T> T Load(const unsigned char* p)
{
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}

// The value of an element in dcmdump's words.
std::string ValueText(const CDicomTag* lpTag, const std::string& vr, const unsigned char* p, size_t size)
{
    std::ostringstream text;
    auto numbers = [&](size_t width, auto print)
    {
        for (size_t at = 0; at + width <= size; at += width)
        {
            if (at)
                text << '\\';
            print(p + at);
        }
    };
    char buffer[64];
    if (vr == "US")
        numbers(2, [&](const unsigned char* q) { text << Load<uint16_t>(q); });
    else if (vr == "SS")
        numbers(2, [&](const unsigned char* q) { text << Load<int16_t>(q); });
    else if (vr == "UL")
        numbers(4, [&](const unsigned char* q) { text << Load<uint32_t>(q); });
    else if (vr == "SL")
        numbers(4, [&](const unsigned char* q) { text << Load<int32_t>(q); });
    else if (vr == "UV")
        numbers(8, [&](const unsigned char* q) { text << Load<uint64_t>(q); });
    else if (vr == "SV")
        numbers(8, [&](const unsigned char* q) { text << Load<int64_t>(q); });
    else if (vr == "FL" || vr == "OF")
        numbers(4,
                [&](const unsigned char* q)
                {
                    snprintf(buffer, sizeof buffer, "%.9g", Load<float>(q));
                    text << buffer;
                });
    else if (vr == "FD" || vr == "OD")
        numbers(8,
                [&](const unsigned char* q)
                {
                    snprintf(buffer, sizeof buffer, "%.17g", Load<double>(q));
                    text << buffer;
                });
    else if (vr == "AT")
        numbers(4, [&](const unsigned char* q) { text << TagText(Load<uint16_t>(q), Load<uint16_t>(q + 2)); });
    else if (vr == "OW")
        numbers(2,
                [&](const unsigned char* q)
                {
                    snprintf(buffer, sizeof buffer, "%04x", Load<uint16_t>(q));
                    text << buffer;
                });
    else if (vr == "OL")
        numbers(4,
                [&](const unsigned char* q)
                {
                    snprintf(buffer, sizeof buffer, "%08x", Load<uint32_t>(q));
                    text << buffer;
                });
    else if (vr == "OV")
        numbers(8,
                [&](const unsigned char* q)
                {
                    snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(Load<uint64_t>(q)));
                    text << buffer;
                });
    else if (vr == "OB" || vr == "UN" || vr == "??" || lpTag == nullptr)
        numbers(1,
                [&](const unsigned char* q)
                {
                    snprintf(buffer, sizeof buffer, "%02x", *q);
                    text << buffer;
                });
    else
        text << std::string(reinterpret_cast<const char*>(p), size);
    return text.str();
}

void ListOurs(const CDicomTag* lpTag, const std::string& parent, std::map<std::string, int>& seen,
              std::vector<Element>& out)
{
    Element e;
    const bool bItem = lpTag->IsItem();
    std::string vr = bItem ? "na" : std::string(static_cast<const char*>(lpTag->GetVR()));
    e.path = ChildPath(parent, TagText(lpTag->GetGroup(), lpTag->GetElement()), seen);
    e.vr = vr;
    e.length = lpTag->GetLongSize() == 0xFFFFFFFF ? "u/l" : std::to_string(lpTag->GetDataSize());
    const bool bPixel = lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010;
    const auto* lpPixels = bPixel ? dynamic_cast<const CDicomTag7FE0*>(lpTag) : nullptr;
    if (lpTag->IsSequence() || (bPixel && lpTag->GetSQTagCount() > 0))
        e.value = "#=" + std::to_string(lpTag->GetSQTagCount());
    else if (lpPixels != nullptr && (lpPixels->GetFrameCount() > 0 || !lpPixels->GetBeyondFrames().empty()))
    {
        // The native value as stored: the frames, then the bytes behind them, within the length read.
        std::vector<unsigned char> all;
        for (unsigned long f = 0; f < lpPixels->GetFrameCount(); ++f)
            all.insert(all.end(), lpPixels->GetFrame(f), lpPixels->GetFrame(f) + lpPixels->GetFrameSize(f));
        const std::vector<unsigned char>& beyond = lpPixels->GetBeyondFrames();
        all.insert(all.end(), beyond.begin(), beyond.end());
        all.resize(std::min<uint64_t>(all.size(), lpPixels->GetNativeValueLength()));
        e.value = ValueText(lpTag, vr, all.data(), all.size());
        e.length = std::to_string(all.size());
    }
    else
    {
        const size_t size = lpTag->GetData() ? lpTag->GetDataSize() : 0;
        e.value = ValueText(lpTag, vr, lpTag->GetData(), size);
        if (!lpTag->IsSequence())
            e.bytes = ValueText(nullptr, "UN", lpTag->GetData(), size);
    }
    out.push_back(e);
    // Items and fragments are counted in their sequence's value; the elements of each item follow.
    if (bPixel)
        return;
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); ++i)
    {
        const CDicomTag* lpChild = lpTag->GetSQTag(i);
        const std::string itemPath = e.path + "[" + std::to_string(i) + "]";
        std::map<std::string, int> inside;
        for (unsigned long j = 0; j < lpChild->GetSQTagCount(); ++j)
            ListOurs(lpChild->GetSQTag(j), itemPath, inside, out);
    }
}

std::vector<Element> OurElements(CDicomHeader& header)
{
    std::vector<Element> elements;
    std::map<std::string, int> seen;
    for (unsigned long i = 0; i < header.GetTagCount(); ++i)
        ListOurs(header.CDicomHeader::GetTag(i), "", seen, elements);
    return elements;
}

// The header road reads the data set up to the groups of the pixel module; what lies behind
// them is not its to list.
bool InHeaderRoad(const Element& e)
{
    return std::strtoul(e.path.substr(1, 4).c_str(), nullptr, 16) <= 0x0028;
}

// --- the comparison ------------------------------------------------------------------------------

// One difference between the listings, named by what differs and where ("value (0028,0008)"),
// with both sides in its detail.
struct Difference
{
    std::string key;
    std::string detail;
};

std::string Shorten(const std::string& text)
{
    return text.size() <= 80 ? text : text.substr(0, 60) + "... (" + std::to_string(text.size()) + " characters)";
}

// Text values compare without their padding, as dcmdump prints them.
std::string Unpadded(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

bool NumbersEqual(const std::string& a, const std::string& b, double tolerance)
{
    std::vector<double> x, y;
    for (auto [text, into] : {std::pair{&a, &x}, std::pair{&b, &y}})
    {
        std::istringstream in(*text);
        for (std::string part; std::getline(in, part, '\\');)
            into->push_back(std::strtod(part.c_str(), nullptr));
    }
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!(x[i] == y[i] || std::fabs(x[i] - y[i]) <= tolerance * std::max(std::fabs(x[i]), std::fabs(y[i]))))
            return false;
    return true;
}

bool ValuesEqual(const std::string& vr, const std::string& peer, const std::string& ours)
{
    if (vr == "FL" || vr == "OF")
        return NumbersEqual(peer, ours, 1e-6);
    if (vr == "FD" || vr == "OD")
        return NumbersEqual(peer, ours, 1e-14);
    return Unpadded(peer) == Unpadded(ours);
}

// A VR of the peer's that ours may read otherwise, and why; empty when the two must agree.
std::string SoundVR(const Element& peer, const Element& ours)
{
    if (peer.vr == "??" && ours.vr == "UN")
        return "dcmdump writes ?? for an element of an implicit-VR file that no dictionary knows: UN by name";
    if (peer.vr == "UN" && ours.vr != "SQ")
        return "the file stores a standard element as UN, whose value is the implicit-VR encoding; a reader may take "
               "the dictionary's VR for it";
    return {};
}

std::vector<Difference> Compare(const std::vector<Element>& peer, const std::vector<Element>& ours,
                                const std::string& judge)
{
    std::map<std::string, const Element*> byPath;
    for (const Element& e : ours)
        byPath[e.path] = &e;
    std::set<std::string> matched;
    std::vector<Difference> differences;
    for (const Element& p : peer)
    {
        auto it = byPath.find(p.path);
        if (it == byPath.end())
        {
            differences.push_back({"only " + judge + " " + p.path, p.vr + " [" + Shorten(p.value) + "]"});
            continue;
        }
        matched.insert(p.path);
        const Element& o = *it->second;
        // Where the VRs may differ, the bytes must still be the same.
        const bool bSoundVR = p.vr != o.vr && !SoundVR(p, o).empty();
        if (p.vr != o.vr && !bSoundVR)
            differences.push_back({"vr " + p.path, judge + " " + p.vr + ", ours " + o.vr});
        else if (bSoundVR ? Unpadded(p.value) != Unpadded(o.bytes)
                          : !ValuesEqual(p.vr, p.value, o.value) || p.length != o.length)
            differences.push_back({"value " + p.path, judge + " [" + Shorten(p.value) + "] (" + p.length +
                                                          " bytes), ours [" + Shorten(bSoundVR ? o.bytes : o.value) +
                                                          "] (" + o.length + " bytes)"});
    }
    for (const Element& o : ours)
        if (!matched.count(o.path))
            differences.push_back({"only ours " + o.path, o.vr + " [" + Shorten(o.value) + "]"});
    return differences;
}

// --- what is allowed ----------------------------------------------------------------------------

// Faults known today, each a file and the key of its difference, with what is wrong. Mend the
// fault, then delete its line: the table fails on a line that no longer matches, so that the
// list stays true.
struct OpenFault
{
    const char* file;
    const char* key;
    const char* what;
};

const std::vector<OpenFault>& OpenFaults()
{
    static const std::vector<OpenFault> faults = {};
    return faults;
}

// --- the table -----------------------------------------------------------------------------------

struct FileResult
{
    bool bOursRead = false;
    std::string ourFailure;
    bool bPeerRead = false;
    std::vector<Difference> differences;
};

// A file with an image decodes every frame the peers count; a file whose image they refuse
// gives none (its pixels are not made up).
void JudgeImages(const corpus::FileClass& c, CDicomFile& file, std::vector<Difference>& differences)
{
    if (c.outcome == corpus::Outcome::Image)
    {
        std::string failed;
        for (int f = 0; f < c.frames; ++f)
        {
            const uint32_t frame = static_cast<uint32_t>(f);
            if (file.GetImage(frame) == nullptr || file.GetFrameState(frame) != CDicomFile::FrameDecoded)
                failed += (failed.empty() ? "" : ", ") + std::to_string(f);
        }
        if (!failed.empty())
            differences.push_back({"frames not decoded", "frames " + failed + " of " + std::to_string(c.frames) + " (" +
                                                             c.syntax + ", " + c.photometric + ")"});
    }
    else if (c.outcome == corpus::Outcome::RefuseImage && file.GetImage(0) != nullptr &&
             file.GetFrameState(0) == CDicomFile::FrameDecoded)
        differences.push_back({"image made", "the peers refuse it: " + c.reason});
}

FileResult ReadOne(const corpus::FileClass& c)
{
    FileResult r;
    const std::string path = corpus::Root() + "/" + c.file;
    CDicomFile file;
    r.bOursRead = file.ReadFile(CStringA(path.c_str()), false);
    r.ourFailure = file.GetLastFailure().Describe();
    // Pixels cut short are refused with a reason that names them; the data set before them is
    // listed by the header road.
    CDicomHeader header;
    const CDicomHeader::ReadFailure& failure = file.GetLastFailure();
    const bool bHeaderRoad = !r.bOursRead && c.outcome == corpus::Outcome::RefuseImage && failure.hasElement &&
                             failure.group == 0x7FE0 && failure.element == 0x0010 &&
                             header.ReadHeader(CStringA(path.c_str()), true);
    const bool bListed = r.bOursRead || bHeaderRoad;
    if (bListed != (c.outcome != corpus::Outcome::RefuseFile))
        r.differences.push_back({bListed ? "ours reads it" : "ours refuses it",
                                 std::string("the peers ") + (bListed ? "refuse it: " + c.reason : "read it") +
                                     (bListed ? "" : "; ours says: " + r.ourFailure)});
    if (!bListed)
        return r;
    std::vector<Element> peer = PeerElements(path, r.bPeerRead);
    std::vector<Element> ours = OurElements(bHeaderRoad ? header : file);
    if (bHeaderRoad)
        peer.erase(std::remove_if(peer.begin(), peer.end(), [](const Element& e) { return !InHeaderRoad(e); }),
                   peer.end());
    if (!r.bPeerRead)
    {
        // A file that dcmdump cannot list but pydicom reads: its elements and VRs as pydicom
        // gives them (no values, no meta group, no fragments).
        peer.clear();
        for (const auto& [elementPath, vr] : c.pydicomElements)
            if (Element e{elementPath, vr, "", "", ""}; !bHeaderRoad || InHeaderRoad(e))
                peer.push_back(e);
        std::vector<Element> kept;
        for (const Element& e : ours)
            if (e.path.rfind("(0002,", 0) != 0)
                kept.push_back(e);
        ours.swap(kept);
        for (size_t i = 0; i < peer.size(); ++i)
            for (const Element& o : ours)
                if (o.path == peer[i].path)
                {
                    if (peer[i].vr.find("_or_") != std::string::npos)
                        peer[i].vr = o.vr;
                    peer[i].value = o.value;
                    peer[i].length = o.length;
                }
    }
    const std::vector<Difference> found = Compare(peer, ours, r.bPeerRead ? "dcmdump" : "pydicom");
    r.differences.insert(r.differences.end(), found.begin(), found.end());
    if (r.bOursRead)
        JudgeImages(c, file, r.differences);
    return r;
}

// Runs ReadOne over the classes on every core.
std::vector<FileResult> ReadAll(const std::vector<corpus::FileClass>& classes)
{
    std::vector<FileResult> results(classes.size());
    std::atomic<size_t> next{0};
    // As many workers as the cores this process may run on (CI pins it to a few).
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int allowed = sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 2;
    const unsigned workers = static_cast<unsigned>(std::clamp(allowed, 1, 16));
    std::vector<std::thread> pool;
    for (unsigned w = 0; w < workers; ++w)
        pool.emplace_back(
            [&]
            {
                for (size_t i = next++; i < classes.size(); i = next++)
                    results[i] = ReadOne(classes[i]);
            });
    for (std::thread& t : pool)
        t.join();
    return results;
}

// Every file below one folder of the corpus, and none of the folder below it that the table
// judges apart.
void JudgeFolder(const std::string& folder, const std::string& apart = "")
{
    auto inFolder = [&](const std::string& file)
    { return file.rfind(folder + "/", 0) == 0 && (apart.empty() || file.rfind(apart + "/", 0) != 0); };
    const std::vector<corpus::FileClass> classes =
        corpus::ClassesWhere([&](const corpus::FileClass& c) { return inFolder(c.file); });
    ASSERT_FALSE(classes.empty()) << "no corpus files below " << folder;
    const std::vector<FileResult> results = ReadAll(classes);
    std::set<std::pair<std::string, std::string>> seen;
    for (size_t i = 0; i < classes.size(); ++i)
    {
        const corpus::FileClass& c = classes[i];
        for (const Difference& d : results[i].differences)
        {
            bool bOpen = false;
            for (const OpenFault& f : OpenFaults())
                if (c.file == f.file && d.key == f.key)
                {
                    bOpen = true;
                    seen.insert({f.file, f.key});
                }
            if (!bOpen)
                ADD_FAILURE() << c.file << ": " << d.key << ": " << d.detail;
        }
    }
    for (const OpenFault& f : OpenFaults())
        if (inFolder(f.file) && !seen.count({f.file, f.key}))
            ADD_FAILURE() << "open fault no longer seen (delete its line): " << f.file << ": " << f.key;
}

} // namespace

TEST(CorpusReading, TestFilesListAsDcmdumpAndDecodeAsThePeersSay)
{
    JudgeFolder("test_files", "test_files/dicomdirtests");
}

TEST(CorpusFileSetReading, FilesListAsDcmdumpAndDecodeAsThePeersSay)
{
    JudgeFolder("test_files/dicomdirtests");
}

TEST(CorpusCharsetReading, FilesListAsDcmdumpAndDecodeAsThePeersSay)
{
    JudgeFolder("charset_files");
}
