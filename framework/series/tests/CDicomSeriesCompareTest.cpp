// Patient and study comparisons of two series and the volume ranges of one, on slices made here.

#include "ReformatTestVolume.h"

#include "dicom/CDicom.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <memory>

using namespace reformat_test;

namespace
{

int Flat(int, int, int)
{
    return 7;
}

// Five 4 x 4 axial slices; change edits the first slice's data set before the series is built.
std::unique_ptr<CDicomSeries> Series(const std::string& study, const std::function<void(CDicomFile*)>& change = {})
{
    CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
    CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
    const Geometry g{4, 4, 5, 1.0, 1.0, 1.0, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, -1}};
    std::vector<CDicomFile*> files;
    for (int k = 0; k < g.slices; ++k)
        files.push_back(MakeSlice(g, k, Flat, study));
    if (change)
        change(files[0]);
    return std::make_unique<CDicomSeries>(files);
}

} // namespace

TEST(CDicomSeriesCompare, SamePatientAndSameStudy)
{
    const std::string study = "1.2.826.0.1.3680043.2.1143.7.1";
    std::unique_ptr<CDicomSeries> first = Series(study);
    const struct
    {
        const char* name;
        std::string study;
        std::function<void(CDicomFile*)> change;
        bool patient, sameStudy;
    } cases[] = {
        {"equal", study, {}, true, true},
        // The study UID is not compared.
        {"other study UID", study + ".9", {}, true, true},
        // The study compares name, description, date and ID of the study, not the patient ID.
        {"other patient ID", study, [](CDicomFile* f) { Text(f, 0x0010, 0x0020, "P2"); }, false, true},
        {"other study date", study, [](CDicomFile* f) { Text(f, 0x0008, 0x0020, "20240103"); }, true, false},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CDicomSeries> second = Series(c.study, c.change);
        EXPECT_EQ(first->IsTheSamePatient(*second), c.patient) << c.name;
        EXPECT_EQ(first->IsTheSameStudy(*second), c.sameStudy) << c.name;
        EXPECT_TRUE(first->HasTheSameOrientation(*second)) << c.name;
    }
    CDicomSeries empty;
    EXPECT_FALSE(first->IsTheSamePatient(empty));
    EXPECT_FALSE(empty.IsTheSameStudy(*first));
}

TEST(CDicomSeriesCompare, VolumeRanges)
{
    std::unique_ptr<CDicomSeries> series = Series("1.2.826.0.1.3680043.2.1143.7.1");
    ASSERT_EQ(series->GetVolumeCount(), 1u);
    EXPECT_EQ(series->GetVolumeStartFrame(0), 0u);
    EXPECT_EQ(series->GetVolumeEndFrame(0), 4u);
    EXPECT_EQ(series->GetVolumeEndFrame(3), 0u);
    series->SetVolumeStartFrame(2);
    EXPECT_EQ(series->GetVolumeStartFrame(0), 2u);
    // A volume out of range keeps the current one, and an active frame outside it moves to its start.
    series->SetActiveFrame(0);
    series->SetCurrentVolume(5);
    EXPECT_EQ(series->GetCurrentVolume(), 0u);
    EXPECT_EQ(series->GetActiveFrame(), 2);
    series->SetActiveFrame(3);
    series->SetCurrentVolume(0);
    EXPECT_EQ(series->GetActiveFrame(), 3);
    EXPECT_EQ(series->GetXZSeries(), nullptr);
}
