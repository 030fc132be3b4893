#pragma once

// Small DICOM files made at test time by DCMTK's dump2dcm and read back with our reader.

#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace dbtest
{

struct Identity
{
    std::string patientName;
    std::string patientID;
    std::string study = "1.2.3.4";
    std::string series = "1.2.3.4.5";
    std::string sop = "1.2.3.4.5.6";
    std::string description = "Head";
};

// The dump2dcm text of a small CT data set.
inline std::string DumpText(const Identity& id)
{
    return "(0008,0005) CS [ISO_IR 100]\n"
           "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.2]\n"
           "(0008,0018) UI [" +
           id.sop +
           "]\n"
           "(0008,0020) DA [20240102]\n"
           "(0008,0060) CS [CT]\n"
           "(0008,1030) LO [" +
           id.description +
           "]\n"
           "(0010,0010) PN [" +
           id.patientName + "]\n(0010,0020) LO [" + id.patientID +
           "]\n"
           "(0010,0040) CS [M]\n"
           "(0020,000d) UI [" +
           id.study + "]\n(0020,000e) UI [" + id.series +
           "]\n"
           "(0020,0013) IS [7]\n"
           "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n(0028,0010) US 2\n(0028,0011) US 2\n"
           "(0028,0100) US 16\n(0028,0101) US 16\n(0028,0102) US 15\n(0028,0103) US 0\n"
           "(7fe0,0010) OW 0001\\0002\\0003\\0004\n";
}

// A small CT file written by DCMTK's dump2dcm, read back with our reader.
inline std::unique_ptr<CDicomFile> MakeFile(const testsupport::TempFolder& folder, const Identity& id,
                                            const std::string& name = "in")
{
    std::string dump = DumpText(id);
    std::string dumpFile = folder.File(name + ".txt");
    std::string dcmFile = folder.File(name + ".dcm");
    testsupport::WriteBytes(dumpFile, dump);
    auto run = testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, "--write-xfer-little", dumpFile, dcmFile});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    auto file = std::make_unique<CDicomFile>(CStringA(dcmFile.c_str()));
    file->SetFileName(CStringA(id.sop.c_str()));
    return file;
}

} // namespace dbtest
