// Attributes of recent editions of the registry, across groups: each is known with its VR and
// name, so that headers of current modalities read with the right VR and show their names.

#include "dicom/CDicomDictionary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{

// Checks a sample of attributes, spread over many groups, against the process-wide dictionary,
// which the tests only read. Each row of the table becomes one test through the parameterised
// suite: the row supplies the tag to look up and the VR and name that must come back, and the tag
// also becomes the test's name. The rows don't depend on each other, so a failing one leaves the
// rest to run and shows by its name which tag is wrong.
struct RecentAttribute
{
    unsigned short group;
    unsigned short element;
    const char* vr;
    const char* description;
};

// Keep a tag to one row: the test name is built from group and element alone, and GoogleTest
// refuses two tests of one suite instance with the same name. The rows are in ascending tag order,
// which helps to spot a repeat; the tests themselves don't depend on it.
const RecentAttribute kRecent[] = {
    {0x0002, 0x0026, "UR", "Source Presentation Address"},
    {0x0002, 0x0027, "UR", "Sending Presentation Address"},
    {0x0002, 0x0028, "UR", "Receiving Presentation Address"},
    {0x0002, 0x0031, "OB", "RTV Meta Information Version"},
    {0x0002, 0x0032, "UI", "RTV Communication SOP Class UID"},
    {0x0002, 0x0033, "UI", "RTV Communication SOP Instance UID"},
    {0x0002, 0x0035, "OB", "RTV Source Identifier"},
    {0x0002, 0x0036, "OB", "RTV Flow Identifier"},
    {0x0002, 0x0037, "UL", "RTV Flow RTP Sampling Rate"},
    {0x0002, 0x0038, "FD", "RTV Flow Actual Frame Duration"},
    {0x0008, 0x0017, "UI", "Acquisition UID"},
    {0x0008, 0x0019, "UI", "Pyramid UID"},
    {0x0008, 0x001C, "CS", "Synthetic Data"},
    {0x0008, 0x040C, "UV", "File Offset In Container"},
    {0x0010, 0x0222, "UC", "Genetic Modifications Description"},
    {0x0012, 0x0053, "CS", "Longitudinal Temporal Event Type"},
    {0x0014, 0x0200, "SQ", "Data Element Label Sequence"},
    {0x0016, 0x0001, "DS", "White Point"},
    {0x0016, 0x000A, "IS", "Spatial Frequency Response Rows"},
    {0x0016, 0x000D, "DS", "Spatial Frequency Response Values"},
    {0x0016, 0x004E, "DS", "Lens Specification"},
    {0x0016, 0x1001, "CS", "Light Source Polarization"},
    {0x0018, 0x936C, "DS", "Switching Phase Nominal Duration"},
    {0x0020, 0x0027, "LO", "Pyramid Label"},
    {0x0022, 0x1650, "FL", "B-scan Rate"},
    {0x0032, 0x1065, "SQ", "Requested Laterality Code Sequence"},
    {0x0034, 0x0002, "OB", "Flow Identifier"},
    {0x003A, 0x0323, "SQ", "Analog Filter Characteristics Sequence"},
    {0x0040, 0xA803, "UL", "Number of Table Columns"},
    {0x0042, 0x0015, "UL", "Encapsulated Document Length"},
    {0x0044, 0x0103, "SQ", "Asserter Identification Sequence"},
    {0x0046, 0x0110, "SQ", "Cornea Measurements Sequence"},
    {0x0048, 0x0302, "UL", "Number of Optical Paths"},
    {0x0050, 0x0021, "ST", "Long Device Description"},
    {0x0062, 0x0013, "CS", "Segments Overlap"},
    {0x0066, 0x0022, "OD", "Double Point Coordinates Data"},
    {0x0068, 0x7002, "CS", "Model Mirroring"},
    {0x006A, 0x0002, "SQ", "Annotation Group Sequence"},
    {0x0070, 0x1B03, "SQ", "Blending Display Input Sequence"},
    {0x0072, 0x0081, "OV", "Selector OV Value"},
    {0x0074, 0x1007, "SQ", "Procedure Step Progress Parameters Sequence"},
    {0x0400, 0x0551, "SQ", "Nonconforming Modified Attributes Sequence"},
    {0x3002, 0x010A, "SQ", "RT Image Frame kV Radiation Acquisition Sequence"},
    {0x3002, 0x0123, "LT", "Position Acquisition Template Description"},
    {0x3006, 0x0037, "SQ", "ROI Derivation Algorithm Identification Sequence"},
    {0x3008, 0x00A3, "CS", "Enhanced RT Beam Limiting Device Definition Flag"},
    {0x300A, 0x0613, "FD", "RT Accessory Slot Distance"},
    {0x300A, 0x0619, "LO", "Radiation Dose Identification Label"},
    {0x300A, 0x0661, "US", "Patient Support Position Tolerance Order Index"},
    {0x300A, 0x0680, "DS", "Nominal Energy"},
    {0x300A, 0x0700, "UI", "Treatment Session UID"},
    {0x300C, 0x0123, "CS", "Dose Calibration Conditions Verified Flag"},
    {0x3010, 0x001B, "UC", "Device Alternate Identifier"},
    {0x3010, 0x002F, "SQ", "Segment Annotation Type Modifier Code Sequence"},
    {0x3010, 0x0097, "SQ", "Robotic Path Control Point Sequence"},
    {0x3010, 0x009A, "FD", "Tomotherapeutic Leaf Initial Closed Durations"},
    {0x7FE0, 0x0003, "UV", "Encapsulated Pixel Data Value Total Length"},
};

class RecentEdition : public testing::TestWithParam<RecentAttribute>
{
};

TEST_P(RecentEdition, IsKnownWithItsVRAndName)
{
    const RecentAttribute& a = GetParam();
    // The casts pick the plain character pointer that EXPECT_STREQ takes; it compares the
    // characters, not the addresses. A tag missing from the dictionary fails here, since no row
    // expects an empty VR.
    EXPECT_STREQ(static_cast<const char*>(g_clDicomDictionary.GetVR(a.group, a.element)), a.vr);
    // The name is compared exactly, so case, spaces and hyphens count: "B-scan Rate" would not
    // match "B-Scan Rate".
    EXPECT_STREQ(static_cast<const char*>(g_clDicomDictionary.GetDescription(a.group, a.element)), a.description);
}

// ValuesIn copies the rows when the suite is registered. The lambda replaces the default numeric
// suffix, which would shift whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Attributes, RecentEdition, testing::ValuesIn(kRecent),
                         [](const testing::TestParamInfo<RecentAttribute>& info)
                         {
                             char name[16];
                             // GoogleTest allows just letters, digits and underscores in a name,
                             // hence no comma between the numbers. {0x0008, 0x040C} gives
                             // "t0008040C": nine characters and the terminator, which fit the 16
                             // bytes for any pair of 16-bit numbers.
                             snprintf(name, sizeof(name), "t%04X%04X", info.param.group, info.param.element);
                             return std::string(name);
                         });

} // namespace
