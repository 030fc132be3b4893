/*
 * Holds the user's options as global variables and moves them to and from UserDefaults in groups,
 * each with its own load and save function. The rest of the program reads them through the small
 * getters, some of which add a rule, such as a default colour or a layer that shows while its tool
 * is in use. Loads check what they find and fall back to a default or keep the current value. The
 * values have no lock, and most changes are stored only when the group's save function runs; the
 * frame range setters save at once.
 */
#include "ui/common/NSUserOptions.h"

#include "PlatformFont.h"
#include "UserDefaults.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSTool.h"
#include "file/CDicomDir.h"

#include <charconv>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

extern "C"
{
    // These initial values hold until a load finds a usable stored set.
    bool g_bLoadSeriesAutomatically = false;
    bool g_bShowAnnotationsInUS = false;
    bool g_bShowAnnotationsInOT = true;
    bool g_bUseExtDictionary = false;
    bool g_bDrawShapeCenter = false;
    std::string g_strExtDictionaryFile;

    bool bApplyZoomToRange = true;
    bool bApplySelectionToRange = false;
    bool bApplyProcessingToRange = false;
    bool bApplyAnnotationsToRange = false;
    bool bApplyWindowToRange = true;

    // The stored or default colours arrive with LoadAnnotationProperties. Until then the packed
    // getters replace a colour that is not valid by its default.
    PlatformColor colorAnnotation;
    PlatformColor colorDistance;
    PlatformColor colorAngle;
    PlatformColor colorROI;
    PlatformColor colorPolyline;
    PlatformColor colorOverlay;
    std::string strAnnotationFontName = "Geneva";
    std::string strMeasurementFontName = "Geneva";
    // 50 applies only before LoadAnnotationProperties runs; a missing or out-of-range stored
    // factor gives 38.
    int32_t nAnnotationFontFactor = 50;
    int32_t nMeasurementFontFactor = 50;
    int32_t nAnnotationLineWidth = 1;

    bool bViewAnnotations = true;
    bool bViewTextAndArrows = true;
    bool bViewMeasurements = true;
    bool bViewSelections = true;
    bool bViewKeptSelections = true;
    bool bViewRegionsOfInterest = true;
    bool bViewOverlays = true;

    bool bUseSeriesTemplate = false;
    CStringA strSeriesTemplateFile;
    // One buffer for both font getters, rewritten at each call.
    _MFONT font = {};

    // No value means not loaded yet, which the save functions skip. An empty list is a real choice
    // and gets saved.
    std::optional<std::vector<NSLevelWindow>> g_arLevelWindows;
    std::optional<std::vector<NSMouseOption>> g_arMouseOptions;
    int64_t g_nMiddleScrollType = 2;
    int64_t g_nMouseSensitivity = 50;
    // All zero until LoadAnonymizingOptions runs, which turns every flag on before it applies the
    // stored ones.
    unsigned char g_uAnonOptions[kAnonymizingOptionCount] = {};
}

namespace
{

const char kOtherOptions[] = "Other Options";
const char kExternalDictionary[] = "External Dictionary";
const char kFrameRangeOptions[] = "Frame Range Options";
const char kAnnotationFontName[] = "Annotation Font Name";
const char kMeasurementFontName[] = "Measurement Font Name";
const char kAnnotationFontFactor[] = "Annotation Font Factor";
const char kMeasurementFontFactor[] = "Measurement Font Factor";
const char kAnnotationLineWidth[] = "Annotation Line Width";
const char kLevelWindowValues[] = "Level Window Values";
const char kMouseOptions[] = "Mouse Options";
const char kMiddleScrollType[] = "Mouse Middle Scroll Type";
const char kMouseSensitivity[] = "Mouse Sensitivity";
const char kAnonymizingOptions[] = "Anonymizing Options";
const char kDefaultFontName[] = "Geneva";
const char kFontSample[] = "Anonymous^Anonymous, M, 01/01/2000";

// The five flags of "Frame Range Options", in their stored order.
bool* const kFrameRangeFlags[] = {&bApplyZoomToRange, &bApplySelectionToRange, &bApplyProcessingToRange,
                                  &bApplyAnnotationsToRange, &bApplyWindowToRange};

// Ties a settings key to the global it fills, so loading and saving walk the same table and cannot
// drift apart.
struct ColorOption
{
    const char* key;
    PlatformColor* color;
    bool overlay; // the overlay's default is magenta, all others orange
};

const ColorOption kColorOptions[] = {
    {"Annotation Color", &colorAnnotation, false}, {"Distance Color", &colorDistance, false},
    {"Angle Color", &colorAngle, false},           {"ROI Color", &colorROI, false},
    {"Polyline Color", &colorPolyline, false},     {"Overlay Color", &colorOverlay, true},
};

PlatformColor DefaultColor(bool overlay)
{
    return overlay ? PlatformColor::Magenta() : PlatformColor::Orange();
}

unsigned int PackedOrDefault(const PlatformColor& color, bool overlay)
{
    return color.IsValid() ? color.Packed() : DefaultColor(overlay).Packed();
}

// Takes pointers to the flags, so it reads their values at the time of the call. The order of the
// pointers is the stored order.
std::vector<long long> FlagArray(bool* const* flags, size_t count)
{
    std::vector<long long> values;
    for (size_t i = 0; i < count; ++i)
        values.push_back(*flags[i] ? 1 : 0);
    return values;
}

std::string FontNameFromDefaults(const char* key)
{
    // An empty stored name counts as missing, so the result always names a font.
    std::optional<std::string> name = UserDefaults::GetString(key);
    return name && !name->empty() ? *name : std::string(kDefaultFontName);
}

int FactorFromDefaults(const char* key)
{
    // Both ends are allowed: 20 and 80 are kept, while 19, 81 and a missing value (read as 0) give
    // 38.
    const long long factor = UserDefaults::GetInteger(key).value_or(0);
    return factor >= 20 && factor <= 80 ? static_cast<int>(factor) : 38;
}

// A decimal string as stored by the mouse options; nothing for an empty or non-numeric text.
std::optional<int64_t> DecimalFromDefaults(const char* key)
{
    std::optional<std::string> text = UserDefaults::GetString(key);
    if (!text)
        return std::nullopt;
    const char* begin = text->c_str();
    const char* end = begin + text->size();
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    if (begin < end && *begin == '+')
        ++begin;
    int64_t value = 0;
    // Parsing stops at the first character that is not a digit, so "50 px" gives 50. No digits at
    // all, or a number too large for 64 bits, gives an error and no value.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc())
        return std::nullopt;
    return value;
}

template <typename Record, typename Decode>
std::optional<std::vector<Record>> LoadRecords(const char* key, Decode decode)
{
    std::optional<std::vector<UserRecord>> stored = UserDefaults::GetRecordArray(key);
    // Passes on the difference between nothing stored and a stored empty list, which the callers
    // treat differently.
    if (!stored)
        return std::nullopt;
    std::vector<Record> records;
    for (const UserRecord& record : *stored)
        records.push_back(decode(record));
    return records;
}

template <typename Record, typename Encode>
void SaveRecords(const char* key, const std::vector<Record>& records, Encode encode)
{
    std::vector<UserRecord> stored;
    for (const Record& record : records)
        stored.push_back(encode(record));
    UserDefaults::SetRecordArray(key, stored);
}

// Writes the name into the shared font and returns its address. The next call overwrites the name,
// so a caller that needs two fonts at once has to copy the first.
_MFONT* FillFont(const std::string& name)
{
    // Face names are ASCII: every other character becomes '?'.
    size_t out = 0;
    // The last byte is kept for the terminator; longer names are cut.
    for (size_t i = 0; i < name.size() && out < sizeof font.lfFaceName - 1; ++i)
    {
        // In UTF-8 the bytes after the first of a character have the form 10xxxxxx and are
        // skipped: a two-byte letter such as 0xC3 0x96 becomes one '?'.
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80)
            font.lfFaceName[out++] = static_cast<char>(c);
        else if ((c & 0xC0) != 0x80) // one '?' per character, not per byte
            font.lfFaceName[out++] = '?';
    }
    font.lfFaceName[out] = '\0';
    return &font;
}

// The sample line's width by font and size; the size search measures the same sizes for every
// tile of a layout.
double SampleWidth(const std::string& fontName, int size)
{
    // The cache lives as long as the process, and the lock covers both lookup and measurement, so
    // threads do not measure the same pair twice.
    static std::mutex mutex;
    static std::map<std::pair<std::string, int>, double> widths;
    std::lock_guard<std::mutex> lock(mutex);
    const auto key = std::make_pair(fontName, size);
    const auto it = widths.find(key);
    if (it != widths.end())
        return it->second;
    const double width = PlatformFont::TextWidth(fontName, size, kFontSample);
    widths.emplace(key, width);
    return width;
}

// Finds the largest size from 144 down at which the sample line fits into factor percent of the
// width. With width 512 and factor 50 the product is 25600, so the line may be at most 256 wide.
int FontSizeForWidth(const std::string& fontName, int factor, int width)
{
    // The product wraps as 32-bit arithmetic does.
    const int32_t product = static_cast<int32_t>(static_cast<int64_t>(width) * factor);
    // Here the division by 100 would give a limit of 0, and the result 0 tells the caller that
    // there is no usable size.
    if (product >= -99 && product <= 99)
        return 0;
    // The integer division drops the fraction before the conversion: a product of 12345 gives a
    // limit of 123.
    const double limit = static_cast<double>(product / 100);
    for (int size = 144;; --size)
    {
        if (!(SampleWidth(fontName, size) > limit))
            return size;
        // When size 2 is still too wide the answer is 1 without measuring it, so the search always
        // ends.
        if (size - 1 == 1)
            return 1;
    }
}

// Every setter of the group comes through here, and one changed flag rewrites all five, because
// they are stored as one array.
void SetFrameRangeFlag(bool& flag, bool on)
{
    flag = on;
    SaveFrameRangeOptions();
}

} // namespace

void LoadOtherOptions()
{
    // The anonymising flags come with the other options, so the anonymisation the stored
    // options describe is the one that runs.
    LoadAnonymizingOptions();
    std::optional<std::vector<long long>> values = UserDefaults::GetIntegerArray(kOtherOptions);
    // A missing or short array leaves all six flags and the dictionary file as they are. The
    // anonymising flags have been loaded by then, whatever happens here.
    if (!values || values->size() < 6)
        return;
    // The positions are the stored format and must match the flags array in SaveOtherOptions.
    g_bLoadSeriesAutomatically = (*values)[0] != 0;
    g_bShowAnnotationsInUS = (*values)[1] != 0;
    g_bShowAnnotationsInOT = (*values)[2] != 0;
    g_bUseExtDictionary = (*values)[3] != 0;
    CDicomDir::m_bUseSizesInDICOMDIR = (*values)[4] != 0;
    g_bDrawShapeCenter = (*values)[5] != 0;
    // With a valid flag array, a missing file name clears the current one.
    g_strExtDictionaryFile = UserDefaults::GetString(kExternalDictionary).value_or(std::string());
}

void SaveOtherOptions()
{
    bool* const flags[] = {&g_bLoadSeriesAutomatically, &g_bShowAnnotationsInUS,           &g_bShowAnnotationsInOT,
                           &g_bUseExtDictionary,        &CDicomDir::m_bUseSizesInDICOMDIR, &g_bDrawShapeCenter};
    UserDefaults::SetIntegerArray(kOtherOptions, FlagArray(flags, 6));
    UserDefaults::SetString(kExternalDictionary, g_strExtDictionaryFile);
    // Written only, as the flag plus 1; the shell reads them back at start.
    UserDefaults::SetInteger("One Series Per US File", CDicomDir::m_bOneSeriesPerUSFile ? 2 : 1);
    UserDefaults::SetInteger("One Series Per MG File", CDicomDir::m_bOneSeriesPerMGFile ? 2 : 1);
}

void LoadFrameRangeOptions()
{
    std::optional<std::vector<long long>> values = UserDefaults::GetIntegerArray(kFrameRangeOptions);
    // A short array changes none of the flags, so a set is never half applied; entries past the
    // fifth are ignored.
    if (!values || values->size() < 5)
        return;
    for (size_t i = 0; i < 5; ++i)
        *kFrameRangeFlags[i] = (*values)[i] != 0;
}

void SaveFrameRangeOptions()
{
    UserDefaults::SetIntegerArray(kFrameRangeOptions, FlagArray(kFrameRangeFlags, 5));
}

void LoadAnnotationProperties()
{
    // Unlike the flag groups, this load leaves no old value standing: each setting takes either
    // its stored value or its default.
    for (const ColorOption& option : kColorOptions)
    {
        // A stored 0 looks the same as a missing key and gives the default colour. Otherwise only
        // the low 24 bits are used.
        const long long packed = UserDefaults::GetInteger(option.key).value_or(0);
        *option.color = packed != 0 ? PlatformColor::FromPacked(static_cast<unsigned int>(packed & 0xFFFFFF))
                                    : DefaultColor(option.overlay);
    }
    strAnnotationFontName = FontNameFromDefaults(kAnnotationFontName);
    strMeasurementFontName = FontNameFromDefaults(kMeasurementFontName);
    nAnnotationFontFactor = FactorFromDefaults(kAnnotationFontFactor);
    nMeasurementFontFactor = FactorFromDefaults(kMeasurementFontFactor);
    const long long width = UserDefaults::GetInteger(kAnnotationLineWidth).value_or(0);
    // Widths 1 to 4 are accepted; anything else becomes 1.
    nAnnotationLineWidth = width >= 1 && width <= 4 ? static_cast<int32_t>(width) : 1;
}

void SaveAnnotationProperties()
{
    // Writes the colour globals directly, so run LoadAnnotationProperties first, or the stored
    // colours are replaced by whatever the globals hold.
    for (const ColorOption& option : kColorOptions)
        UserDefaults::SetInteger(option.key, option.color->Packed());
    UserDefaults::SetString(kAnnotationFontName, strAnnotationFontName);
    UserDefaults::SetString(kMeasurementFontName, strMeasurementFontName);
    UserDefaults::SetInteger(kAnnotationFontFactor, nAnnotationFontFactor);
    UserDefaults::SetInteger(kMeasurementFontFactor, nMeasurementFontFactor);
    UserDefaults::SetInteger(kAnnotationLineWidth, nAnnotationLineWidth);
}

int64_t RecordInteger(const UserRecord& record, const char* name)
{
    const auto it = record.find(name);
    if (it == record.end())
        return 0;
    // A value held as another type, such as the text "40", is not converted and counts as 0.
    const long long* value = std::get_if<long long>(&it->second);
    return value ? *value : 0;
}

std::string RecordString(const UserRecord& record, const char* name)
{
    const auto it = record.find(name);
    if (it == record.end())
        return std::string();
    // Likewise a number is not turned into text but gives an empty string.
    const std::string* value = std::get_if<std::string>(&it->second);
    return value ? *value : std::string();
}

void LoadDefaultAnnotations()
{
    NSDefaultAnnotation::readAllDefaultModalities();
}

void SaveDefaultAnnotations()
{
    NSDefaultAnnotation::writeAllDefaultModalities();
}

// The three keys must stay the same as in DecodeLevelWindow; a renamed key would load as 0 or an
// empty title.
UserRecord EncodeLevelWindow(const NSLevelWindow& preset)
{
    return {{"Title", preset.title},
            {"Level", static_cast<long long>(preset.level)},
            {"Window", static_cast<long long>(preset.window)}};
}

NSLevelWindow DecodeLevelWindow(const UserRecord& record)
{
    NSLevelWindow preset;
    preset.title = RecordString(record, "Title");
    preset.level = RecordInteger(record, "Level");
    preset.window = RecordInteger(record, "Window");
    return preset;
}

// Its keys have to match DecodeMouseOption, where a missing one reads as 0.
UserRecord EncodeMouseOption(const NSMouseOption& option)
{
    return {{"Middle Tool", static_cast<long long>(option.middleTool)},
            {"Right Tool", static_cast<long long>(option.rightTool)},
            {"Middle Scroll", static_cast<long long>(option.middleScroll)}};
}

NSMouseOption DecodeMouseOption(const UserRecord& record)
{
    NSMouseOption option;
    option.middleTool = RecordInteger(record, "Middle Tool");
    option.rightTool = RecordInteger(record, "Right Tool");
    option.middleScroll = RecordInteger(record, "Middle Scroll");
    return option;
}

void LoadLevelWindowDefaults()
{
    // Each row is title, level and window. Read as centre and width, the lung preset of -500 and
    // 1500 spans -1250 to 250.
    g_arLevelWindows = std::vector<NSLevelWindow>{
        {"CT - Abdomen", 40, 400},         {"CT - Lung", -500, 1500},
        {"CT - Bone", 750, 3500},          {"CT - Brain", 40, 80},
        {"CT - Pelvis", 50, 250},          {"CT - Mediastinum", 50, 300},
        {"CT - Posterior fossa", 80, 250}, {"CT - Cerebrum", 40, 120},
        {"US - Low Contrast", 80, 190},
    };
}

void LoadLevelWindows()
{
    // A stored list replaces the built-in presets even when empty; a value that is no list at
    // all counts as absent.
    std::optional<std::vector<NSLevelWindow>> stored =
        LoadRecords<NSLevelWindow>(kLevelWindowValues, DecodeLevelWindow);
    if (stored)
        g_arLevelWindows = std::move(stored);
    else
        LoadLevelWindowDefaults();
}

void SaveLevelWindows()
{
    // A list never loaded is not written, so the stored presets survive. A list the person has
    // emptied is written and stays empty on the next load.
    if (g_arLevelWindows)
        SaveRecords(kLevelWindowValues, *g_arLevelWindows, EncodeLevelWindow);
}

void LoadMouseOptionsDefaults()
{
    g_arMouseOptions = std::vector<NSMouseOption>{{1, 4, 2}, {0, 4, 2}, {1, 0, 2}};
    g_nMiddleScrollType = 2;
    g_nMouseSensitivity = 50;
}

void LoadMouseOptions()
{
    std::optional<std::vector<NSMouseOption>> stored = LoadRecords<NSMouseOption>(kMouseOptions, DecodeMouseOption);
    // Without a stored list the scroll type and sensitivity also go back to their defaults, even
    // if their own keys hold values.
    if (!stored)
    {
        LoadMouseOptionsDefaults();
        return;
    }
    g_arMouseOptions = std::move(stored);
    // A missing or unreadable text keeps the current value, and the two settings are decided
    // separately.
    if (std::optional<int64_t> scroll = DecimalFromDefaults(kMiddleScrollType))
        g_nMiddleScrollType = *scroll;
    if (std::optional<int64_t> sensitivity = DecimalFromDefaults(kMouseSensitivity))
        g_nMouseSensitivity = *sensitivity;
}

void SaveMouseOptions()
{
    // Nothing is written before the options are loaded, which also protects the stored scroll type
    // and sensitivity.
    if (!g_arMouseOptions)
        return;
    SaveRecords(kMouseOptions, *g_arMouseOptions, EncodeMouseOption);
    // Decimal strings: std::to_string never groups digits or follows the locale for integers.
    UserDefaults::SetString(kMiddleScrollType, std::to_string(g_nMiddleScrollType));
    UserDefaults::SetString(kMouseSensitivity, std::to_string(g_nMouseSensitivity));
}

void LoadAnonymizingOptions()
{
    // Every flag is on before the stored array is looked at, so options the array does not reach
    // stay on: a stored {0, 1} turns off only the first.
    std::memset(g_uAnonOptions, 1, sizeof g_uAnonOptions);
    std::optional<std::vector<long long>> values = UserDefaults::GetIntegerArray(kAnonymizingOptions);
    if (!values)
        return;
    // Both limits are needed, since the stored array may be shorter or longer than the flags.
    for (size_t i = 0; i < values->size() && i < kAnonymizingOptionCount; ++i)
        g_uAnonOptions[i] = (*values)[i] != 0 ? 1 : 0;
}

void SaveAnonymizingOptions()
{
    std::vector<long long> values;
    // Any nonzero flag is stored as 1.
    for (unsigned char flag : g_uAnonOptions)
        values.push_back(flag != 0 ? 1 : 0);
    UserDefaults::SetIntegerArray(kAnonymizingOptions, values);
}

bool GetLoadSeriesAutomatically()
{
    return g_bLoadSeriesAutomatically;
}
bool GetUseExtDictionary()
{
    return g_bUseExtDictionary;
}
bool GetShowAnnotationsInUS()
{
    return g_bShowAnnotationsInUS;
}
bool GetShowAnnotationsInOT()
{
    return g_bShowAnnotationsInOT;
}
bool GetDrawShapeCenter()
{
    return g_bDrawShapeCenter;
}
bool GetUseSeriesTemplate()
{
    return bUseSeriesTemplate;
}
std::string GetExtDictionaryFile()
{
    return g_strExtDictionaryFile;
}
CStringA GetSeriesTemplateFile()
{
    return strSeriesTemplateFile;
}

bool GetApplyZoomToRange()
{
    return bApplyZoomToRange;
}
bool GetApplySelectionToRange()
{
    return bApplySelectionToRange;
}
bool GetApplyProcessingToRange()
{
    return bApplyProcessingToRange;
}
bool GetApplyAnnotationsToRange()
{
    return bApplyAnnotationsToRange;
}
bool GetApplyWindowToRange()
{
    return bApplyWindowToRange;
}
// This and the four setters below write to the settings at once, so no separate save call is
// needed.
void SetApplyZoomToRange(bool on)
{
    SetFrameRangeFlag(bApplyZoomToRange, on);
}
void SetApplySelectionToRange(bool on)
{
    SetFrameRangeFlag(bApplySelectionToRange, on);
}
void SetApplyProcessingToRange(bool on)
{
    SetFrameRangeFlag(bApplyProcessingToRange, on);
}
void SetApplyAnnotationsToRange(bool on)
{
    SetFrameRangeFlag(bApplyAnnotationsToRange, on);
}
void SetApplyWindowToRange(bool on)
{
    SetFrameRangeFlag(bApplyWindowToRange, on);
}

bool GetViewAnnotations()
{
    return bViewAnnotations;
}
bool GetViewKeptSelections()
{
    return bViewKeptSelections;
}
bool GetViewRegionsOfInterest()
{
    return bViewRegionsOfInterest;
}
bool GetViewOverlays()
{
    return bViewOverlays;
}

// The annotation and measurement tools show their layer while they are in use.
bool GetViewTextsAndArrows()
{
    const int tool = NSTool::getTool();
    // The tool only overrides the flag and does not change it, so a hidden layer disappears again
    // when another tool is chosen.
    return (tool >= 21 && tool <= 24) || bViewTextAndArrows;
}

bool GetViewMeasurements()
{
    const int tool = NSTool::getTool();
    // Tools 23 and 24 are also in the range of GetViewTextsAndArrows, so while one of them is
    // current both layers show.
    return (tool >= 13 && tool <= 16) || tool == 23 || tool == 24 || bViewMeasurements;
}

bool GetViewSelections()
{
    const int tool = NSTool::getTool();
    // Tools 4 to 10 force this layer on, with both ends included.
    return (tool >= 4 && tool <= 10) || bViewSelections;
}

// The colour getters return packed values and fall back to orange, or to magenta for the overlay,
// when the colour is not valid.
unsigned int GetAnnotationColor()
{
    return PackedOrDefault(colorAnnotation, false);
}
unsigned int GetDistanceColor()
{
    return PackedOrDefault(colorDistance, false);
}
unsigned int GetAngleColor()
{
    return PackedOrDefault(colorAngle, false);
}
unsigned int GetPolylineColor()
{
    return PackedOrDefault(colorPolyline, false);
}
unsigned int GetOverlayColor()
{
    return PackedOrDefault(colorOverlay, true);
}
int GetLineWidth()
{
    return nAnnotationLineWidth;
}
std::string GetAnnotationFontName()
{
    return strAnnotationFontName;
}
std::string GetMeasurementFontName()
{
    return strMeasurementFontName;
}
int GetAnnotationFontFactor()
{
    return nAnnotationFontFactor;
}
int GetMeasurementFontFactor()
{
    return nMeasurementFontFactor;
}
// The result points to the same buffer as that of GetMeasurementFont, so calling one changes the
// name seen through the other's pointer. It must not be freed.
_MFONT* GetAnnotationFont()
{
    return FillFont(strAnnotationFontName);
}
_MFONT* GetMeasurementFont()
{
    return FillFont(strMeasurementFontName);
}

// The size depends on the current font and factor, so a size kept by a caller is out of date once
// either changes. A width of 0 gives size 0.
int GetAnnotationFontSize(int width)
{
    return FontSizeForWidth(strAnnotationFontName, nAnnotationFontFactor, width);
}

int GetMeasurementFontSize(int width)
{
    return FontSizeForWidth(strMeasurementFontName, nMeasurementFontFactor, width);
}

// The views keep the built-in sensitivity whatever the mouse dialog stored.
int GetMouseSensitivity()
{
    // g_nMouseSensitivity is still loaded and saved, but changing it has no effect on this result.
    return 50;
}
