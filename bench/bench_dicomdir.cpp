// Building a patient, study and series tree from a folder of 1,000 small files.

#include "file/CDicomDir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

// Writes 1,000 minimal DICOM files byte by byte and times CDicomDir on them, first building the
// tree and then writing a DICOMDIR from it. Element appends one data element to a byte vector, and
// Folder joins such elements into files in its constructor and deletes them in its destructor.
// Each benchmark therefore keeps its Folder outside the loop, so that making and removing the
// files is not timed.
void Element(std::vector<unsigned char>& out, unsigned short g, unsigned short e, const char* vr, std::string value)
{
    // DICOM values have an even length: UI is padded with a null, text with a space, so
    // "1.2.3.4.5" takes 10 bytes. This must come before the length is written, since the length
    // counts the padding.
    if (value.size() & 1)
        value.push_back(std::string(vr) == "UI" ? '\0' : ' ');
    out.push_back(static_cast<unsigned char>(g));
    out.push_back(static_cast<unsigned char>(g >> 8));
    out.push_back(static_cast<unsigned char>(e));
    out.push_back(static_cast<unsigned char>(e >> 8));
    out.push_back(static_cast<unsigned char>(vr[0]));
    out.push_back(static_cast<unsigned char>(vr[1]));
    // The short form with a 16-bit length, little-endian like the tag. It fits the VRs used here;
    // VRs such as OB or SQ need two reserved bytes and a 32-bit length.
    out.push_back(static_cast<unsigned char>(value.size()));
    out.push_back(static_cast<unsigned char>(value.size() >> 8));
    out.insert(out.end(), value.begin(), value.end());
}

// A folder of small explicit-VR files: 4 patients, 10 series each of 25 images.
class Folder
{
public:
    Folder()
    {
        char tmpl[] = "/tmp/lumora_bench_dicomdir_XXXXXX";
        m_path = mkdtemp(tmpl);
        for (int i = 0; i < 1000; i++)
        {
            std::vector<unsigned char> bytes(128, 0);
            bytes.insert(bytes.end(), {'D', 'I', 'C', 'M'});
            Element(bytes, 0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
            // Image 260 falls in series 260 / 25 = 10 and patient 260 / 250 = 1. As 250 is a
            // multiple of 25, no series is split between two patients.
            std::string series = std::to_string(i / 25);
            Element(bytes, 0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
            Element(bytes, 0x0008, 0x0018, "UI", "1.2.3.4." + std::to_string(i));
            Element(bytes, 0x0008, 0x0060, "CS", "OT");
            Element(bytes, 0x0010, 0x0010, "PN", "Patient^" + std::to_string(i / 250));
            Element(bytes, 0x0010, 0x0020, "LO", std::to_string(i / 250));
            Element(bytes, 0x0020, 0x000D, "UI", "1.2.3.5." + std::to_string(i / 250));
            Element(bytes, 0x0020, 0x000E, "UI", "1.2.3.6." + series);
            Element(bytes, 0x0020, 0x0011, "IS", series);
            // Counts down while the file numbers count up: IM0 is instance 999 and IM999 is
            // instance 0.
            Element(bytes, 0x0020, 0x0013, "IS", std::to_string(999 - i));
            std::ofstream(m_path + "/IM" + std::to_string(i), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    ~Folder()
    {
        std::error_code ec;
        // The overload with an error code does not throw on a file system error, which would end
        // the program if it left a destructor.
        std::filesystem::remove_all(m_path, ec);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

void BM_CreateFromPath(benchmark::State& state)
{
    Folder folder;
    for (auto _ : state)
    {
        CDicomDir tree;
        tree.CreateFromPath(folder.Path().c_str(), true, "", false);
        benchmark::DoNotOptimize(tree.GetPatientCount());
    }
}
BENCHMARK(BM_CreateFromPath)->Unit(benchmark::kMillisecond);

void BM_WriteDicomdir(benchmark::State& state)
{
    Folder folder;
    CDicomDir tree;
    // Built once before the loop, so only the writing is timed. The folder is declared first and
    // so outlives the tree.
    tree.CreateFromPath(folder.Path().c_str(), true, "", false);
    for (auto _ : state)
        benchmark::DoNotOptimize(CDicomDir::CreateDICOMDIRFile(&tree, true));
}
BENCHMARK(BM_WriteDicomdir)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
