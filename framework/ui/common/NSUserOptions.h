#pragma once

// The viewer's options: process-wide variables the application reads and assigns directly,
// the Load/Save functions that move them to and from the user defaults (one key per family),
// and the getters and setters the framework's own code uses.

#include "core/CStringA.h"
#include "PlatformColor.h"
#include "UserDefaults.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The font record shared by GetAnnotationFont and GetMeasurementFont. Only the face name is
// ever written; callers read a weight above 400 as bold.
struct _MFONT
{
    int32_t lfWeight;
    unsigned char lfItalic;
    unsigned char lfUnderline;
    char lfFaceName[32];
};

// A level/window preset; archived as "Title", "Level", "Window".
class NSLevelWindow
{
public:
    std::string title;
    int64_t level = 0;  // window centre
    int64_t window = 0; // window width
};

// The middle and right button assignments for one left-button tool; archived as
// "Middle Tool", "Right Tool", "Middle Scroll".
class NSMouseOption
{
public:
    int64_t middleTool = 0;
    int64_t rightTool = 0;
    int64_t middleScroll = 0;
};

constexpr int kAnonymizingOptionCount = 41;

extern "C"
{
    // "Other Options", elements 0 to 5 (element 4 is CDicomDir::m_bUseSizesInDICOMDIR).
    extern bool g_bLoadSeriesAutomatically;
    extern bool g_bShowAnnotationsInUS;
    extern bool g_bShowAnnotationsInOT;
    extern bool g_bUseExtDictionary;
    extern bool g_bDrawShapeCenter;
    extern std::string g_strExtDictionaryFile; // "External Dictionary"; empty when none

    // "Frame Range Options", elements 0 to 4; saved the moment a setter changes one.
    extern bool bApplyZoomToRange;
    extern bool bApplySelectionToRange;
    extern bool bApplyProcessingToRange;
    extern bool bApplyAnnotationsToRange;
    extern bool bApplyWindowToRange;

    // Colours: no colour until LoadAnnotationProperties runs.
    extern PlatformColor colorAnnotation;
    extern PlatformColor colorDistance;
    extern PlatformColor colorAngle;
    extern PlatformColor colorROI;
    extern PlatformColor colorPolyline;
    extern PlatformColor colorOverlay;
    extern std::string strAnnotationFontName;
    extern std::string strMeasurementFontName;
    extern int32_t nAnnotationFontFactor;
    extern int32_t nMeasurementFontFactor;
    extern int32_t nAnnotationLineWidth;

    // Not persisted: the View menu toggles them.
    extern bool bViewAnnotations;
    extern bool bViewTextAndArrows;
    extern bool bViewMeasurements;
    extern bool bViewSelections;
    extern bool bViewKeptSelections;
    extern bool bViewRegionsOfInterest;
    extern bool bViewOverlays;

    extern bool bUseSeriesTemplate;
    extern CStringA strSeriesTemplateFile;
    extern _MFONT font;

    // Presets and mouse records: no list until the first load.
    extern std::optional<std::vector<NSLevelWindow>> g_arLevelWindows;
    extern std::optional<std::vector<NSMouseOption>> g_arMouseOptions;
    extern int64_t g_nMiddleScrollType; // "Mouse Middle Scroll Type", 2 at start
    extern int64_t g_nMouseSensitivity; // "Mouse Sensitivity", 50 at start
    // Flag n set blanks the element of row n in anonymisation; all 0 at start.
    extern unsigned char g_uAnonOptions[kAnonymizingOptionCount];
}

void LoadOtherOptions();
void SaveOtherOptions();
void LoadFrameRangeOptions();
void SaveFrameRangeOptions();
void LoadAnnotationProperties();
void SaveAnnotationProperties();
// The default corner annotations (NSDefaultAnnotation).
void LoadDefaultAnnotations();
void SaveDefaultAnnotations();
void LoadLevelWindowDefaults();
void LoadLevelWindows();
void SaveLevelWindows();
void LoadMouseOptionsDefaults();
void LoadMouseOptions();
void SaveMouseOptions();
void LoadAnonymizingOptions();
void SaveAnonymizingOptions();

bool GetLoadSeriesAutomatically();
bool GetUseExtDictionary();
bool GetShowAnnotationsInUS();
bool GetShowAnnotationsInOT();
bool GetDrawShapeCenter();
bool GetUseSeriesTemplate();
std::string GetExtDictionaryFile();
CStringA GetSeriesTemplateFile();

bool GetApplyZoomToRange();
bool GetApplySelectionToRange();
bool GetApplyProcessingToRange();
bool GetApplyAnnotationsToRange();
bool GetApplyWindowToRange();
void SetApplyZoomToRange(bool on);
void SetApplySelectionToRange(bool on);
void SetApplyProcessingToRange(bool on);
void SetApplyAnnotationsToRange(bool on);
void SetApplyWindowToRange(bool on);

bool GetViewAnnotations();
bool GetViewTextsAndArrows();
bool GetViewMeasurements();
bool GetViewSelections();
bool GetViewKeptSelections();
bool GetViewRegionsOfInterest();
bool GetViewOverlays();

// Packed R | G << 8 | B << 16; before the first load the default colours.
unsigned int GetAnnotationColor();
unsigned int GetDistanceColor();
unsigned int GetAngleColor();
unsigned int GetPolylineColor();
unsigned int GetOverlayColor();
int GetLineWidth();
std::string GetAnnotationFontName();
std::string GetMeasurementFontName();
int GetAnnotationFontFactor();
int GetMeasurementFontFactor();
_MFONT* GetAnnotationFont();
_MFONT* GetMeasurementFont();
// The largest size from 144 down at which the sample line fits width × factor / 100 points;
// 1 when none fits, 0 for a width × factor within ±99.
int GetAnnotationFontSize(int width);
int GetMeasurementFontSize(int width);
int GetMouseSensitivity();

// Fields of a stored record: 0 or the empty text when missing or of another type.
int64_t RecordInteger(const UserRecord& record, const char* name);
std::string RecordString(const UserRecord& record, const char* name);

// Keyed-archive form of the records; a field missing or of another type decodes as 0.
UserRecord EncodeLevelWindow(const NSLevelWindow& preset);
NSLevelWindow DecodeLevelWindow(const UserRecord& record);
UserRecord EncodeMouseOption(const NSMouseOption& option);
NSMouseOption DecodeMouseOption(const UserRecord& record);
