// A DICOMDIR's record offsets follow what is written, by every road that changes a length or
// the encoding: real file sets (DCMTK's, big endian, implicit, reordered, and one whose last
// record lost elements while its lengths stayed) are changed and saved, and DCMTK and pydicom
// walk the saved tree through its offsets.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include "CDicomHeaderTestTools.h"
#include "DicomDirJudge.h"
#include "core/tests/Corpus.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace dicomtest;

namespace
{

// The search resumes behind the inserted text. The longer name itself begins with "Doe^Archibald",
// so searching again from the same place would never end.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct Road
{
    const char* name;
    std::function<void(CDicomHeader&)> change;
    // The patient's name the saved tree shows instead of the source's.
    const char* patientName;
};

// Roads that keep this name turn Replaced into a no-op, so the saved tree must equal the source
// listing exactly.
const char* const kSourceName = "Doe^Archibald";

const Road kRoads[] = {
    {"saved unchanged", [](CDicomHeader&) {}, kSourceName},
    {"a longer File-set ID before the records",
     [](CDicomHeader& h)
     {
         // The File-set ID lies before the record sequence, so a longer value shifts the file
         // position of the records behind it.
         CDicomTag id(0x0004, 0x1130, "A LONGER FILE SET ID");
         h.AddTag(&id);
     },
     kSourceName},
    {"a longer Patient's Name in the records of one patient",
     [](CDicomHeader& h)
     {
         CDicomTag* lpRecords = h.GetTag(static_cast<unsigned short>(0x0004), static_cast<unsigned short>(0x1220));
         // A failed assertion leaves only this lambda; the test itself goes on to write the file.
         ASSERT_NE(lpRecords, nullptr);
         for (unsigned long i = 0; i < lpRecords->GetSQTagCount(); i++)
         {
             // Records without a Patient's Name, and those of other patients, are left alone.
             CDicomTag* lpName = h.GetSQTag(lpRecords, i, 0x0010, 0x0010);
             if (lpName == nullptr)
                 continue;
             // The name has 13 characters and is stored with a pad to an even 14, so it is trimmed
             // before comparing.
             CStringA held = lpName->GetAsciiString();
             held.Trim();
             if (held != CStringA(kSourceName))
                 continue;
             // The new name takes 20 bytes instead of the padded 14, so each changed record grows
             // by 6 and pushes the later ones back.
             CDicomTag name(0x0010, 0x0010, "Doe^Archibald^Longer");
             h.AddSQTag(lpRecords, i, &name, CStringA());
         }
     },
     "Doe^Archibald^Longer"},
    {"converted to implicit VR", [](CDicomHeader& h) { h.SetTransferSyntax(CStringA("1.2.840.10008.1.2")); },
     kSourceName},
    {"converted to explicit VR", [](CDicomHeader& h) { h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.1")); },
     kSourceName},
    {"converted to big endian", [](CDicomHeader& h) { h.SetTransferSyntax(CStringA("1.2.840.10008.1.2.2")); },
     kSourceName},
};

// Each entry is both a file name in the corpus folder and the source of a test name.
const char* const kFileSets[] = {"DICOMDIR", "DICOMDIR-bigEnd", "DICOMDIR-implicit", "DICOMDIR-reordered",
                                 "DICOMDIR-nooffset"};

class DicomDirOffsets : public testing::TestWithParam<const char*>
{
};

TEST_P(DicomDirOffsets, EveryRoadWritesOffsetsThatPointAtTheRecords)
{
    const std::string source = corpus::Path(std::string("test_files/dicomdirtests/") + GetParam());
    ASSERT_FALSE(source.empty());
    const std::string sourcePydicom = dicomdir_judge::PydicomTree(source);
    // The judges return an empty tree after a failure, and comparing against one would prove
    // nothing.
    ASSERT_FALSE(sourcePydicom.empty());
    // Every one holds the tree of the set DCMTK made.
    const std::string sourceDcmtk = dicomdir_judge::DcdirdmpTree(corpus::Path("test_files/dicomdirtests/DICOMDIR"));
    ASSERT_FALSE(sourceDcmtk.empty());
    for (const Road& road : kRoads)
    {
        SCOPED_TRACE(road.name);
        TempDir dir;
        const std::string saved = dir / "DICOMDIR";
        CDicomHeader h;
        // The source is read again for each road, so the changes do not add up.
        ASSERT_TRUE(h.ReadFile(CStringA(source.c_str()), true));
        road.change(h);
        ASSERT_TRUE(h.WriteFile(CStringA(saved.c_str())));
        // Each tool is compared with its own listing of the source, because the two print the tree
        // in different forms.
        EXPECT_EQ(dicomdir_judge::PydicomTree(saved), Replaced(sourcePydicom, kSourceName, road.patientName));
        EXPECT_EQ(dicomdir_judge::DcdirdmpTree(saved), Replaced(sourceDcmtk, kSourceName, road.patientName));
    }
}

INSTANTIATE_TEST_SUITE_P(PydicomFileSets, DicomDirOffsets, testing::ValuesIn(kFileSets),
                         [](const testing::TestParamInfo<const char*>& info)
                         {
                             // GoogleTest allows only letters, digits and underscores in test
                             // names, so "DICOMDIR-bigEnd" becomes "DICOMDIR_bigEnd".
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
