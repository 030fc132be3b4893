/*
 * Supplies volumes whose geometry and samples are known in advance, so that a reformatted picture
 * can be checked by calculation. The Python script writes its volumes to disk through pydicom,
 * while MakeSlice builds a CT slice in memory from a Geometry and a function of the voxel index.
 * To get a stack, a caller runs MakeSlice for k from 0 to slices - 1 with the same Geometry. The
 * small helpers turn numbers and texts into the tags of such a slice.
 */
#pragma once

// Synthetic slice stacks built in memory for the reformatting tests and the benchmark: each
// slice a CT data set of our own with known geometry, its pixels given by a function of the
// voxel index.

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace reformat_test
{

// pydicom writes a volume of 24 x 20 pixels and 12 slices, 0.5 mm apart: single-frame CT slices
// of 8 bits (argv: "ct8", folder), or one multi-frame enhanced ultrasound volume of 12-bit
// samples, one volume whose frames are placed by their functional groups (argv: "us", folder).
inline const char* const kPlanesVolumeWriter = R"PY(
import sys, os, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian
kind, folder = sys.argv[1], sys.argv[2]
os.makedirs(folder, exist_ok=True)
rows, cols, slices = 20, 24, 12
root = '1.2.826.0.1.3680043.2.1143.64.'
def base(sop_class, instance):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = root + '2.%d' % instance
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset(); ds.file_meta = meta
    ds.SOPClassUID = sop_class; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = 'PLANES^LATER'; ds.PatientID = 'PL1'
    ds.StudyInstanceUID = root + '0'; ds.SeriesInstanceUID = root + '1'
    ds.SeriesNumber = 1; ds.InstanceNumber = instance
    ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.Rows = rows; ds.Columns = cols; ds.PixelRepresentation = 0
    return ds
def save(ds, path):
    ds.is_little_endian = True; ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)
y, x = np.mgrid[0:rows, 0:cols]
if kind == 'ct8':
    for k in range(slices):
        ds = base('1.2.840.10008.5.1.4.1.1.2', k + 1)
        ds.Modality = 'CT'
        ds.BitsAllocated = 8; ds.BitsStored = 8; ds.HighBit = 7
        ds.ImagePositionPatient = [-6, -5, -0.5 * k]; ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelSpacing = [0.5, 0.5]; ds.SliceThickness = 0.5
        ds.WindowCenter = 128; ds.WindowWidth = 256
        ds.PixelData = ((3 * x + 7 * y + 19 * k) % 256).astype(np.uint8).tobytes()
        save(ds, os.path.join(folder, 'ct%02d.dcm' % k))
else:
    ds = base('1.2.840.10008.5.1.4.1.1.6.2', 1)
    ds.Modality = 'US'
    ds.BitsAllocated = 16; ds.BitsStored = 12; ds.HighBit = 11
    ds.NumberOfFrames = slices; ds.PixelSpacing = [0.5, 0.5]; ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    measures = Dataset(); measures.PixelSpacing = [0.5, 0.5]; measures.SliceThickness = 0.5
    orientation = Dataset(); orientation.ImageOrientationVolume = [1, 0, 0, 0, 1, 0]
    shared = Dataset()
    shared.PixelMeasuresSequence = Sequence([measures])
    shared.PlaneOrientationVolumeSequence = Sequence([orientation])
    ds.SharedFunctionalGroupsSequence = Sequence([shared])
    frames = []
    for k in range(slices):
        position = Dataset(); position.ImagePositionVolume = [-6, -5, 0.5 * k]
        content = Dataset(); content.DimensionIndexValues = [1, k + 1]
        group = Dataset(); group.PlanePositionVolumeSequence = Sequence([position])
        group.FrameContentSequence = Sequence([content])
        frames.append(group)
    ds.PerFrameFunctionalGroupsSequence = Sequence(frames)
    ds.PixelData = np.stack([(5 * x + 11 * y + 97 * k) % 4096 for k in range(slices)]).astype(np.uint16).tobytes()
    save(ds, os.path.join(folder, 'us.dcm'))
)PY";

// Shape and placement of a stack. row and column are direction cosines and should be perpendicular
// unit vectors, as the orientation attribute requires.
struct Geometry
{
    int width, height, slices;
    double rowSpacing, columnSpacing, sliceSpacing; // mm between rows, columns, slices
    double row[3], column[3];                       // Image Orientation (Patient)
    double origin[3];                               // position of slice 0
    // Must have length 1, since MakeSlice multiplies it by sliceSpacing: a vector of length 2
    // would put the slices twice as far apart as the thickness they declare.
    double step[3];                                 // unit direction from slice k to k + 1
};

// Adds an attribute given as text. An empty value still adds the tag, which is how attributes
// without content get into the slice.
inline void Text(CDicomFile* file, unsigned short g, unsigned short e, const std::string& value)
{
    CDicomTag tag(g, e, value.c_str());
    file->AddTag(&tag);
}

inline void Short(CDicomFile* file, unsigned short g, unsigned short e, uint16_t value)
{
    // Splits the number low byte first, matching the little endian transfer syntax the slice
    // declares, whatever the machine's own order.
    const unsigned char bytes[2] = {static_cast<unsigned char>(value & 0xFF), static_cast<unsigned char>(value >> 8)};
    CDicomTag tag(g, e, 2, bytes);
    file->AddTag(&tag);
}

inline std::string Triple(const double* v)
{
    char text[128];
    // Six decimals keep a millionth of a millimetre, and backslashes separate the three values as
    // DICOM requires.
    std::snprintf(text, sizeof(text), "%.6f\\%.6f\\%.6f", v[0], v[1], v[2]);
    return text;
}

// Slice k of the stack; value(x, y, k) gives its stored 16-bit samples.
inline CDicomFile* MakeSlice(const Geometry& g, int k, const std::function<int(int, int, int)>& value,
                             const std::string& study = "1.2.826.0.1.3680043.2.1143.7.1")
{
    // The caller owns the returned file and has to delete it.
    CDicomFile* file = new CDicomFile();
    // The instance UID ends in k + 1 and is used for both the file header and the data set, which
    // must agree. Series and frame of reference UIDs are the same for every k, so the slices form
    // one stack.
    const std::string instance = "1.2.826.0.1.3680043.2.1143.7.1.2." + std::to_string(k + 1);
    const unsigned char version[2] = {0, 1};
    CDicomTag meta(0x0002, 0x0001, 2, version);
    file->AddTag(&meta);
    Text(file, 0x0002, 0x0002, "1.2.840.10008.5.1.4.1.1.2");
    Text(file, 0x0002, 0x0003, instance);
    Text(file, 0x0002, 0x0010, "1.2.840.10008.1.2.1");
    Text(file, 0x0002, 0x0012, "1.2.826.0.1.3680043.2.1143.7.9");
    Text(file, 0x0008, 0x0008, "ORIGINAL\\PRIMARY\\AXIAL");
    Text(file, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
    Text(file, 0x0008, 0x0018, instance);
    Text(file, 0x0008, 0x0020, "20240102");
    Text(file, 0x0008, 0x0030, "101500");
    Text(file, 0x0008, 0x0050, "A1");
    Text(file, 0x0008, 0x0060, "CT");
    Text(file, 0x0008, 0x0070, "Vistrel test");
    Text(file, 0x0008, 0x0090, "");
    Text(file, 0x0010, 0x0010, "Ramp^Volume");
    Text(file, 0x0010, 0x0020, "P1");
    Text(file, 0x0010, 0x0030, "");
    Text(file, 0x0010, 0x0040, "O");
    // The thickness equals the distance between slices, so neighbours touch without gap or
    // overlap.
    Text(file, 0x0018, 0x0050, std::to_string(g.sliceSpacing));
    Text(file, 0x0018, 0x0060, "120");
    Text(file, 0x0018, 0x5100, "HFS");
    Text(file, 0x0020, 0x000D, study);
    Text(file, 0x0020, 0x000E, "1.2.826.0.1.3680043.2.1143.7.1.1");
    Text(file, 0x0020, 0x0010, "1");
    Text(file, 0x0020, 0x0011, "1");
    Text(file, 0x0020, 0x0012, "1");
    Text(file, 0x0020, 0x0013, std::to_string(k + 1));
    double position[3];
    // Slice k lies k spacings from the origin along step: with 2 mm and step (0, 0, 1), slice 3 is
    // 6 mm further in z.
    for (int i = 0; i < 3; ++i)
        position[i] = g.origin[i] + k * g.sliceSpacing * g.step[i];
    Text(file, 0x0020, 0x0032, Triple(position));
    // The attribute lists the direction along a row first, then the direction down a column.
    const double cosines[6] = {g.row[0], g.row[1], g.row[2], g.column[0], g.column[1], g.column[2]};
    char orientation[160];
    std::snprintf(orientation, sizeof(orientation), "%g\\%g\\%g\\%g\\%g\\%g", cosines[0], cosines[1], cosines[2],
                  cosines[3], cosines[4], cosines[5]);
    Text(file, 0x0020, 0x0037, orientation);
    Text(file, 0x0020, 0x0060, "");
    Text(file, 0x0020, 0x0052, "1.2.826.0.1.3680043.2.1143.7.1.3");
    Text(file, 0x0020, 0x1040, "");
    Short(file, 0x0028, 0x0002, 1);
    Text(file, 0x0028, 0x0004, "MONOCHROME2");
    Short(file, 0x0028, 0x0010, static_cast<uint16_t>(g.height));
    Short(file, 0x0028, 0x0011, static_cast<uint16_t>(g.width));
    char spacing[64];
    // Pixel Spacing gives the distance between rows first, then between columns. Swapping them
    // would go unnoticed with square pixels and distort others.
    std::snprintf(spacing, sizeof(spacing), "%g\\%g", g.rowSpacing, g.columnSpacing);
    Text(file, 0x0028, 0x0030, spacing);
    // 16 bits allocated and stored, high bit 15, unsigned: value should return 0 to 65535.
    Short(file, 0x0028, 0x0100, 16);
    Short(file, 0x0028, 0x0101, 16);
    Short(file, 0x0028, 0x0102, 15);
    Short(file, 0x0028, 0x0103, 0);
    // Intercept 0 and slope 1 make the modality values equal to the stored ones.
    Text(file, 0x0028, 0x1052, "0");
    Text(file, 0x0028, 0x1053, "1");
    std::vector<short> pixels(static_cast<size_t>(g.width) * g.height);
    // Starting from the opposite ends of the unsigned 16-bit range lets the samples themselves set
    // both limits.
    int low = 65535, high = 0;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
        {
            const int v = value(x, y, k);
            // The cast keeps the 16 bits, so 40000 is held as -25536 in the short, while low and
            // high are taken from v before it.
            pixels[static_cast<size_t>(y) * g.width + x] = static_cast<short>(v);
            low = v < low ? v : low;
            high = v > high ? v : high;
        }
    // The initial window covers the whole range of the slice: samples from 0 to 4095 give centre
    // 2047 and width 4096. The added 1 keeps the width at 1 or more when all samples are equal.
    std::vector<MCImage*> images{new MCImage(pixels.data(), false, static_cast<unsigned>(g.width),
                                             static_cast<unsigned>(g.height), low, high, (low + high) / 2,
                                             static_cast<unsigned>(high - low + 1))};
    file->SetImages(images);
    return file;
}

} // namespace reformat_test
