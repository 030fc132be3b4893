#pragma once

// Each test gets its own settings file and the option variables as they are at process start.

#include "UserDefaults.h"
#include "tests/PlatformTestFolder.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

inline void ResetOptionsToProcessStart()
{
    g_bLoadSeriesAutomatically = false;
    g_bShowAnnotationsInUS = false;
    g_bShowAnnotationsInOT = true;
    g_bUseExtDictionary = false;
    g_bDrawShapeCenter = false;
    g_strExtDictionaryFile.clear();
    bApplyZoomToRange = true;
    bApplySelectionToRange = false;
    bApplyProcessingToRange = false;
    bApplyAnnotationsToRange = false;
    bApplyWindowToRange = true;
    for (PlatformColor* color :
         {&colorAnnotation, &colorDistance, &colorAngle, &colorROI, &colorPolyline, &colorOverlay})
        *color = PlatformColor();
    strAnnotationFontName = strMeasurementFontName = "Geneva";
    nAnnotationFontFactor = nMeasurementFontFactor = 50;
    nAnnotationLineWidth = 1;
    bViewAnnotations = bViewTextAndArrows = bViewMeasurements = bViewSelections = true;
    bViewKeptSelections = bViewRegionsOfInterest = bViewOverlays = true;
    g_arLevelWindows.reset();
    g_arMouseOptions.reset();
    g_nMiddleScrollType = 2;
    g_nMouseSensitivity = 50;
    std::memset(g_uAnonOptions, 0, sizeof g_uAnonOptions);
    g_nTool = g_nPreviousTool = 1;
}

// The settings file comes from the platform tests' fixture; the option variables are reset
// around each test as well.
class OptionsTest : public SettingsFileTest
{
protected:
    void SetUp() override
    {
        SettingsFileTest::SetUp();
        ResetOptionsToProcessStart();
    }
    void TearDown() override
    {
        ResetOptionsToProcessStart();
        SettingsFileTest::TearDown();
    }

    // Stands in for another run of the program with the same settings file.
    void Restart() { ResetOptionsToProcessStart(); }

    // Each file written gets a later time: the settings cache reads a file again only when its
    // size or time has changed, and two writes of one size within a tick of the file system's
    // clock would look like one.
    void WriteSettings(const std::string& json)
    {
        std::filesystem::create_directories(std::filesystem::path(SettingsFile()).parent_path());
        std::ofstream(SettingsFile(), std::ios::binary) << json;
        std::filesystem::last_write_time(SettingsFile(), std::filesystem::file_time_type::clock::now() +
                                                             std::chrono::seconds(++m_nWritten));
    }

private:
    int m_nWritten = 0;
};
