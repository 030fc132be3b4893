#include "file/CDicomFile.h"

#include "core/tests/Corpus.h"
#include "file/DeidentificationProfile.h"

#include "CodecTestTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

extern "C" unsigned char g_uAnonOptions[41];

// An anonymised file is as conformant as its source: dciodvfy reports no error the source
// lacked, for other systems' files and for the shapes whose Type 1 attributes the profile
// would otherwise remove or empty (PET series dates, the dates and equipment of enhanced
// objects, SR and waveform dates) and for an overlay plane.

namespace
{

using codectest::RunTool;
using codectest::TempDir;
using codectest::WriteText;
using dicomtest::DciodvfyErrors;
using dicomtest::NewErrors;

// Anonymises a copy of source with the profile's defaults into out; false when our reader
// refuses the file or the write fails.
// dciodvfy's errors with UID values taken out: the new UIDs are not the old ones, and an error
// a source has (two attributes sharing a UID, a reference not in the evidence) must read the
// same after anonymisation.
std::multiset<std::string> VerifierErrors(const std::string& path)
{
    std::multiset<std::string> errors;
    for (std::string line : DciodvfyErrors(path))
    {
        std::string plain;
        for (size_t at = 0; at < line.size();)
        {
            const size_t end = line.find_first_not_of("0123456789.", at);
            const std::string token = line.substr(at, end == std::string::npos ? std::string::npos : end - at);
            const bool bStartsWord = at == 0 || !std::isalnum(static_cast<unsigned char>(line[at - 1]));
            if (!token.empty() && bStartsWord && token.find('.') != std::string::npos && token.find('.') != 0 &&
                token.find('.', token.find('.') + 1) != std::string::npos)
            {
                plain += "uid";
                at += token.size();
            }
            else
                plain += line[at++];
        }
        errors.insert(plain);
    }
    return errors;
}

// dcmdump's error and warning lines.
std::multiset<std::string> DumpErrors(const std::string& path)
{
    const corpus::Dump dump = corpus::DcmdumpListing(path);
    return {dump.errors.begin(), dump.errors.end()};
}

// Corpus files whose verdict cannot be compared as it stands, and why.
struct Exception
{
    const char* name; // the file's name below test_files/
    const char* reason;
    bool bNoVerifier;         // dciodvfy cannot judge the file: dcmdump alone does
    const char* allowedError; // one verifier error the output may add, or null
};

const Exception kExceptions[] = {
    {"badVR.dcm", "dciodvfy asserts on 32-bit pixel data", true, nullptr},
    {"rtdose.dcm", "dciodvfy asserts on 32-bit pixel data", true, nullptr},
    {"rtdose_1frame.dcm", "dciodvfy asserts on 32-bit pixel data", true, nullptr},
    {"rtdose_expb.dcm", "dciodvfy asserts on 32-bit pixel data", true, nullptr},
    {"rtdose_expb_1frame.dcm", "dciodvfy asserts on 32-bit pixel data", true, nullptr},
    {"rtdose_rle.dcm", "dciodvfy asserts on 32-bit pixel data", true, nullptr},
    {"rtdose_rle_1frame.dcm", "dciodvfy asserts on 32-bit pixel data", true, nullptr},
    {"reportsi.dcm",
     "the report references instance \"0\", which is no UID; its replacement is a real UID that the "
     "evidence sequences do not list",
     false, "Error - Referenced SOP Instance is not listed in CurrentRequestedProcedureEvidenceSequence"},
    {"reportsi_with_empty_number_tags.dcm", "as reportsi.dcm", false,
     "Error - Referenced SOP Instance is not listed in CurrentRequestedProcedureEvidenceSequence"},
};

const Exception* ExceptionFor(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    for (const Exception& e : kExceptions)
        if (name == e.name)
            return &e;
    return nullptr;
}

bool Anonymise(const std::string& source, const std::string& out)
{
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    g_uAnonOptions[39] = 1; // private attributes removed, as the profile says
    deidentification::BeginRun();
    CDicomFile file;
    if (!file.ReadFile(CStringA(source.c_str()), false))
        return false;
    file.Anonymize(0, nullptr, nullptr, false, true);
    return file.WriteFile(CStringA(out.c_str())) == 1;
}

std::string MakeFromDump(const TempDir& dir, const std::string& name, const std::string& dump)
{
    const std::string dumpPath = dir / (name + ".dump");
    const std::string path = dir / (name + ".dcm");
    WriteText(dumpPath, dump);
    std::vector<uint8_t> pixels(16 * 16 * 2, 0);
    codectest::WriteBytes(dir / (name + ".raw"), pixels);
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+E", dumpPath, path}), 0) << name;
    return path;
}

// The patient, study and grey 16-bit image lines every fixture shares.
std::string CommonLines(const TempDir& dir, const std::string& name)
{
    return "(0008,0020) DA [20240131]\n(0008,0030) TM [101010]\n(0008,0050) SH [ACC1]\n"
           "(0008,0090) PN [REF^DOC]\n(0010,0010) PN [DOE^JANE]\n(0010,0020) LO [PID1]\n"
           "(0010,0030) DA [19700101]\n(0010,0040) CS [F]\n"
           "(0020,000d) UI 1.2.826.0.1.3680043.2.1125.91.1\n(0020,000e) UI 1.2.826.0.1.3680043.2.1125.91.2\n"
           "(0020,0010) SH [S1]\n(0020,0011) IS [1]\n(0020,0013) IS [1]\n"
           "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 16\n(0028,0011) US 16\n"
           "(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n(0028,0103) US 0\n"
           "(7fe0,0010) OW =" +
           (dir / (name + ".raw")) + "\n";
}

// A PET image: Series Date and Time are Type 1 in its series module.
std::string MakePet(const TempDir& dir)
{
    return MakeFromDump(
        dir, "pet",
        "(0002,0010) UI =LittleEndianExplicit\n(0008,0008) CS [ORIGINAL\\PRIMARY]\n"
        "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.128\n(0008,0018) UI 1.2.826.0.1.3680043.2.1125.91.3\n"
        "(0008,0021) DA [20240131]\n(0008,0031) TM [101500]\n(0008,0022) DA [20240131]\n(0008,0032) TM [101600]\n"
        "(0008,0060) CS [PT]\n(0008,0070) LO [MAKER]\n(0018,1000) LO [SERIAL77]\n" +
            CommonLines(dir, "pet") +
            "(0028,0051) CS [NONE]\n(0028,1050) DS [100]\n(0028,1051) DS [200]\n(0028,1052) DS [0]\n(0028,1053) DS "
            "[1]\n(0054,1000) CS [STATIC\\IMAGE]\n(0054,1001) CS [BQML]\n(0054,1002) CS [EMISSION]\n"
            "(0054,1102) CS [START]\n(0054,1300) DS [0]\n(0054,1330) US 1\n(0054,0081) US 1\n"
            "(0018,1242) IS [1000]\n");
}

// An enhanced CT: Content Date and Time and the equipment's serial number are Type 1.
std::string MakeEnhanced(const TempDir& dir)
{
    return MakeFromDump(
        dir, "enh",
        "(0002,0010) UI =LittleEndianExplicit\n(0008,0008) CS [ORIGINAL\\PRIMARY\\AXIAL\\NONE]\n"
        "(0008,0016) UI 1.2.840.10008.5.1.4.1.1.2.1\n(0008,0018) UI 1.2.826.0.1.3680043.2.1125.91.5\n"
        "(0008,0023) DA [20240131]\n(0008,0033) TM [101700]\n(0008,002a) DT [20240131101700]\n"
        "(0008,0060) CS [CT]\n(0008,0070) LO [MAKER]\n(0008,1090) LO [MODEL]\n(0018,1000) LO [SERIAL88]\n"
        "(0018,1020) LO [1.0]\n(0020,9161) UI 1.2.826.0.1.3680043.2.1125.91.6\n(0028,0008) IS [1]\n" +
            CommonLines(dir, "enh"));
}

// A secondary capture with an overlay plane: the plane's attributes are Type 1 together.
std::string MakeOverlaid(const TempDir& dir)
{
    WriteText(dir / "ovl.bits", std::string(32, '\x55'));
    return MakeFromDump(dir, "ovl",
                        "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                        "(0008,0018) UI 1.2.826.0.1.3680043.2.1125.91.4\n(0008,0060) CS [OT]\n"
                        "(0008,0064) CS [WSD]\n" +
                            CommonLines(dir, "ovl") +
                            "(6000,0010) US 16\n(6000,0011) US 16\n(6000,0040) CS [G]\n(6000,0050) SS 1\\1\n"
                            "(6000,0100) US 1\n(6000,0102) US 0\n(6000,0022) LO [OVERLAY TEXT]\n"
                            "(6000,3000) OW =" +
                            (dir / "ovl.bits") + "\n");
}

TEST(AnonymizeConformance, AnonymisedFilesAreAsConformantAsTheirSources)
{
    TempDir dir;
    std::vector<std::string> sources = {MakePet(dir), MakeEnhanced(dir), MakeOverlaid(dir)};
    // A file set's directory is not an object to anonymise: it is made anew from the
    // anonymised files.
    for (const std::string& name : corpus::FilesBelow("test_files"))
        if (name.find("DICOMDIR") == std::string::npos)
            sources.push_back(corpus::Path(name));
    size_t anonymised = 0;
    for (size_t i = 0; i < sources.size(); ++i)
    {
        const std::string& source = sources[i];
        SCOPED_TRACE(source);
        const std::string out = dir / ("anon" + std::to_string(i) + ".dcm");
        // A data set without an SOP class (pydicom's fragments of private groups) has no IOD to
        // conform to.
        const corpus::Dump listed = corpus::DcmdumpListing(source);
        if (listed.ok && std::none_of(listed.elements.begin(), listed.elements.end(),
                                      [](const corpus::DumpedElement& e) { return e.path == "(0008,0016)"; }))
            continue;
        if (!Anonymise(source, out))
            continue; // what our reader refuses is judged by the reading table
        ++anonymised;
        // What the peers cannot read at all (a data set in the other VR mode than its syntax
        // says) is judged against our own unchanged save of it, which the round-trip table
        // judges in turn: here only what anonymisation adds counts.
        std::string baseline = source;
        if (!listed.ok)
        {
            baseline = dir / ("plain" + std::to_string(i) + ".dcm");
            CDicomFile plain;
            ASSERT_TRUE(plain.ReadFile(CStringA(source.c_str()), false));
            ASSERT_EQ(plain.WriteFile(CStringA(baseline.c_str())), 1);
        }
        const Exception* lpException = ExceptionFor(source);
        if (lpException == nullptr || !lpException->bNoVerifier)
        {
            // What dciodvfy cannot read (a deflated data set, the source's or the copy that keeps
            // its syntax) is judged by its inflated copy.
            auto verified = [&](const std::string& path, const char* name)
            {
                std::multiset<std::string> errors = VerifierErrors(path);
                if (std::any_of(errors.begin(), errors.end(),
                                [](const std::string& l)
                                { return l.find("Dicom dataset read failed") != std::string::npos; }))
                {
                    const std::string inflated = dir / (name + std::to_string(i) + ".dcm");
                    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMCONV, "-q", "+te", path, inflated}), 0);
                    errors = VerifierErrors(inflated);
                }
                return errors;
            };
            std::vector<std::string> added = NewErrors(verified(baseline, "inflated"), verified(out, "inflatedout"));
            if (lpException != nullptr && lpException->allowedError != nullptr)
                std::erase_if(added, [&](const std::string& l) { return l.rfind(lpException->allowedError, 0) == 0; });
            EXPECT_EQ(added, std::vector<std::string>{});
        }
        EXPECT_EQ(NewErrors(DumpErrors(baseline), DumpErrors(out)), std::vector<std::string>{});
        const corpus::Dump dump = corpus::DcmdumpListing(out);
        for (const corpus::DumpedElement& e : dump.elements)
            if (e.vr == "LO" && e.value.size() > 2 && e.value.front() == '[')
            {
                // Each value of an LO holds at most 64 characters.
                std::string values = e.value.substr(1, e.value.size() - 2);
                for (size_t start = 0, end;; start = end + 1)
                {
                    end = values.find('\\', start);
                    EXPECT_LE((end == std::string::npos ? values.size() : end) - start, 64u) << e.path;
                    if (end == std::string::npos)
                        break;
                }
            }
    }
    EXPECT_GE(anonymised, 50u);
}

} // namespace
