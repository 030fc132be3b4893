/*
 * Builds the menu bar from a static table and routes its commands to callbacks given by the owner.
 * The constructor walks the table once, makes the Qt menus and actions, and stores tag, action
 * name, help anchor and built state on each action as properties. A triggered command goes to the
 * dispatcher with its name and action, while the validator decides whether a built command is
 * enabled when its menu is about to open or when ValidateAll is called. Items can be looked up by
 * tag or by action name, and further ones can be added to or removed from a menu at run time.
 */
#include "MainMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <cstring>
#include <vector>

namespace
{
// The help book's section of each mouse tool and of cine and MPR, shown by the help window.
const struct
{
    // This has to be spelled exactly as in the menu table, with the same case and the trailing
    // colon, because it is compared byte for byte. A misspelled entry raises no error: the command
    // just ends up without a help anchor.
    const char* action;
    // An element id of the help book. Several commands may share one section, as the three zoom
    // tools do with "tools_zoom". HelpWindow::showAnchor falls back to the contents page for an id
    // that the book does not hold.
    const char* anchor;
} kHelpAnchors[] = {
    {"onMenuToolsPanHand:", "tools_pan"},
    {"onMenuToolsLevelWindow:", "tools_level_window"},
    {"onMenuToolsFrameBrowser:", "tools_frame_browser"},
    {"onMenuToolsZoomInOut:", "tools_zoom"},
    {"onMenuToolsZoomWindow:", "tools_zoom"},
    {"onMenuToolsDynamicZoom:", "tools_zoom"},
    {"onMenuToolsSelectionRectangle:", "tools_selection"},
    {"onMenuToolsSelectionPolygon:", "tools_selection"},
    {"onMenuToolsSelectionCircle:", "tools_selection"},
    {"onMenuToolsSelectionEllipse:", "tools_selection"},
    {"onMenuToolsSelectionFreeHand:", "tools_selection"},
    {"onMenuToolsSelectionMagicWand:", "tools_magic_wand"},
    {"onMenuToolsSelectionEyedropper:", "tools_eyedropper"},
    {"onMenuToolsROITool:", "tools_roi"},
    {"onMenuToolsRectangularROITool:", "tools_rectangular_roi"},
    {"onMenuToolsIntensityColorPicker:", "tools_intensity_picker"},
    {"onMenuToolsCropTool:", "tools_crop"},
    {"onMenuToolsMeasureDistance:", "tools_measure_distance"},
    {"onMenuToolsMeasureAngle1:", "tools_measure_angle"},
    {"onMenuToolsMeasureAngle2:", "tools_measure_angle"},
    {"onMenuToolsMeasureCobbAngle:", "tools_measure_cobb_angle"},
    {"onMenuToolsPolyline:", "tools_polyline"},
    {"onMenuToolsAnnotationText:", "tools_annotation_text"},
    {"onMenuToolsAnnotationArrow:", "tools_annotation_arrow"},
    {"onMenuToolsEraseAnnotation:", "tools_erase_annotation"},
    {"onMenuToolsMoveAnnotation:", "tools_move_annotation"},
    {"onMenuMoviePlay:", "tools_cine"},
    {"onMenuWindowViewMPR:", "tools_mpr"},
};

// Searches the short list in order and returns the literal itself, so the result stays valid for
// the whole run and needs no freeing. Null means that the command has no section of its own:
// "onMenuMoviePlay:" gives "tools_cine", while "onMenuMovieStop:" is not listed and gives null.
// The constructor then sets no "helpAnchor" property at all, which lets a reader of the property
// tell the two cases apart. The argument must not be null, since strcmp reads it.
const char* HelpAnchorOf(const char* action)
{
    for (const auto& each : kHelpAnchors)
        if (std::strcmp(each.action, action) == 0)
            return each.anchor;
    return nullptr;
}

// One top-level menu as a flat list of rows. Nesting is written with marker rows and not with
// nested lists, so the constructor can build a menu of any depth in one pass with a stack. The
// order of the rows is the order on screen.
struct MenuSpec
{
    // Shown in the menu bar and also the text that MenuTitled compares, so renaming a menu here
    // means changing the callers that look it up by title.
    const char* title;
    std::vector<MenuItemSpec> items; // a submenu's items follow its opening item, up to "<"
};

// On Linux the Command key of the shortcuts is Control.
const std::vector<MenuSpec>& MenuTable()
{
    // Built on the first call and kept until the program ends, so the pointers to its strings stay
    // valid. A row gives title, tag, action name, shortcut and whether it can be checked. Rows
    // titled "-" or "<", or ending in ">", shape the menu, and their other fields are not read.
    // Text fields must be "" and never null, because the constructor measures and compares them.
    // Titles are no key: "Active Series" stands under both send submenus, with tags 1120 and 1125.
    // Many commands have tag 0, so only their action name tells them apart.
    static const std::vector<MenuSpec> table = {
        {"File",
         {
             {"Open File...", 1012, "onMenuFileOpenFile:", "Ctrl+O", false},
             {"Open Folder...", 1011, "onMenuFileOpenFolder:", "", false},
             {"Open All Series in Folder...", 1010, "onMenuFileOpenAllSeriesInFolder:", "Ctrl+Shift+O", false},
             {"Open Zip File...", 1013, "onMenuFileOpenZipFile:", "", false},
             {"-", 0, "", "", false},
             {"Open Series...", 1014, "onMenuFileOpenSeries:", "", false},
             {"Open Study...", 1015, "onMenuFileOpenStudy:", "", false},
             {"Open All Series in DICOMDIR...", 1016, "onMenuFileOpenAllSeriesInDICOMDIR:", "Ctrl+Shift+D", false},
             {"Open Range...", 1017, "onMenuFileOpenRange:", "", false},
             {"Open DICOM CD/DVD", 1018, "onMenuFileOpenDICOMCDDVD:", "", false},
             {"Open All Series in DICOM CD/DVD", 1019, "onMenuFileOpenAllSeriesInDICOMCDDVD:", "", false},
             {"-", 0, "", "", false},
             {"Close", 1020, "onMenuFileClose:", "Ctrl+W", false},
             {"Close All", 1030, "onMenuFileCloseAll:", "Ctrl+Shift+W", false},
             {"Revert", 1040, "onMenuFileRevert:", "", false},
             {"-", 0, "", "", false},
             {"Copy File to Folder...", 1060, "onMenuFileCopyFileToFolder:", "", false},
             {"Copy Series to Folder...", 1061, "onMenuFileCopySeriesToFolder:", "", false},
             {"Copy Study to Folder...", 1062, "onMenuFileCopyStudyToFolder:", "", false},
             {"Copy All Patient Series to Folder...", 1063, "onMenuFileCopyAllPatientSeriesToFolder:", "", false},
             {"Copy All Series to Folder...", 1064, "onMenuFileCopyAllSeriesToFolder:", "", false},
             {"New DICOMDIR...", 1070, "onMenuFileNewDICOMDIR:", "", false},
             {"Send to Database>", 0, "", "", false},
             {"Active Series", 1120, "onMenuFileSendTheActiveSeriesToDatabase:", "", false},
             {"Active Study", 1121, "onMenuFileSendTheActiveStudyToDatabase:", "", false},
             {"Active Patient", 1122, "onMenuFileSendTheActivePatientToDatabase:", "", false},
             {"All Series", 1123, "onMenuFileSendAllSeriesToDatabase:", "", false},
             {"Selected Series...", 1124, "onMenuFileSendSelectedSeriesToDatabase:", "", false},
             {"<", 0, "", "", false},
             {"Send to DICOM Node>", 0, "", "", false},
             {"Active Series", 1125, "onMenuFileSendTheActiveSeriesToCStoreSCP:", "", false},
             {"Active Study", 1126, "onMenuFileSendTheActiveStudyToCStoreSCP:", "", false},
             {"Active Patient", 1127, "onMenuFileSendTheActivePatientToCStoreSCP:", "", false},
             {"All Series", 1128, "onMenuFileSendAllSeriesToCStoreSCP:", "", false},
             {"Selected Series...", 1129, "onMenuFileSendSelectedSeriesToCStoreSCP:", "", false},
             {"-", 0, "", "", false},
             {"Folder...", 0, "onMenuFileSendFolderToCStoreSCP:", "", false},
             {"<", 0, "", "", false},
             {"-", 0, "", "", false},
             {"Export Selected Series>", 0, "", "", false},
             {"DICOM to HTML...", 1080, "onMenuFileExportSelectedSeriesDICOMToHTMLFile:", "", false},
             {"Series to HTML...", 1081, "onMenuFileExportSelectedSeriesToHTMLFile:", "", false},
             {"DICOM to Movie File...", 1082, "onMenuFileExportSelectedSeriesDICOMToMovieFile:", "", false},
             {"Headers to Text Files...", 1083, "onMenuFileExportSelectedSeriesHeadersToTextFile:", "", false},
             {"Frames to JPEG Files...", 1084, "onMenuFileExportSelectedSeriesFramesToJPEGFile:", "", false},
             {"Frames to TIFF Files...", 1085, "onMenuFileExportSelectedSeriesFramesToTIFFFile:", "", false},
             {"Frames to PNG Files...", 1086, "onMenuFileExportSelectedSeriesFramesToPNGFile:", "", false},
             {"Frames to TIFF 16-bit Files...", 1087, "onMenuFileExportSelectedSeriesFramesToTIFF16File:", "", false},
             {"Frames to BMP Files...", 1088, "onMenuFileExportSelectedSeriesFramesToBitmapFile:", "", false},
             {"<", 0, "", "", false},
             {"Export All Series>", 0, "", "", false},
             {"DICOM to HTML...", 1100, "onMenuFileExportAllSeriesDICOMToHTMLFile:", "", false},
             {"Series to HTML...", 1101, "onMenuFileExportAllSeriesToHTMLFile:", "", false},
             {"DICOM to Movie File...", 1102, "onMenuFileExportAllSeriesDICOMToMovieFile:", "", false},
             {"Headers to Text Files...", 1103, "onMenuFileExportAllSeriesHeadersToTextFile:", "", false},
             {"Frames to JPEG Files...", 1104, "onMenuFileExportAllSeriesFramesToJPEGFile:", "", false},
             {"Frames to TIFF Files...", 1105, "onMenuFileExportAllSeriesFramesToTIFFFile:", "", false},
             {"Frames to PNG Files...", 1106, "onMenuFileExportAllSeriesFramesToPNGFile:", "", false},
             {"Frames to TIFF 16-bit Files...", 1107, "onMenuFileExportAllSeriesFramesToTIFF16File:", "", false},
             {"Frames to BMP Files...", 1108, "onMenuFileExportAllSeriesFramesToBitmapFile:", "", false},
             {"<", 0, "", "", false},
             {"Create DICOM CD/DVD...", 1170, "onMenuFileCreateDicomCD:", "", false},
             {"Create Zip File...", 1180, "onMenuFileCreateZipFile:", "", false},
             {"Export MPR Planes as DICOM Files...", 0, "onMenuMPRExportMPRPlanesAsDICOMFiles:", "", false},
             {"-", 0, "", "", false},
             {"Page Setup...", 0, "onMenuFilePageSetup:", "", false},
             {"Print...", 1200, "onMenuFilePrint:", "Ctrl+P", false},
             {"Print Series Header", 1201, "onMenuFilePrintSeriesHeader:", "", false},
             {"Print Images...", 1202, "onMenuFilePrintImages:", "", false},
             {"-", 0, "", "", false},
             {"Batch Convert DICOM to Image Format...", 0, "onMenuFileBatchConvertDICOMToImageFormat:", "", false},
             {"Batch Convert DICOM to Movie...", 0, "onMenuFileBatchConvertDICOMToMovie:", "", false},
             {"Batch Export DICOM Headers...", 0, "onMenuFileBatchExportDICOMHeaders:", "", false},
             {"Search Folder for Files...", 0, "onMenuFileSearchFolderForFiles:", "", false},
             {"Search Folder for Tags...", 0, "onMenuFileSearchFolderForTags:", "", false},
             {"-", 0, "", "", false},
             {"Quit Vistrel", 0, "onMenuFileQuit:", "Ctrl+Q", false},
         }},
        {"Edit",
         {
             {"Undo", 2010, "onMenuEditUndo:", "Ctrl+Z", false},
             {"Redo", 2020, "onMenuEditRedo:", "Ctrl+Shift+Z", false},
             {"-", 0, "", "", false},
             {"Set Frame Range...", 2030, "onMenuEditSetFrameRange:", "", false},
             {"Apply to Frame Range>", 0, "", "", false},
             {"Processing Actions", 2041, "onMenuEditApplyToFrameRangeProcessingActions:", "", true},
             {"Selection Actions", 2042, "onMenuEditApplyToFrameRangeSelectionActions:", "", true},
             {"Annotation Actions", 2043, "onMenuEditApplyToFrameRangeAnnotationActions:", "", true},
             {"Zoom Actions", 2044, "onMenuEditApplyToFrameRangeZoomActions:", "", true},
             {"<", 0, "", "", false},
             {"-", 0, "", "", false},
             {"Copy Image", 2050, "onMenuEditCopyImage:", "Ctrl+C", false},
             {"Copy Annotated Image", 2060, "onMenuEditCopyAnnotatedImage:", "Ctrl+Shift+C", false},
             {"Copy Patient Data", 2070, "onMenuEditCopyPatientData:", "", false},
             {"Empty Pasteboard", 2170, "onMenuEditEmptyPasteboard:", "", false},
             {"-", 0, "", "", false},
             {"Edit Series Headers...", 0, "onMenuEditSeriesHeaders:", "", false},
         }},
        {"View",
         {
             {"Synchronized Series Frames", 3080, "onMenuViewSyncronizedSeriesFrames:", "", true},
             {"Synchronized Series Level-Window", 3090, "onMenuViewSynchronizedSeriesLevelWindow:", "", true},
             {"Cross-Reference Lines", 3130, "onMenuViewCrossReferenceLines:", "", true},
             {"All Localizer Lines", 3120, "onMenuViewAllLocalizerLines:", "", true},
             {"Synchronize Field of View", 3100, "onMenuViewSynchronizeFieldOfView:", "", false},
             {"-", 0, "", "", false},
             {"Level-Window Panel", 0, "onMenuViewLevelWindowPanel:", "", false},
             {"Selection Tolerance Panel", 0, "onMenuViewSelectionTolerancePanel:", "", false},
             {"DICOMDIR Contents", 0, "onMenuViewDICOMDIRContents:", "", false},
             {"-", 0, "", "", false},
             {"Show Rulers", 3160, "onMenuViewShowRulers:", "", true},
             {"Show Grid", 3170, "onMenuViewShowGrid:", "", true},
             {"-", 0, "", "", false},
             {"Annotations", 4010, "onMenuViewAnnotations:", "", true},
             {"Texts and Arrows", 4020, "onMenuViewTextsAndArrows:", "", true},
             {"Measurements", 4030, "onMenuViewMeasurements:", "", true},
             {"Selections", 4040, "onMenuViewSelections:", "", true},
             {"Kept Selections", 4050, "onMenuViewKeptSelections:", "", true},
             {"Regions of Interest", 4060, "onMenuViewRegionsOfInterest:", "", true},
             {"Overlays", 4070, "onMenuViewOverlays:", "", true},
             {"-", 0, "", "", false},
             {"File Content...", 3180, "onMenuViewFileContent:", "", false},
             {"Hexadecimal Viewer...", 3190, "onMenuViewHexadecimalViewer:", "", false},
             {"File Information...", 3200, "onMenuViewFileInformation:", "", false},
             {"-", 0, "", "", false},
             {"Delete All Annotations", 2091, "onMenuDeleteAllAnnotations:", "", false},
             {"-", 0, "", "", false},
             {"Region>", 0, "", "", false},
             {"First Region", 3140, "onMenuRegionFirstRegion:", "", false},
             {"Previous Region", 3141, "onMenuRegionPreviousRegion:", "", false},
             {"Next Region", 3142, "onMenuRegionNextRegion:", "", false},
             {"Last Region", 3143, "onMenuRegionLastRegion:", "", false},
             {"-", 0, "", "", false},
             {"US Region Details...", 3150, "onMenuRegionViewUSRegionDetails:", "", false},
             {"<", 0, "", "", false},
             {"Volume>", 0, "", "", false},
             {"First Volume", 0, "onMenuVolumeFirstVolume:", "", false},
             {"Previous Volume", 0, "onMenuVolumePreviousVolume:", "", false},
             {"Next Volume", 0, "onMenuVolumeNextVolume:", "", false},
             {"Last Volume", 0, "onMenuVolumeLastVolume:", "", false},
             {"<", 0, "", "", false},
         }},
        {"Image",
         {
             {"View>", 0, "", "", false},
             {"First Image", 5010, "onMenuImageViewFirstImage:", "Home", false},
             {"Previous Image", 5011, "onMenuImageViewPreviousImage:", "Left", false},
             {"Next Image", 5012, "onMenuImageViewNextImage:", "Right", false},
             {"Last Image", 5013, "onMenuImageViewLastImage:", "End", false},
             {"-", 0, "", "", false},
             {"Frames Window", 0, "onMenuImageViewFrameWindow:", "", false},
             {"<", 0, "", "", false},
             {"Zoom>", 0, "", "", false},
             {"Actual Size", 5020, "onMenuImageZoomActualSize:", "Ctrl+0", false},
             {"Zoom In", 5021, "onMenuImageZoomIn:", "Ctrl+=", false},
             {"Zoom Out", 5022, "onMenuImageZoomOut:", "Ctrl+-", false},
             {"Fit on Screen", 5023, "onMenuImageZoomFitOnScreen:", "Ctrl+9", false},
             {"Fit Width", 5024, "onMenuImageZoomFitWidth:", "", false},
             {"Fit Height", 5025, "onMenuImageZoomFitHeight:", "", false},
             {"<", 0, "", "", false},
             {"Level-Window>", 0, "", "", false},
             {"Default Level-Window", 5090, "onMenuImageDefaultLevelWindow:", "Ctrl+Shift+0", false},
             {"-", 0, "", "", false},
             {"<", 0, "", "", false},
             {"-", 0, "", "", false},
             {"Image Size...", 5030, "onMenuImageImageSize:", "", false},
             {"Canvas Size...", 5031, "onMenuImageCanvasSize:", "", false},
             {"-", 0, "", "", false},
             {"Rotate 90\u00b0 Left", 5040, "onMenuImageRotateLeft:", "", false},
             {"Rotate 90\u00b0 Right", 5041, "onMenuImageRotateRight:", "", false},
             {"Rotate 180\u00b0", 5042, "onMenuImageRotate180:", "", false},
             {"Flip Horizontal", 5043, "onMenuImageFlipHorizontal:", "", false},
             {"Flip Vertical", 5044, "onMenuImageFlipVertical:", "", false},
             {"Invert Intensity", 5060, "onMenuImageInvertIntensity:", "", false},
             {"Invert Frame Order", 5200, "onMenuImageInvertFrameOrder:", "", false},
             {"Show/Hide Frames...", 5220, "onMenuImageShowHideFrames:", "", false},
             {"-", 0, "", "", false},
             {"Palette>", 0, "", "", false},
             {"Grayscale", 5250, "onMenuImagePaletteGrayscale:", "", false},
             {"Blackbody", 5251, "onMenuImagePaletteBlackbody:", "", false},
             {"Cardiac", 5252, "onMenuImagePaletteCardiac:", "", false},
             {"Fiveramp", 5253, "onMenuImagePaletteFiveramp:", "", false},
             {"Flow", 5254, "onMenuImagePaletteFlow:", "", false},
             {"Fusion16", 5255, "onMenuImagePaletteFusion16:", "", false},
             {"GE Color", 5256, "onMenuImagePaletteGEColor:", "", false},
             {"Grayrain", 5257, "onMenuImagePaletteGrayrain:", "", false},
             {"Hotiron", 5258, "onMenuImagePaletteHotiron:", "", false},
             {"NIH", 5259, "onMenuImagePaletteNIH:", "", false},
             {"Spectrum", 5260, "onMenuImagePaletteSpectrum:", "", false},
             {"Slope", 5261, "onMenuImagePaletteSlope:", "", false},
             {"<", 0, "", "", false},
             {"View Palette...", 5270, "onMenuImageViewPalette:", "", false},
             {"-", 0, "", "", false},
             {"Save As Image...", 5290, "onMenuImageSaveAsImage:", "", false},
             {"Save As Zip File...", 5300, "onMenuImageSaveAsZipFile:", "", false},
             {"Save As TIFF 16-bit...", 5310, "onMenuImageSaveAsTIFF16:", "", false},
             {"-", 0, "", "", false},
             {"Pixel Spacing Setup...", 5230, "onMenuImagePixelSpacingSetup:", "", false},
             {"Measurement Units>", 0, "", "", false},
             {"Pixels", 5241, "onMenuImageMeasurementUnitsPixels:", "", true},
             {"Millimeters", 5242, "onMenuImageMeasurementUnitsMillimeters:", "", true},
             {"Centimeters", 5243, "onMenuImageMeasurementUnitsCentimeters:", "", true},
             {"US Region Units", 5244, "onMenuImageMeasurementUnitsUSRegionUnits:", "", true},
             {"<", 0, "", "", false},
         }},
        {"Filter",
         {
             {"Blur", 6010, "onMenuFilterBlur:", "", false},
             {"Blur More", 6011, "onMenuFilterBlurMore:", "", false},
             {"Gaussian Blur", 6012, "onMenuFilterGaussianBlur:", "", false},
             {"Smoothing...", 6013, "onMenuFilterSmoothing:", "", false},
             {"Local Averaging...", 6014, "onMenuFilterLocalAveraging:", "", false},
             {"-", 0, "", "", false},
             {"Sharpen", 6020, "onMenuFilterSharpen:", "", false},
             {"Sharpen More", 6021, "onMenuFilterSharpenMore:", "", false},
             {"Unsharp Mask...", 6022, "onMenuFilterUnsharpMask:", "", false},
             {"Enhance Focus", 6023, "onMenuFilterEnhanceFocus:", "", false},
             {"-", 0, "", "", false},
             {"Edge Detection>", 0, "", "", false},
             {"Laplacian", 6030, "onMenuFilterEdgeDetectionLaplacian:", "", false},
             {"Laplacian of Gaussian", 6031, "onMenuFilterEdgeDetectionLaplacianOfGaussian:", "", false},
             {"Prewitt", 6032, "onMenuFilterEdgeDetectionPrewitt:", "", false},
             {"Sobel", 6033, "onMenuFilterEdgeDetectionSobel:", "", false},
             {"Kirsch", 6034, "onMenuFilterEdgeDetectionKirsch:", "", false},
             {"<", 0, "", "", false},
             {"Edge Enhancement>", 0, "", "", false},
             {"Laplacian", 6040, "onMenuFilterEdgeEnhancementLaplacian:", "", false},
             {"Prewitt", 6041, "onMenuFilterEdgeEnhancementPrewitt:", "", false},
             {"Sobel", 6042, "onMenuFilterEdgeEnhancementSobel:", "", false},
             {"Kirsch", 6043, "onMenuFilterEdgeEnhancementKirsch:", "", false},
             {"-", 0, "", "", false},
             {"Adjust Edge Enhancement...", 6044, "onMenuFilterAdjustEdgeEnhancement:", "", false},
             {"<", 0, "", "", false},
             {"-", 0, "", "", false},
             {"Min Mask...", 6050, "OnMenuFilterMinMask:", "", false},
             {"Median Mask...", 6051, "OnMenuFilterMedianMask:", "", false},
             {"Max Mask...", 6052, "OnMenuFilterMaxMask:", "", false},
             {"Dust And Scratches...", 6053, "onMenuFilterDustAndScratches:", "", false},
             {"-", 0, "", "", false},
             {"Subtraction...", 6060, "onMenuFilterSubtraction:", "", false},
             {"Simple Mask...", 6070, "onMenuFilterSimpleMask:", "", false},
         }},
        {"Movie",
         {
             {"Play", 7010, "onMenuMoviePlay:", "Ctrl+Shift+P", false},
             {"Play Reverse", 7030, "onMenuMoviePlayReverse:", "", false},
             {"Play Loop", 7040, "onMenuMoviePlayLoop:", "", false},
             {"Play Sweep", 7050, "onMenuMoviePlaySweep:", "", false},
             {"Play Fast Forward", 7055, "onMenuMoviePlayFastForward:", "", false},
             {"Stop", 7020, "onMenuMovieStop:", "", false},
             {"Rewind", 7060, "onMenuMovieRewind:", "", false},
             {"Movie Options...", 7070, "onMenuMovieOptions:", "", false},
         }},
        {"Tools",
         {
             {"Pan Hand", 9010, "onMenuToolsPanHand:", "", true},
             {"Level-Window", 9020, "onMenuToolsLevelWindow:", "", true},
             {"Frame Browser", 9030, "onMenuToolsFrameBrowser:", "", true},
             {"Zoom In-Out", 9040, "onMenuToolsZoomInOut:", "", true},
             {"Zoom Window", 9050, "onMenuToolsZoomWindow:", "", true},
             {"Dynamic Zoom", 9060, "onMenuToolsDynamicZoom:", "", true},
             {"-", 0, "", "", false},
             {"Selection>", 0, "", "", false},
             {"Rectangle", 9071, "onMenuToolsSelectionRectangle:", "", true},
             {"Polygon", 9072, "onMenuToolsSelectionPolygon:", "", true},
             {"Circle", 9073, "onMenuToolsSelectionCircle:", "", true},
             {"Ellipse", 9074, "onMenuToolsSelectionEllipse:", "", true},
             {"Free Hand", 9075, "onMenuToolsSelectionFreeHand:", "", true},
             {"Magic Wand", 9076, "onMenuToolsSelectionMagicWand:", "", true},
             {"Eyedropper", 9077, "onMenuToolsSelectionEyedropper:", "", true},
             {"<", 0, "", "", false},
             {"ROI Tool", 9080, "onMenuToolsROITool:", "", true},
             {"Rectangular ROI Tool", 9090, "onMenuToolsRectangularROITool:", "", true},
             {"Intensity and Color Picker", 9100, "onMenuToolsIntensityColorPicker:", "", true},
             {"Crop Tool", 9110, "onMenuToolsCropTool:", "", true},
             {"-", 0, "", "", false},
             {"Measure Distance", 9120, "onMenuToolsMeasureDistance:", "", true},
             {"Measure Angle (Vertex First)", 9131, "onMenuToolsMeasureAngle1:", "", true},
             {"Measure Angle (Arm First)", 9132, "onMenuToolsMeasureAngle2:", "", true},
             {"Measure Cobb Angle", 9133, "onMenuToolsMeasureCobbAngle:", "", true},
             {"Polyline", 9140, "onMenuToolsPolyline:", "", true},
             {"-", 0, "", "", false},
             {"Text Annotation", 9150, "onMenuToolsAnnotationText:", "", true},
             {"Arrow Annotation", 9160, "onMenuToolsAnnotationArrow:", "", true},
             {"Erase Annotation", 9170, "onMenuToolsEraseAnnotation:", "", true},
             {"Move Annotation", 9180, "onMenuToolsMoveAnnotation:", "", true},
         }},
        {"Selection",
         {
             {"Select All", 10010, "onMenuSelectionSelectAll:", "Ctrl+A", false},
             {"Select by Histogram...", 10020, "onMenuSelectByHistogram:", "", false},
             {"Deselect", 10030, "onMenuSelectionDeselect:", "Ctrl+Shift+A", false},
             {"Invert Selection", 10040, "onMenuSelectionInvert:", "", false},
             {"-", 0, "", "", false},
             {"Crop to Selection", 10050, "onMenuSelectionCropToSelection:", "", false},
             {"Erase Selected Area", 10060, "onMenuSelectionEraseSelectedArea:", "", false},
             {"Fill Selected Area", 10070, "onMenuSelectionFillSelectedArea:", "", false},
             {"-", 0, "", "", false},
             {"Feather...", 10080, "onMenuSelectionFeather:", "", false},
             {"Modify>", 0, "", "", false},
             {"Similar", 10091, "onMenuSelectionModifySimilar:", "", false},
             {"Grow", 10092, "onMenuSelectionModifyGrow:", "", false},
             {"Smart Similar", 10093, "onMenuSelectionModifySmartSimilar:", "", false},
             {"Smart Grow", 10094, "onMenuSelectionModifySmartGrow:", "", false},
             {"Expand...", 10095, "onMenuSelectionModifyExpand:", "", false},
             {"Contract...", 10096, "onMenuSelectionModifyContract:", "", false},
             {"Trace Contour...", 10097, "onMenuSelectionModifyTraceContour:", "", false},
             {"Surround...", 10098, "onMenuSelectionModifySurround:", "", false},
             {"Add Interior", 10099, "onMenuSelectionModifyAddInterior:", "", false},
             {"<", 0, "", "", false},
             {"-", 0, "", "", false},
             {"Previous Selection", 10100, "onMenuSelectionPreviousSelection:", "", false},
             {"Next Selection", 10110, "onMenuSelectionNextSelection:", "", false},
             {"-", 0, "", "", false},
             {"Keep Selection", 10120, "onMenuSelectionKeepSelection:", "", false},
             {"Kept Selection Information...", 10130, "onMenuSelectionKeptSelectionInfo:", "", false},
             {"Restore Kept Selection", 10140, "onMenuSelectionRestoreKeptSelection:", "", false},
             {"Clear Kept Selections", 10150, "onMenuSelectionClearKeptSelection:", "", false},
             {"-", 0, "", "", false},
             {"Current Selection Information...", 10160, "onMenuSelectionCurrentSelectionInfo:", "", false},
             {"Export to Text File...", 10170, "onMenuSelectionExportToTextFile:", "", false},
         }},
        {"Utilities",
         {
             {"Compare Files...", 0, "onMenuUtilitiesCompareFiles:", "", false},
             {"DICOM Hex Viewer...", 0, "onMenuUtilitiesDICOMHexViewer:", "", false},
             {"File Hex Editor...", 0, "onMenuUtilitiesFileHEXEditor:", "", false},
             {"-", 0, "", "", false},
             {"View DICOM Dictionary...", 0, "onMenuUtilitiesViewDICOMDictionary:", "", false},
             {"Create DICOM Dictionary...", 0, "onMenuUtilitiesCreateDICOMDictionary:", "", false},
             {"Edit DICOM Dictionary...", 0, "onMenuUtilitiesEditDICOMDictionary:", "", false},
             {"-", 0, "", "", false},
             {"Calculator", 0, "onMenuUtilitiesCalculator:", "", false},
         }},
        {"Options",
         {
             {"Tiles Layout...", 0, "onMenuOptionsTilesLayout:", "", false},
             {"Mouse Options...", 0, "onMenuOptionsMouseOptions:", "", false},
             {"Other Options...", 0, "onMenuOptionsOtherOptions:", "", false},
             {"-", 0, "", "", false},
             {"Level-Window Presets...", 0, "onMenuOptionsLevelWindowPresets:", "", false},
             {"Define UID Roots...", 0, "onMenuOptionsDefineUIDRoots:", "", false},
             {"Annotation Font Setup...", 0, "onMenuOptionsAnnotationFontSetup:", "", false},
             {"Default Annotations...", 0, "onMenuOptionsModalityDefaultAnnotations:", "", false},
             {"-", 0, "", "", false},
             {"Load External Dictionary...", 0, "onMenuOptionsLoadExternalDictionary:", "", false},
             {"Load Default Dictionary", 0, "onMenuOptionsLoadDefaultDictionary:", "", false},
         }},
        {"Database",
         {
             {"Database Window", 0, "onMenuDatabaseViewDatabaseWindow:", "", false},
             {"Database Setup...", 0, "onMenuDatabaseDatabaseSetup:", "", false},
             {"-", 0, "", "", false},
             {"Import Folder to Database...", 0, "onMenuDatabaseImportFolderToDatabase:", "", false},
             {"Import DICOMDIR to Database...", 0, "onMenuDatabaseImportDICOMDIRToDatabase:", "", false},
             {"Import CD/DVD to Database", 0, "onMenuDatabaseImportCDToDatabase:", "", false},
             {"Import Zip File to Database...", 0, "onMenuDatabaseImportZipFileToDatabase:", "", false},
             {"Add Folder to Database...", 0, "onMenuDatabaseAddFolderToDatabase:", "", false},
             {"Repair Database...", 0, "onMenuDatabaseRepairDatabase:", "", false},
             {"-", 0, "", "", false},
             {"Open Selected Results", 12091, "onMenuDatabaseResultsOpen:", "", false},
             {"View Series of Selected Studies...", 12092, "onMenuDatabaseResultsSelecteStudySeries:", "", false},
             {"Studies of Selected Patients", 12093, "onMenuDatabaseResultsSelectedPatientStudies:", "", false},
             {"Set Study Status...", 12094, "onMenuDatabaseResultsSetStudyStatus:", "", false},
             {"Create Zip File...", 12095, "onMenuDatabaseResultsCreateZipFile:", "", false},
             {"Copy to Folder...", 12096, "onMenuDatabaseResultsCopyToFolder:", "", false},
             {"Send to DICOM Node...", 12097, "onMenuDatabaseResultsSendToCSTORE:", "", false},
             {"Export to Text File...", 12098, "onMenuDatabaseResultsExportToTextFile:", "", false},
             {"Delete...", 12099, "onMenuDatabaseResultsDelete:", "", false},
             {"-", 0, "", "", false},
             {"Clear Search Results", 0, "onMenuDatabaseClearSearchResults:", "", false},
         }},
        {"Network",
         {
             {"Network Window", 0, "onMenuNetworkViewNetworkWindow:", "", false},
             {"Network Setup...", 0, "onMenuNetworkSetup:", "", false},
             {"Network Report...", 0, "onMenuViewNetworkReport:", "", false},
             {"-", 0, "", "", false},
             {"Export Search Results...", 0, "onMenuExportSearchResults:", "", false},
             {"Send Folder to DICOM Node...", 0, "onMenuSendFolderToCStoreSCP:", "", false},
         }},
        {"Window",
         {
             {"Series View", 0, "onMenuWindowViewSeries:", "Ctrl+Alt+1", false},
             {"Frames View", 0, "onMenuWindowViewFrames:", "Ctrl+Alt+2", false},
             {"MPR View", 0, "onMenuWindowViewMPR:", "Ctrl+Alt+3", false},
             {"-", 0, "", "", false},
             {"Database and Network", 0, "onMenuWindowDatabaseNetwork:", "", false},
             {"Database", 0, "onMenuWindowViewDatabase:", "", false},
             {"Network", 0, "onMenuWindowViewNetwork:", "", false},
         }},
        {"Help",
         {
             {"Vistrel Help", 0, "onMenuHelpHelp:", "F1", false},
             {"Quick Start Guide", 0, "onMenuHelpQuickStartGuide:", "", false},
             {"Vistrel Web Site", 0, "onMenuHelpAuthorsWebSite:", "", false},
             {"Contact the Authors", 0, "onMenuHelpContactAuthor:", "", false},
             {"User Satisfaction Survey", 0, "onMenuHelpUserSatisfactionSurvey:", "", false},
             {"About Vistrel", 0, "onMenuHelpAbout:", "", false},
         }},
    };
    return table;
}
} // namespace

// The menu bar becomes the Qt parent, so this object is deleted with it. The dispatcher and the
// validator are moved into members because the menus call them for as long as they exist. The
// predicate hasAction is only used during construction and is not kept: which commands count as
// built is settled here once, and a command that gains a handler later stays disabled.
MainMenu::MainMenu(QMenuBar* menuBar, const std::function<bool(const std::string&)>& hasAction, Dispatcher dispatcher,
                   Validator validator)
    : QObject(menuBar), m_pMenuBar(menuBar), m_dispatcher(std::move(dispatcher)), m_validator(std::move(validator))
{
    for (const MenuSpec& spec : MenuTable())
    {
        QMenu* menu = menuBar->addMenu(QString::fromUtf8(spec.title));
        // The menu that receives the next item is at the top of this stack, and the top-level menu
        // lies at the bottom. For the Edit menu the stack is [Edit] at "Undo", becomes [Edit,
        // Apply to Frame Range] after the row "Apply to Frame Range>", so "Processing Actions"
        // lands in the submenu, and is [Edit] again after "<", so the separator and "Copy Image"
        // go into Edit itself.
        std::vector<QMenu*> stack{menu};
        for (const MenuItemSpec& item : spec.items)
        {
            // The length is used further down to look at the last character and to cut it off. It
            // counts bytes and not characters, which is fine for this purpose because ">" is a
            // single byte in UTF-8 and cannot be part of a longer sequence.
            const size_t length = std::strlen(item.title);
            // The whole title has to equal "-" for a separator; a dash inside a title, as in
            // "Level-Window Panel", has no effect. The separator goes to the top of the stack, so
            // one between "Last Region" and "US Region Details..." stays inside the Region
            // submenu.
            if (std::strcmp(item.title, "-") == 0)
            {
                stack.back()->addSeparator();
                continue;
            }
            // Closes the submenu opened last. Each "<" in the table must have an opening row
            // before it in the same menu: one too many would take the top-level menu off the
            // stack, and the next item would then read the back of an empty vector. A missing one
            // would put the rest of the menu's rows into the submenu.
            if (std::strcmp(item.title, "<") == 0)
            {
                stack.pop_back();
                continue;
            }
            // The marker is dropped from the visible title: "Modify>" has length 7, the character
            // at index 6 is ">", and the first 6 bytes give "Modify". Lookups with SubmenuTitled
            // therefore use the title without the marker. Opening rows are not commands, so they
            // get no properties, no connection and no entry in the indexes. The length test leaves
            // a lone ">" as an ordinary title.
            if (length > 1 && item.title[length - 1] == '>')
            {
                QMenu* submenu = stack.back()->addMenu(QString::fromUtf8(item.title, static_cast<int>(length - 1)));
                stack.push_back(submenu);
                continue;
            }
            // The titles are decoded as UTF-8 because some hold characters outside ASCII, such as
            // the degree sign in the rotation commands. The menu owns the new action, so the
            // pointers stored below do not own anything.
            QAction* action = stack.back()->addAction(QString::fromUtf8(item.title));
            // The tag and the action name travel with the action itself, so a handler or the
            // validator that is handed just the action can get them back through TagOf and
            // ActionOf, without searching the menus.
            action->setProperty("tag", item.tag);
            action->setProperty("action", QString::fromUtf8(item.action));
            if (const char* anchor = HelpAnchorOf(item.action))
                action->setProperty("helpAnchor", QString::fromUtf8(anchor));
            // Qt flips the check mark of a checkable action before it emits triggered, so the
            // dispatcher already sees the new state. No exclusive group is made here: choosing one
            // mouse tool does not uncheck the one chosen before, and the owner has to set the
            // marks of such sets itself.
            action->setCheckable(item.checkable);
            // An empty string means no shortcut. The first character is read directly, which is
            // why the field may not be null. Qt reads the text in its portable form, so
            // "Ctrl+Shift+O" needs no translation.
            if (item.shortcut[0] != '\0')
                action->setShortcut(QKeySequence(QString::fromUtf8(item.shortcut)));
            // Asked once for each command row, with the exact name that will later be given to the
            // dispatcher. The answer is stored as a property as well as in the enabled state,
            // because the enabled state changes with each validation and could not tell "not
            // built" from "not possible just now".
            const bool bBuilt = hasAction(item.action);
            // A command whose subsystem is not built yet is shown, never run.
            action->setProperty("built", bBuilt);
            action->setEnabled(bBuilt);
            if (bBuilt)
            {
                // The name is copied into the lambda, so a trigger does not depend on the loop
                // variable, which is gone by then. Since this object is the context of the
                // connection, Qt drops the connection when it is destroyed, and the callback
                // cannot run on a deleted object. Commands that are not built get no connection.
                const std::string name = item.action;
                connect(action, &QAction::triggered, this, [this, name, action]() { m_dispatcher(name, action); });
            }
            // Both indexes are filled for built and unbuilt commands alike, so a lookup that
            // succeeds does not mean that the command can run. Action names are the keys to use
            // for rows with tag 0, which many commands share.
            m_byTag.emplace(item.tag, action);
            m_byAction[item.action] = action;
        }
        // This runs after the rows have been walked, when the submenus exist. The search is
        // recursive, so a submenu inside a submenu is found too. Each one is connected separately
        // because opening a menu checks only the items directly in it, and a submenu announces its
        // own opening. A submenu added after construction is not connected here and is refreshed
        // only by ValidateAll, provided that it is a child of its top-level menu.
        for (QMenu* each : menu->findChildren<QMenu*>())
            connect(each, &QMenu::aboutToShow, this, [this, each]() { ValidateMenu(each); });
        // The search above returns only descendants, so the top-level menu needs its own
        // connection; without it the items directly in File or Edit would keep the state they had
        // at the start.
        connect(menu, &QMenu::aboutToShow, this, [this, menu]() { ValidateMenu(menu); });
    }
}

// Gives null for an unknown tag, so callers have to check. The tag should be one that a single
// item uses: 9010 leads to "Pan Hand", while 0 stands for many commands and identifies none. Items
// made by AddItem are found here too.
QAction* MainMenu::ItemWithTag(int tag) const
{
    auto it = m_byTag.find(tag);
    return it == m_byTag.end() ? nullptr : it->second;
}

// Matches the full name, colon included: "onMenuFileQuit:" finds the quit command although its tag
// is 0, and "onMenuFileQuit" gives null. Only commands of the static table are in this index.
// Items made by AddItem are left out, which lets several of them share one action name without
// replacing each other or a table command.
QAction* MainMenu::ItemWithAction(const std::string& action) const
{
    auto it = m_byAction.find(action);
    return it == m_byAction.end() ? nullptr : it->second;
}

// Appends a command at run time, below what the menu holds already. In the Level-Window submenu of
// Image, for example, whose table rows end with a separator, new items come after that separator.
// The item is not checkable and gets no help anchor. The caller chooses the tag, which the
// dispatcher can read with TagOf to tell apart items that share an action name. The menu must not
// be null; it owns the action, and the returned pointer is valid until RemoveItem or the end of
// the menu.
QAction* MainMenu::AddItem(QMenu* menu, const QString& title, int tag, const std::string& name, const QString& shortcut)
{
    QAction* action = menu->addAction(title);
    action->setProperty("tag", tag);
    action->setProperty("action", QString::fromStdString(name));
    // ValidateMenu passes over an action without this mark, so a new item would never be checked
    // by the validator if it were missing. No predicate is asked here: the caller vouches that the
    // dispatcher knows the name.
    action->setProperty("built", true);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    // The action is passed along with the name because the name alone may not say which of several
    // added items was chosen. Until the first validation the item is enabled, as Qt creates it.
    connect(action, &QAction::triggered, this, [this, name, action]() { m_dispatcher(name, action); });
    m_byTag.emplace(tag, action);
    return action;
}

// Undoes AddItem: the tag entries are taken out first and the action is deleted afterwards, so
// that ItemWithTag cannot return a deleted action. The deletion is immediate, and a pointer to the
// item that the caller still holds is invalid on return. Null is accepted and does nothing, so the
// result of a failed lookup can be passed straight in.
void MainMenu::RemoveItem(QAction* item)
{
    if (item == nullptr)
        return;
    // Entries are matched by pointer and not by tag, so another item with the same tag keeps its
    // own. Erasing gives back the iterator after the erased entry, which keeps the walk valid;
    // advancing the erased iterator itself would not be allowed.
    for (auto it = m_byTag.begin(); it != m_byTag.end();)
        it = it->second == item ? m_byTag.erase(it) : std::next(it);
    // A deleted action leaves every menu that shows it.
    delete item;
}

// Looks only at the menu bar's own entries, so a submenu is not found. "View" is both a top-level
// menu and a submenu of Image: this method returns the first, and the second is reached by
// SubmenuTitled with the Image menu. The text must match exactly, with case, and null is returned
// when no menu has it.
QMenu* MainMenu::MenuTitled(const QString& title) const
{
    for (QAction* action : m_pMenuBar->actions())
        if (action->menu() != nullptr && action->text() == title)
            return action->menu();
    return nullptr;
}

// Searches one level, the entries directly in the given menu, and skips commands that happen to
// have the same text as they open no menu. Null as the menu gives null, so the call can be chained
// on MenuTitled without a check in between: with "Image" and then "Palette" it gives the palette
// submenu, and if either title is unknown the result is null.
QMenu* MainMenu::SubmenuTitled(QMenu* menu, const QString& title)
{
    if (menu == nullptr)
        return nullptr;
    for (QAction* action : menu->actions())
        if (action->menu() != nullptr && action->text() == title)
            return action->menu();
    return nullptr;
}

// Asks the validator about each built command directly in this menu and sets the enabled state
// from the answer. It runs just before the menu appears, so the items are right when they are
// first seen. It does not go down into submenus, which are checked when they open themselves or by
// ValidateAll. The validator runs for every such item each time, so it should be quick.
void MainMenu::ValidateMenu(QMenu* menu)
{
    for (QAction* action : menu->actions())
    {
        // A separator has no command behind it, and the entry of a submenu carries neither tag nor
        // action name, so the validator could not judge them. Submenu entries thus stay enabled
        // even when nothing inside them can be used.
        if (action->isSeparator() || action->menu() != nullptr)
            continue;
        // Without this test the validator could enable a command that has no connection, and
        // choosing it would do nothing. An action put into a menu by other means than this class
        // has no such property, which reads as false, so its enabled state is left to whoever
        // added it.
        if (!action->property("built").toBool())
            continue;
        action->setEnabled(m_validator(action));
    }
}

// Refreshes the whole bar without opening a menu. This matters for shortcuts: Qt runs them while
// the menus are closed, and an action that is disabled ignores its shortcut, so after a change of
// state Ctrl+Z would follow the answer from the last time the Edit menu was opened. Call it when
// something changes that the validator looks at.
void MainMenu::ValidateAll()
{
    for (QAction* action : m_pMenuBar->actions())
        if (QMenu* menu = action->menu())
        {
            ValidateMenu(menu);
            // The recursive search brings in submenus at every depth, including ones created after
            // construction as children of the menu. ValidateMenu stays on one level, so no item is
            // checked twice through its parent.
            for (QMenu* each : menu->findChildren<QMenu*>())
                ValidateMenu(each);
        }
}

// Zero stands for null, for an action without the property and for commands whose tag in the table
// is 0. A caller that must tell these apart should compare the action name.
int MainMenu::TagOf(const QAction* item)
{
    return item != nullptr ? item->property("tag").toInt() : 0;
}

// Reads the name stored when the item was made, whether it came from the table or from AddItem.
// Null and actions without the property, such as separators and submenu entries, give an empty
// string.
std::string MainMenu::ActionOf(const QAction* item)
{
    return item != nullptr ? item->property("action").toString().toStdString() : std::string();
}
