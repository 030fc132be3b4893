#pragma once

// Menu and toolbar items are enabled, ticked and pictured by their tags. The rules read one
// snapshot of the viewer's state, so that they can be judged without a window.

#include <optional>
#include <string>

class AppDelegate;
class QAction;

struct CommandState
{
    bool busy = false; // a DICOMDIR load is unfinished
    unsigned long seriesCount = 0;
    int activeIndex = -1;
    bool activeSeries = false;
    bool frameworkSeries = false;
    unsigned long frames = 0;    // visible frames
    unsigned long allFrames = 0; // hidden ones included
    int activeFrame = 0;
    bool image = false;      // the framework series' image of the active frame
    bool uiImage = false;    // the application series' display image of the active frame
    bool activeFile = false; // the application series' active file
    bool monoImage = false;
    bool paletteImageWithPalette = false;
    bool firstFile16BitGrey = false;
    bool activeFrameFile16BitGrey = false;
    bool ultrasound = false;
    bool pixelSpacing = false;
    bool usRegions = false;
    int unit = 0;
    bool annotationsRoisOrPolylines = false;
    bool annotationsOrRois = false;
    bool volumeSeries = false; // at least 5 frames of CT, MR or PET, or enhanced ultrasound
    bool canUndo = false;
    bool canRedo = false;
    bool pasteboardHasItems = false;
    bool ejectableDICOMDIR = false;
    bool sameStudyOther = false;
    bool samePatientOther = false;
    bool dbHasSelectedResults = false;
    bool networkHasSelectedResults = false;
    bool serverListNotEmpty = false;
    int tool = 1;
    bool syncFrames = false;
    bool syncLevelWindow = false;
    bool crossReferenceLines = false;
    bool allLocalizerLines = false;
    bool seriesViewHidden = true;
    bool mprViewHidden = true;
    bool showHorizontalRuler = false;
    bool showVerticalRuler = false;
    bool showGrid = false;
    bool applyProcessing = false;
    bool applySelection = false;
    bool applyAnnotations = false;
    bool applyZoom = false;
    bool viewAnnotations = true;
    bool viewTextsAndArrows = true;
    bool viewMeasurements = true;
    bool viewSelections = true;
    bool viewKeptSelections = true;
    bool viewRegionsOfInterest = true;
    bool viewOverlays = true;
    bool regionExists = false;
    bool regionCanUndo = false;
    bool regionCanRedo = false;
    unsigned long keptSelections = 0;
    bool anyRegionInRange = false;
    int palette = 0;
};

struct ItemValidation
{
    bool enabled = true;
    std::optional<bool> checked; // set when the rule ticks the item
};

struct ToolbarValidation
{
    bool enabled = true;
    std::string image;              // a new image of the item, "" to leave it
    std::string selectedIdentifier; // the toolbar's selected item, "" to leave it
    int paletteTag = 0;             // the palette pop-up item to select, 0 to leave it
};

class CommandValidation
{
public:
    // The rule of a menu tag; nullopt when no rule names the tag (the item is then enabled
    // unless its own validator says otherwise).
    static std::optional<ItemValidation> menuRule(int nTag, const CommandState& state);
    static ToolbarValidation toolbarRule(int nTag, const std::string& identifier, const CommandState& state);
    // The toolbar item identifier of a tool code ("" for none).
    static std::string toolIdentifier(int nTool);

    // The viewer's state now. The removable media are looked at (a read of the mount table and
    // a look at each medium) only with bMedia: no toolbar item and only the items that open a
    // medium's file set read them, and a frame step validates its item and the toolbar.
    static CommandState gather(const AppDelegate& delegate, bool bMedia = true);
    // True for the menu tags whose rule reads the removable media.
    static bool readsMedia(int nTag);
    // Applies the tag's rule to the item (check state included); nullopt without a rule.
    static std::optional<bool> validateMenuItem(const AppDelegate& delegate, QAction* item);
};
