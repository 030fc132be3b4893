#pragma once

// The data sets the benchmarks read and write: a small CT-like one, and the header a CT
// scanner writes (about 230 elements), made by DCMTK's dump2dcm from a dump.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include "core/tests/TestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench
{

// The folder of a benchmark's files: LUMORA_BENCH_DATA when set (kept), else a temporary
// folder made from the mkdtemp pattern on the first call and removed at exit. The name is
// never destroyed, so the exit handler, which runs after static destructors registered
// later, still reads it.
inline const std::string& DataFolder(const char* pattern = "/tmp/bench_XXXXXX")
{
    static const std::string& folder = *new std::string(
        [pattern]
        {
            const char* env = getenv("LUMORA_BENCH_DATA");
            if (env != nullptr && *env != 0)
            {
                std::filesystem::create_directories(env);
                return std::string(env);
            }
            std::string name = pattern;
            std::string made = mkdtemp(name.data());
            atexit([] { std::filesystem::remove_all(DataFolder()); });
            return made;
        }());
    return folder;
}

inline void AddText(CDicomHeader& h, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag t(g, e, text);
    h.AddTag(&t);
}

inline void AddUS(CDicomHeader& h, unsigned short e, uint16_t v)
{
    CDicomTag t(0x0028, e, 2, reinterpret_cast<unsigned char*>(&v));
    t.SetVR(CStringA("US"));
    h.AddTag(&t);
}

// nFrames frames of rows x columns 16-bit pixels, frame i filled with the byte i.
inline void AddFrames(CDicomHeader& h, uint16_t rows, uint16_t columns, unsigned int nFrames)
{
    CDicomTag7FE0 pixel(0x7FE0, 0x0010);
    pixel.SetVR(CStringA("OW"));
    unsigned int nFrame = 2u * rows * columns;
    for (unsigned int i = 0; i < nFrames; i++)
    {
        unsigned char* p = static_cast<unsigned char*>(malloc(nFrame));
        memset(p, static_cast<int>(i), nFrame);
        pixel.AddFrame(p, nFrame);
    }
    h.AddTag(&pixel);
}

// A CT-like data set of nFrames frames of rows x columns 16-bit pixels.
inline void Build(CDicomHeader& h, uint16_t rows, uint16_t columns, unsigned int nFrames)
{
    h.m_bHasGroupLength = false;
    AddText(h, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
    AddText(h, 0x0008, 0x0018, "1.2.3.4.5.6.7.8.9");
    AddText(h, 0x0008, 0x0020, "20240101");
    AddText(h, 0x0008, 0x0060, "OT");
    AddText(h, 0x0010, 0x0010, "Bench^Patient");
    AddText(h, 0x0010, 0x0020, "BENCH0001");
    AddText(h, 0x0020, 0x000D, "1.2.3.4.5");
    AddText(h, 0x0020, 0x000E, "1.2.3.4.5.6");
    AddText(h, 0x0020, 0x0013, "1");
    AddUS(h, 0x0002, 1);
    AddText(h, 0x0028, 0x0004, "MONOCHROME2");
    AddText(h, 0x0028, 0x0008, std::to_string(nFrames).c_str());
    AddUS(h, 0x0010, rows);
    AddUS(h, 0x0011, columns);
    AddUS(h, 0x0100, 16);
    AddUS(h, 0x0101, 12);
    AddUS(h, 0x0102, 11);
    AddUS(h, 0x0103, 0);
    AddFrames(h, rows, columns, nFrames);
    h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1"));
}

// The header of one slice of an axial CT series as a scanner writes it: patient, study,
// series, equipment, frame of reference, the CT image module with its acquisition and
// reconstruction values, code and reference sequences, window values and private groups of
// the scanner's maker (about 230 elements with the file meta group). Instance, position and
// UID are set per slice by CtSlice; Pixel Data is added by the caller.
inline const char* CtHeaderDump()
{
    return R"dump(
(0002,0013) SH [BENCH_CT_3.2]
(0008,0005) CS [ISO_IR 100]
(0008,0008) CS [ORIGINAL\PRIMARY\AXIAL]
(0008,0012) DA [20240312]
(0008,0013) TM [101532.118000]
(0008,0016) UI =CTImageStorage
(0008,0018) UI [1.2.826.0.1.3680043.2.1125.77.1.1]
(0008,0020) DA [20240312]
(0008,0021) DA [20240312]
(0008,0022) DA [20240312]
(0008,0023) DA [20240312]
(0008,0030) TM [100902.000000]
(0008,0031) TM [101211.430000]
(0008,0032) TM [101318.902000]
(0008,0033) TM [101318.902000]
(0008,0050) SH [A20240312081]
(0008,0060) CS [CT]
(0008,0070) LO [Bench Medical Systems]
(0008,0080) LO [General Hospital of Benchville]
(0008,0081) ST [1 Hospital Road\Benchville]
(0008,0090) PN [Referrer^Robert^^Dr]
(0008,0201) SH [+0100]
(0008,1010) SH [CT01]
(0008,1030) LO [CT THORAX ABDOMEN WITH CONTRAST]
(0008,1032) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=3)
(0008,0100) SH [ZZ0301]
(0008,0102) SH [99LOCAL]
(0008,0104) LO [CT Thorax Abdomen with contrast]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0008,103e) LO [Thorax Abdomen 1.0 B30f]
(0008,1040) LO [Radiology]
(0008,1050) PN [Performer^Paula]
(0008,1070) PN [Operator^Otto]
(0008,1090) LO [Bench CT 128]
(0008,1140) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=2)
(0008,1150) UI =CTImageStorage
(0008,1155) UI [1.2.826.0.1.3680043.2.1125.77.9.1]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0008,2112) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=3)
(0008,1150) UI [1.2.840.10008.5.1.4.1.1.66]
(0008,1155) UI [1.2.826.0.1.3680043.2.1125.77.8.1]
(0040,a170) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=3)
(0008,0100) SH [121322]
(0008,0102) SH [DCM]
(0008,0104) LO [Source image for image processing operation]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0008,3010) UI [1.2.826.0.1.3680043.2.1125.77.7.1]
(0009,0010) LO [BENCH CT HEADER]
(0009,1001) LO [CT_SCAN_3.2.118]
(0009,1002) SH [SOMATOM_X]
(0009,1003) DS [0.5]
(0009,1004) SL 1
(0009,1005) UL 40960
(0009,1006) FD 1.25
(0009,1007) LO [AXIAL]
(0009,1008) OB 00\01\02\03\04\05\06\07
(0009,1009) LO [TUBE 2 HISTORY]
(0009,100a) SS 7
(0010,0010) PN [Bench^Patient^^^]
(0010,0020) LO [BENCH0001]
(0010,0021) LO [BENCH HOSPITAL]
(0010,0030) DA [19620704]
(0010,0040) CS [F]
(0010,1010) AS [061Y]
(0010,1020) DS [1.68]
(0010,1030) DS [64]
(0010,21b0) LT [Follow-up after therapy, no allergies known]
(0018,0010) LO [IOMEPROL 350]
(0018,0015) CS [CHEST]
(0018,0022) CS [HELICAL_CT]
(0018,0050) DS [1.0]
(0018,0060) DS [120]
(0018,0088) DS [0.8]
(0018,0090) DS [500]
(0018,1000) LO [72814]
(0018,1020) LO [VB20A\BENCHCT 3.2]
(0018,1030) LO [ThoraxAbdomen_Routine]
(0018,1040) LO [IV 80 ml 3 ml/s]
(0018,1041) DS [80]
(0018,1044) DS [80]
(0018,1046) DS [3]
(0018,1047) DS [26.7]
(0018,1049) DS [350]
(0018,1100) DS [380]
(0018,1110) DS [1085.6]
(0018,1111) DS [595]
(0018,1120) DS [0]
(0018,1130) DS [158]
(0018,1140) CS [CW]
(0018,1150) IS [500]
(0018,1151) IS [214]
(0018,1152) IS [107]
(0018,1160) SH [FLAT]
(0018,1170) IS [26]
(0018,1190) DS [1.2]
(0018,1210) SH [B30f\MEDIUM]
(0018,5100) CS [HFS]
(0018,9305) FD 0.5
(0018,9306) FD 0.6
(0018,9307) FD 38.4
(0018,9309) FD 76.8
(0018,9310) FD 38.4
(0018,9311) FD 1.0
(0018,9313) FD 0\-158\-412.3
(0018,9318) FD 0.5\-160.2\-412.3
(0018,9323) CS [DOSE_MODULATION]
(0018,9324) FD 31.5
(0018,9345) FD 8.43
(0018,9346) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=3)
(0008,0100) SH [113691]
(0008,0102) SH [DCM]
(0008,0104) LO [IEC Body Dosimetry Phantom]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0019,0010) LO [BENCH CT RECON]
(0019,1001) DS [0.7]
(0019,1002) DS [0.7]
(0019,1003) LO [B30f]
(0019,1004) LO [SAFIRE 3]
(0019,1005) SL 3
(0019,1006) FD 512
(0019,1007) FD -189.6\-349.6
(0019,1008) LO [RECON_A]
(0019,1009) US 2
(0019,100a) DS [1.2]
(0019,100b) LO [STANDARD]
(0019,100c) SS -1024
(0019,100d) UL 1
(0019,100e) OB 0a\0b\0c\0d
(0019,100f) LO [FAST]
(0020,000d) UI [1.2.826.0.1.3680043.2.1125.77.2]
(0020,000e) UI [1.2.826.0.1.3680043.2.1125.77.3]
(0020,0010) SH [4711]
(0020,0011) IS [3]
(0020,0012) IS [1]
(0020,0013) IS [1]
(0020,0020) CS [L\P]
(0020,0032) DS [-189.6\-349.6\-100]
(0020,0037) DS [1\0\0\0\1\0]
(0020,0052) UI [1.2.826.0.1.3680043.2.1125.77.4]
(0020,1040) LO [SN]
(0020,1041) DS [-100]
(0020,4000) LT [Thorax abdomen with contrast, portal venous phase]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 512
(0028,0011) US 512
(0028,0030) DS [0.742188\0.742188]
(0028,0100) US 16
(0028,0101) US 12
(0028,0102) US 11
(0028,0103) US 0
(0028,1050) DS [40\-600]
(0028,1051) DS [400\1500]
(0028,1052) DS [-1024]
(0028,1053) DS [1]
(0028,1054) LO [HU]
(0028,1055) LO [ABDOMEN\LUNG]
(0028,2110) CS [00]
(0029,0010) LO [BENCH CT IMAGE]
(0029,1001) LO [IMAGE NUM 4]
(0029,1002) LO [V1.0]
(0029,1003) OB 01\00\00\00
(0029,1004) CS [YES]
(0029,1005) DS [12.5]
(0029,1006) IS [1]
(0029,1007) UN 30\31\32\33
(0029,1008) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=4)
(0029,0010) LO [BENCH CT IMAGE]
(0029,1010) LO [Dose report]
(0029,1011) DS [412.7]
(0029,1012) LO [mGy*cm]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0032,1032) PN [Requester^Rita]
(0032,1060) LO [CT Thorax Abdomen]
(0032,1070) LO [IOMEPROL]
(0040,0244) DA [20240312]
(0040,0245) TM [100902.000000]
(0040,0253) SH [PPS4711]
(0040,0254) LO [CT Thorax Abdomen with contrast]
(0040,0275) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=4)
(0040,0007) LO [CT Thorax Abdomen]
(0040,0008) SQ (Sequence with undefined length #=1)
(fffe,e000) na (Item with undefined length #=3)
(0008,0100) SH [ZZ0301]
(0008,0102) SH [99LOCAL]
(0008,0104) LO [CT Thorax Abdomen]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0040,0009) SH [SPS4711]
(0040,1001) SH [RP4711]
(fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0043,0010) LO [BENCH CT SCANNER]
(0043,1001) SS 0
(0043,1002) SS 1
(0043,1003) SS 2
(0043,1004) SS 3
(0043,1005) SS 4
(0043,1006) SS 5
(0043,1007) US 6
(0043,1008) US 7
(0043,1009) US 8
(0043,100a) SL 9
(0043,100b) DS [0.5]
(0043,100c) DS [1.5]
(0043,100d) DS [2.5]
(0043,100e) SH [DETECTOR_A]
(0043,100f) SH [DETECTOR_B]
(0043,1010) US 10
(0043,1011) US 11
(0043,1012) SS 2\2\2
(0043,1013) SS 0\0\0\0\0
(0043,1014) SS 1\1\1
(0043,1015) SS 0
(0043,1016) SS 4
(0043,1017) SS 5
(0043,1018) DS [3.1]
(0043,1019) SS 4
(0043,101a) SL 1
(0043,101b) SS 0\0\0\0\0\0\0\0
(0043,101c) SS 0
(0043,101d) SS 0
(0043,101e) DS [0.6]
(0043,101f) SL 800
(0043,1020) DS [0.625]
(0043,1031) DS [-1.5\-0.5]
(0043,1064) CS [STANDARD]
(0045,0010) LO [BENCH CT DOSE]
(0045,1001) LO [SMART mA]
(0045,1002) FL 0.5
(0045,1003) SS 120
(0045,1004) CS [A]
(0045,1005) FL 1.0
(0045,1006) CS [OUT]
(0045,1007) CS [IN]
(0045,1008) CS [ON]
(0045,1009) SS 0
(0088,0140) UI [1.2.826.0.1.3680043.2.1125.77.6]
)dump";
}

// A CT header file made once from the dump by dump2dcm; false when the tool is missing or fails.
inline bool MakeCtHeaderFile(const std::string& path)
{
    const std::string dump = path + ".dump";
    {
        std::ofstream out(dump);
        out << CtHeaderDump();
        if (!out)
            return false;
    }
    const testsupport::ToolResult result =
        testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "-q", "+te", "-g", "-e", dump, path});
    std::remove(dump.c_str());
    return result.exitCode == 0 && std::filesystem::exists(path);
}

// The CT header of slice nIndex (0-based) of a series of nSlices slices 0.8 mm apart, as
// DCMTK's dump2dcm writes it from CtHeaderDump, with its own SOP Instance UID, Instance
// Number, Image Position and Slice Location, without Pixel Data; false when the header could
// not be made. The header file is made on the first call.
inline bool CtHeader(CDicomHeader& h, int nIndex, int nInstance)
{
    static const std::string path = []
    {
        const std::string file = DataFolder() + "/ct_header.dcm";
        if (!MakeCtHeaderFile(file))
            fprintf(stderr, "dump2dcm did not make the CT header (%s)\n", LUMORA_TOOL_DUMP2DCM);
        return file;
    }();
    if (!h.ReadFile(CStringA(path.c_str()), true))
        return false;
    const double z = -100.0 - 0.8 * nIndex;
    char position[64], location[32];
    snprintf(position, sizeof position, "-189.6\\-349.6\\%.1f", z);
    snprintf(location, sizeof location, "%.1f", z);
    AddText(h, 0x0008, 0x0018, ("1.2.826.0.1.3680043.2.1125.77.1." + std::to_string(nIndex + 1)).c_str());
    AddText(h, 0x0020, 0x0013, std::to_string(nInstance).c_str());
    AddText(h, 0x0020, 0x0032, position);
    AddText(h, 0x0020, 0x1041, location);
    return true;
}

// A CT slice as CtHeader gives it with nFrames frames of 512 x 512 16-bit pixels (frame i
// filled with the byte i); false when the header could not be made.
inline bool BuildCt(CDicomHeader& h, int nIndex, int nInstance, unsigned int nFrames = 1)
{
    if (!CtHeader(h, nIndex, nInstance))
        return false;
    if (nFrames > 1)
        AddText(h, 0x0028, 0x0008, std::to_string(nFrames).c_str());
    AddFrames(h, 512, 512, nFrames);
    return true;
}

// The paths of nSlices CT slices as BuildCt makes them in folder, s0.dcm on, Instance Numbers
// running against the names so that an open has to sort; written the first time (a folder.done
// mark keeps them between runs). The program ends when they cannot be written.
inline std::vector<std::string> CtSlices(const std::string& folder, int nSlices)
{
    const bool bMade = std::filesystem::exists(folder + ".done");
    std::filesystem::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < nSlices; ++i)
    {
        files.push_back(folder + "/s" + std::to_string(i) + ".dcm");
        CDicomHeader h;
        if (!bMade && (!BuildCt(h, i, nSlices - i) || !h.WriteFile(CStringA(files.back().c_str()))))
        {
            fprintf(stderr, "the slices could not be made\n");
            std::exit(1);
        }
    }
    std::ofstream(folder + ".done").put('\n');
    return files;
}

} // namespace bench
