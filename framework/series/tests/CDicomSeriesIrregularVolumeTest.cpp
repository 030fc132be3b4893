// Planes of volumes less regular than a phantom: slices written by pydicom whose every modality
// value is f = a + bX + cY + dZ at the pixel's patient position, read back as the viewer reads
// them, reformatted, and every written plane pixel checked by pydicom against f at the position
// the plane states for it; chosen planes pass dciodvfy with no error the slices lacked.

#include "SeriesFilesTestUtil.h"

#include "../../core/tests/TestSupport.h"
#include "dicom/CDicom.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace
{

// One slice as pydicom writes it.
struct SliceSpec
{
    // Also names the file (slice%03d.dcm) and ends the SOP Instance UID, so two slices with the
    // same number would overwrite each other.
    int instance;
    // Patient position of the centre of pixel (0, 0); the other pixels are stepped from here.
    double position[3];
    // The first three give the direction in which the column index grows, the last three the
    // direction in which the row index grows.
    double cosines[6];
    // rowSpacing is the step from one row to the next, so it goes with the last three cosines;
    // columnSpacing goes with the first three.
    double rowSpacing, columnSpacing;
    int rows, columns;
    // Rescale slope. Rounding to whole stored numbers costs up to half a slope in f, for example
    // 0.875 at slope 1.75.
    double slope;
    int echo;       // 0: no Echo Number
    double offset;  // added to f: another echo's values
    bool localizer; // not part of the volume
};

// Writes the slices; each stored value is (f + offset - intercept) / slope, rounded.
const char* const kWriter = R"PY(
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder = sys.argv[1]
for line in open(sys.argv[2]):
    v = line.split()
    if not v: continue
    inst = int(v[0]); pos = np.array([float(x) for x in v[1:4]]); cos = [float(x) for x in v[4:10]]
    rs, cs = float(v[10]), float(v[11]); rows, cols = int(v[12]), int(v[13]); slope = float(v[14])
    echo = int(v[15]); offset = float(v[16]); localizer = v[17] == '1'
    r = np.array(cos[:3]); c = np.array(cos[3:])
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    meta.MediaStorageSOPInstanceUID = '1.2.826.0.1.3680043.2.1143.63.2.%d' % (inst + 1000)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset(); ds.file_meta = meta
    ds.SpecificCharacterSet = 'ISO_IR 100'
    ds.ImageType = ['ORIGINAL', 'PRIMARY', 'LOCALIZER' if localizer else 'AXIAL']
    ds.SOPClassUID = meta.MediaStorageSOPClassUID; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyDate = '20240102'; ds.StudyTime = '101500'; ds.AccessionNumber = 'A1'; ds.Modality = 'CT'
    ds.Manufacturer = 'Phantom'; ds.ReferringPhysicianName = ''
    ds.PatientName = 'Linear^Volume'; ds.PatientID = 'P63'; ds.PatientBirthDate = ''; ds.PatientSex = 'O'
    ds.KVP = '120'; ds.SliceThickness = '2'
    if echo: ds.EchoNumbers = str(echo)
    ds.StudyInstanceUID = '1.2.826.0.1.3680043.2.1143.63.1'
    ds.SeriesInstanceUID = '1.2.826.0.1.3680043.2.1143.63.1.1'
    ds.StudyID = '1'; ds.SeriesNumber = '1'; ds.AcquisitionNumber = '1'; ds.InstanceNumber = str(inst)
    ds.ImagePositionPatient = ['%.4f' % x for x in pos]
    ds.ImageOrientationPatient = ['%.8f' % x for x in cos]
    ds.FrameOfReferenceUID = '1.2.826.0.1.3680043.2.1143.63.1.3'; ds.PositionReferenceIndicator = ''
    ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.Rows = rows; ds.Columns = cols; ds.PixelSpacing = [str(rs), str(cs)]
    ds.BitsAllocated = 16; ds.BitsStored = 16; ds.HighBit = 15; ds.PixelRepresentation = 0
    ds.RescaleIntercept = '0'; ds.RescaleSlope = str(slope); ds.RescaleType = 'HU'
    ds.WindowCenter = '1000'; ds.WindowWidth = '400'
    j, i = np.mgrid[0:rows, 0:cols]
    X = pos[None, None, :] + (i * cs)[..., None] * r + (j * rs)[..., None] * c
    f = 1000 + 3 * X[..., 0] + 5 * X[..., 1] + 7 * X[..., 2] + offset
    ds.PixelData = np.round(f / slope).astype('<u2').tobytes()
    ds.save_as("%s/slice%03d.dcm" % (folder, inst), write_like_original=False)
)PY";

// Reads every plane and checks each pixel against f at its stated position: inside the
// volume (between two slices and on both), within the tolerance; outside, no higher than the
// volume's lowest value. Prints the number of pixels checked inside, the worst error and the
// first failures.
const char* const kJudge = R"PY(
import sys, glob, numpy as np, pydicom
folder, slices = sys.argv[1], sys.argv[2]
vol = []
for line in open(slices):
    v = line.split()
    if not v or v[17] == '1' or float(v[16]) != 0: continue
    pos = np.array([float(x) for x in v[1:4]]); cos = [float(x) for x in v[4:10]]
    vol.append((pos, np.array(cos[:3]), np.array(cos[3:]), float(v[10]), float(v[11]), int(v[12]), int(v[13])))
n = np.cross(vol[0][1], vol[0][2])
vol.sort(key=lambda s: np.dot(s[0], n))
depths = np.array([np.dot(s[0], n) for s in vol])
lowest = min(1000 + 3 * x + 5 * y + 7 * z for (p, r, c, rs, cs, h, w) in vol
             for x, y, z in [p + a * (w - 1) * cs * r + b * (h - 1) * rs * c for a in (0, 1) for b in (0, 1)])
def margin(s, X):
    p, r, c, rs, cs, h, w = s
    d = X - p; u = np.dot(d, r) / cs; v = np.dot(d, c) / rs
    return min(u, w - 1 - u, v, h - 1 - v)
inside = worst = 0; bad = []
for path in sorted(glob.glob(folder + '/*.dcm')):
    ds = pydicom.dcmread(path)
    a = ds.pixel_array.astype(float) * float(ds.get('RescaleSlope', 1)) + float(ds.get('RescaleIntercept', 0))
    p = np.array([float(x) for x in ds.ImagePositionPatient]); o = [float(x) for x in ds.ImageOrientationPatient]
    r, c = np.array(o[:3]), np.array(o[3:]); rs, cs = [float(x) for x in ds.PixelSpacing]
    if abs(np.dot(r, c)) > 1e-4: bad.append('%s: orientation not orthogonal' % path); continue
    for j in range(ds.Rows):
        for i in range(ds.Columns):
            X = p + i * cs * r + j * rs * c; d = np.dot(X, n)
            if d < depths[0] - 1e-3 or d > depths[-1] + 1e-3: m = -1
            else:
                k = int(np.argmin(abs(depths - d)))
                if abs(depths[k] - d) < 1e-4: m = margin(vol[k], X)
                else:
                    k = max(0, min(int(np.searchsorted(depths, d, 'right')) - 1, len(vol) - 2))
                    m = min(margin(vol[k], X), margin(vol[k + 1], X))
            f = 1000 + 3 * X[0] + 5 * X[1] + 7 * X[2]
            if m > 0.01:
                inside += 1; e = abs(a[j, i] - f); worst = max(worst, e)
                if e > float(sys.argv[3]) and len(bad) < 5:
                    bad.append('%s (%d,%d) at %s: %.2f, f %.2f' % (path.split('/')[-1], i, j, np.round(X, 3), a[j, i], f))
            elif m < -0.01 and a[j, i] > lowest + float(sys.argv[3]) and len(bad) < 5:
                bad.append('%s (%d,%d) outside at %s: %.2f' % (path.split('/')[-1], i, j, np.round(X, 3), a[j, i]))
print(inside, '%.3f' % worst)
for b in bad: print(b)
)PY";

// Writes one slice as 18 fields separated by blanks. Both scripts pick the fields by index (v[0]
// the instance, v[10] the row spacing, v[17] the localizer flag), so a field added or moved here
// has to be moved in both of them too.
std::string SliceLine(const SliceSpec& s)
{
    char text[512];
    // Eight decimals match what the writer puts into the orientation, so the judge computes with
    // the same cosines that the slices state.
    std::snprintf(text, sizeof(text), "%d %.6f %.6f %.6f %.8f %.8f %.8f %.8f %.8f %.8f %g %g %d %d %g %d %g %d\n",
                  s.instance, s.position[0], s.position[1], s.position[2], s.cosines[0], s.cosines[1], s.cosines[2],
                  s.cosines[3], s.cosines[4], s.cosines[5], s.rowSpacing, s.columnSpacing, s.rows, s.columns, s.slope,
                  s.echo, s.offset, s.localizer ? 1 : 0);
    return text;
}

// An axial stack of count slices from z = 10 downwards, 2 mm apart, 24 x 20 pixels of 1 mm.
std::vector<SliceSpec> Axial(int count)
{
    // With count 10 the slices lie at z = 10, 8, ... -8 with instance numbers 1 to 10. The pixels
    // cover x from -12 to 11 and y from -8 to 11, where f runs from 868 to 1158 and so fits the
    // unsigned 16-bit pixels.
    std::vector<SliceSpec> out;
    for (int k = 0; k < count; ++k)
        out.push_back({k + 1, {-12, -8, 10.0 - 2 * k}, {1, 0, 0, 0, 1, 0}, 1, 1, 20, 24, 1, 0, 0, false});
    return out;
}

// One shape of volume and the number of planes it must yield at least. The slices come from a
// function, so each test builds its own fresh list.
struct VolumeCase
{
    // Printed on failure and, with its blanks and hyphens replaced, part of the test's name; it
    // must therefore stay unique among the cases.
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    std::vector<SliceSpec> (*slices)();
    unsigned xzPlanes, yzPlanes; // at least this many planes in each direction
};

// An XZ plane is expected for each of the 20 rows and a YZ plane for each of the 24 columns of the
// basic stack; cases that change the rows or the depth adjust the first number.
const VolumeCase kCases[] = {
    {"a regular stack", [] { return Axial(10); }, 20, 24},
    {"per-slice rescale slopes",
     []
     {
         // Slopes cycle through 1, 1.25, 1.5 and 1.75, so the same f is stored as different
         // numbers: 1000 is 1000 in the first slice and 800 in the second. Interpolating stored
         // numbers without each slice's own slope would miss f by far more than the tolerance.
         auto s = Axial(10);
         for (size_t k = 0; k < s.size(); ++k)
             s[k].slope = 1.0 + 0.25 * double(k % 4);
         return s;
     },
     20, 24},
    {"a gap in the positions",
     []
     {
         // Removing the fifth of eleven slices (z = 2) leaves 4 mm between z = 4 and z = 0 and 2
         // mm elsewhere. As f is linear, interpolation across the gap still gives f, provided the
         // true positions are used and not a constant step.
         auto s = Axial(11);
         s.erase(s.begin() + 4);
         return s;
     },
     20, 24},
    {"instance numbers out of position order",
     []
     {
         // A permutation of 1 to 10: the top slice gets number 4 and the third from the top number
         // 1. The file names follow the numbers, so neither gives the order in space.
         auto s = Axial(10);
         const int order[] = {4, 9, 1, 7, 2, 10, 5, 3, 8, 6};
         for (size_t k = 0; k < s.size(); ++k)
             s[k].instance = order[k];
         return s;
     },
     20, 24},
    {"two echoes at each position",
     []
     {
         // Each position appears twice, as instances 2k + 1 (echo 1) and 2k + 2 (echo 2). The
         // judge leaves out slices with an offset, so the planes must hold the first echo alone;
         // an average of the two would be 250 too high.
         auto s = Axial(8);
         std::vector<SliceSpec> both;
         for (size_t k = 0; k < s.size(); ++k)
         {
             SliceSpec first = s[k], second = s[k];
             first.instance = int(2 * k + 1), first.echo = 1;
             second.instance = int(2 * k + 2), second.echo = 2, second.offset = 500;
             both.push_back(first);
             both.push_back(second);
         }
         return both;
     },
     14, 24},
    {"a gantry tilted by 15 degrees",
     []
     {
         // The columns lean to (0, 0.966, 0.259) while the positions still move straight along z.
         // Each slice is thus shifted by 2 x sin 15 = 0.518 mm within its own plane, and the
         // slices are 2 x cos 15 = 1.932 mm apart along their normal.
         auto s = Axial(10);
         const double a = 15 * M_PI / 180;
         for (SliceSpec& slice : s)
             slice.cosines[4] = std::cos(a), slice.cosines[5] = std::sin(a);
         return s;
     },
     18, 24},
    {"slices of unlike pixel spacing",
     []
     {
         // From z = -2 down the pixels are 0.7 mm, so those slices reach only x = -12 + 23 x 0.7 =
         // 4.1 instead of 11. The judge counts a point as inside only if both neighbouring slices
         // cover it.
         auto s = Axial(12);
         for (size_t k = 6; k < s.size(); ++k)
             s[k].rowSpacing = s[k].columnSpacing = 0.7;
         return s;
     },
     20, 24},
    {"slices of unlike size",
     []
     {
         // The last six slices keep corner and spacing but end at x = 7 and y = 7, so a pixel
         // index still means the same place and only the covered area shrinks.
         auto s = Axial(12);
         for (size_t k = 6; k < s.size(); ++k)
             s[k].rows = 16, s[k].columns = 20;
         return s;
     },
     20, 24},
    {"a localizer among the slices",
     []
     {
         // Instance 0 gives the localizer the file name slice000.dcm, ahead of the others by name.
         // Its rows run along y and its columns down z, at right angles to the stack, so it can't
         // be a slice of it.
         auto s = Axial(10);
         s.insert(s.begin(), SliceSpec{0, {0, -12, 12}, {0, 1, 0, 0, 0, -1}, 1, 1, 20, 24, 1, 0, 0, true});
         return s;
     },
     20, 24},
    {"non-square pixels",
     []
     {
         // Rows 0.5 mm and columns 0.8 mm apart: swapping the two spacings anywhere would misplace
         // the pixels. Thirty rows raise the XZ planes asked for to 30.
         auto s = Axial(10);
         for (SliceSpec& slice : s)
             slice.rowSpacing = 0.5, slice.columnSpacing = 0.8, slice.rows = 30;
         return s;
     },
     30, 24},
};

// GoogleTest finds this overload by argument type and prints the name in place of the bytes of the
// struct.
void PrintTo(const VolumeCase& c, std::ostream* out)
{
    *out << c.name;
}

class IrregularVolume : public testing::TestWithParam<VolumeCase>
{
};

// The slices are written by one script, reformatted in memory, written out again plane by plane
// and judged by a second script that recomputes f from the positions the planes state. The judge
// thus never relies on the reader or the reformatting code.
TEST_P(IrregularVolume, EveryWrittenPlanePixelHoldsFAtItsPosition)
{
    const VolumeCase& c = GetParam();
    testsupport::TempFolder folder;
    // Static settings that outlast this test; they are set before the series is built from the
    // slices.
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    const std::string slicesFolder = folder.File("slices"), planesFolder = folder.File("planes");
    std::filesystem::create_directories(slicesFolder);
    std::filesystem::create_directories(planesFolder);
    const std::string table = folder.File("slices.txt"), writer = folder.File("write.py"),
                      judge = folder.File("judge.py");
    {
        // These two streams are temporaries, closed at the end of their own statements. The
        // table's stream is named, so the enclosing block has to end before the writer runs, or
        // the table might not be on disk in full.
        std::ofstream(writer) << kWriter;
        std::ofstream(judge) << kJudge;
        std::ofstream out(table);
        for (const SliceSpec& s : c.slices())
            out << SliceLine(s);
    }
    const auto written = testsupport::RunTool({LUMORA_TOOL_PYTHON3, writer, slicesFolder, table});
    ASSERT_EQ(written.exitCode, 0) << written.errors;

    std::vector<CDicomFile*> files;
    // The files are allocated here and handed to the series constructor below; the test doesn't
    // delete them itself.
    for (const std::string& name : seriesfiles_test::FolderNames(slicesFolder))
    {
        auto* file = new CDicomFile();
        ASSERT_TRUE(file->ReadFile(CStringA((slicesFolder + "/" + name).c_str()), true)) << name;
        files.push_back(file);
    }
    // Has to outlive the loop below, which works on plain pointers to the derived series, their
    // frames and files.
    std::unique_ptr<CDicomSeries> series(new CDicomSeries(files));
    series->CreateCoronalAndSagittalSeries(false);
    // Takes the last name listed. This slice is the reference for the verifier: errors it shows as
    // well are not held against a plane.
    const std::string firstSlice = slicesFolder + "/" + seriesfiles_test::FolderNames(slicesFolder).back();
    // Counts on across both directions, so the YZ planes don't overwrite the XZ ones; starting at
    // 1000 keeps the names equally long and sortable.
    int nFile = 0;
    for (CDicomSeries* derived : {series->GetXZSeries(), series->GetYZSeries()})
    {
        ASSERT_NE(derived, nullptr) << "no planes: " << std::string(series->GetReformatNotice());
        const bool xz = derived == series->GetXZSeries();
        EXPECT_GE(derived->GetFrameCount(), xz ? c.xzPlanes : c.yzPlanes);
        for (unsigned long n = 0; n < derived->GetFrameCount(); ++n)
        {
            CDicomFile* file = derived->GetFrame(n)->GetDicomFile();
            std::vector<MCImage*> images{derived->GetFrame(n)->GetImage()};
            // The file has to be given the frame's image before it is written, so that the plane
            // on disk holds the reformatted pixels.
            ASSERT_TRUE(file->ReplaceImages(images));
            const std::string path = planesFolder + "/plane" + std::to_string(1000 + nFile++) + ".dcm";
            ASSERT_EQ(file->WriteFile(path.c_str()), 1);
            // Only the first and the middle plane go through the verifier; with 20 planes these
            // are numbers 0 and 10. The judge reads all of them.
            if (n == 0 || n == derived->GetFrameCount() / 2)
            {
                EXPECT_EQ(seriesfiles_test::NewVerifierErrors(firstSlice, path), std::vector<std::string>{})
                    << (xz ? "XZ plane " : "YZ plane ") << n;
            }
        }
    }
    // The judge applies 2.5 to each pixel, and the check on the worst error below repeats it, so
    // both numbers have to change together.
    const auto verdict = testsupport::RunTool({LUMORA_TOOL_PYTHON3, judge, planesFolder, table, "2.5"});
    ASSERT_EQ(verdict.exitCode, 0) << verdict.errors;
    // The first output line holds the count and the worst error; whatever follows is one line for
    // each failure.
    std::istringstream lines(verdict.output);
    long inside = 0;
    double worst = 0;
    ASSERT_TRUE(lines >> inside >> worst) << verdict.output;
    std::string rest((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
    // Keeps the test from passing on nothing: if every pixel were judged to be outside, the worst
    // error would be 0. With 20 XZ planes more than 20 x 24 x 10 = 4800 pixels have to be inside.
    EXPECT_GT(inside, long(c.xzPlanes * 24 * 10)) << verdict.output;
    EXPECT_LE(worst, 2.5) << verdict.output;
    // The newline after the two numbers is still in rest, so blanks and newlines don't count as a
    // failure.
    EXPECT_EQ(rest.find_first_not_of(" \n"), std::string::npos) << rest;
}

INSTANTIATE_TEST_SUITE_P(Shapes, IrregularVolume, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<VolumeCase>& info)
                         {
                             // GoogleTest takes only letters, digits and underscores here:
                             // "non-square pixels" becomes non_square_pixels.
                             std::string name;
                             // The cast is needed because isalnum is undefined for a negative
                             // char.
                             for (const char* p = info.param.name; *p != 0; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
