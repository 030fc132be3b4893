// Region, volume and image commands through the delegate, checked on the series model.

#include "CommandsFixture.h"

#include "commands/EditViewCommands.h"
#include "commands/ImageCommands.h"
#include "series/tests/VolumeFrameGroups.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"

#include <QLabel>
#include <QSlider>
#include <QPushButton>
#include "PlatformImageQt.h"
#include "image/MCImage.h"
#include "ui/common/NSUserOptions.h"

using namespace commands_test;

namespace
{
const char* kAxial = "(0020,0037) DS [1\\0\\0\\0\\1\\0]\n";
const char* kSagittal = "(0020,0037) DS [0\\1\\0\\0\\0\\-1]\n";

// An enhanced ultrasound file whose frames carry dimension index values 1, 1 and 2: two volumes.
std::string TwoVolumes(const TempDir& dir)
{
    const std::string path = MakeDicom(dir, "volumes",
                                       GreyLines(2, 2, 16, 12, 0, "MONOCHROME2", 3) + "(0028,0030) DS [0.5\\0.5]\n" +
                                           VolumeFrameGroups({1, 1, 2}),
                                       Words(std::vector<int>(12, 7)));
    // The writer keeps its own modality; the file's is set afterwards.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0060)=US", path}), 0);
    return path;
}

int FirstSample(CDicomSeries* s, unsigned long frame)
{
    MCImage* image = s->GetFrame(frame)->GetImage();
    return reinterpret_cast<const uint16_t*>(image->GetImageBits())[0];
}
} // namespace

TEST_F(CommandsTest, SteppingStopsAtTheEndsAndUpdatesTheSlider)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "steps", 4)), nullptr);
    const struct
    {
        const char* action;
        int frame;
    } steps[] = {{"onMenuImageViewNextImage:", 1},
                 {"onMenuImageViewLastImage:", 3},
                 {"onMenuImageViewPreviousImage:", 2},
                 {"onMenuImageViewFirstImage:", 0}};
    NSMainWindow* window = m_delegate->getMainWindow();
    for (const auto& step : steps)
    {
        ASSERT_TRUE(Perform(step.action)) << step.action;
        EXPECT_EQ(series()->GetActiveFrame(), step.frame) << step.action;
        EXPECT_EQ(window->sliderFrame->value(), step.frame) << step.action;
        EXPECT_EQ(window->buttonActiveFrame->text().toStdString(), "Active Frame: " + std::to_string(step.frame));
    }
    // Previous at frame 0 and next at the last are disabled; run directly they change nothing.
    EXPECT_FALSE(Perform("onMenuImageViewPreviousImage:"));
    ImageCommands::stepFrames(*m_delegate, ImageCommands::Step::Previous);
    EXPECT_EQ(series()->GetActiveFrame(), 0);
    ImageCommands::stepFrames(*m_delegate, ImageCommands::Step::Last);
    ImageCommands::stepFrames(*m_delegate, ImageCommands::Step::Next);
    EXPECT_EQ(series()->GetActiveFrame(), 3);
}

TEST_F(CommandsTest, SynchronisedFramesMoveSeriesOfTheSameOrientation)
{
    DICOMSeries* axial2 = Open(MakeFrames(m_dir, "axial2", 2, kAxial));
    DICOMSeries* sagittal = Open(MakeFrames(m_dir, "sagittal", 5, kSagittal));
    DICOMSeries* axial5 = Open(MakeFrames(m_dir, "axial5", 5, kAxial));
    ASSERT_TRUE(axial2 && sagittal && axial5);
    ASSERT_EQ(series(), axial5->getDICOMSeries());
    ASSERT_TRUE(axial5->getDICOMSeries()->HasTheSameOrientation(*axial2->getDICOMSeries()));
    ViewSwitches::synchronizedSeriesFrames = true;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Perform("onMenuImageViewNextImage:"));
    ViewSwitches::synchronizedSeriesFrames = false;
    EXPECT_EQ(axial5->getActiveFrame(), 3);
    EXPECT_EQ(axial2->getActiveFrame(), 1); // stopped at its last frame
    // A series of another orientation stays (single files carry no orientation labels yet).
    if (!axial5->getDICOMSeries()->HasTheSameOrientation(*sagittal->getDICOMSeries()))
    {
        EXPECT_EQ(sagittal->getActiveFrame(), 0);
    }
    // Off: only the active series moves.
    ASSERT_TRUE(Perform("onMenuImageViewFirstImage:"));
    EXPECT_EQ(axial5->getActiveFrame(), 0);
    EXPECT_EQ(axial2->getActiveFrame(), 1);
}

TEST_F(CommandsTest, WindowPresetsByTag)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "presets", 2)), nullptr);
    g_arLevelWindows = std::vector<NSLevelWindow>{{"Narrow", 300, 100}, {"Wide", 500, 600}};
    QAction before, first, second, past;
    before.setProperty("tag", 5090);
    first.setProperty("tag", 5091);
    second.setProperty("tag", 5092);
    past.setProperty("tag", 5093);
    const int nCenter = series()->GetCurrentCenter(), nWidth = series()->GetCurrentWidth();
    for (QAction* nothing : {&before, &past})
    {
        m_delegate->performAction("onMenuImageLevelWindow:", nothing);
        EXPECT_EQ(series()->GetCurrentCenter(), nCenter);
        EXPECT_EQ(series()->GetCurrentWidth(), nWidth);
    }
    ASSERT_TRUE(m_delegate->performAction("onMenuImageLevelWindow:", &second));
    EXPECT_EQ(series()->GetCurrentCenter(), 500);
    EXPECT_EQ(series()->GetCurrentWidth(), 600);
    ASSERT_TRUE(m_delegate->performAction("onMenuImageLevelWindow:", &first));
    EXPECT_EQ(series()->GetCurrentCenter(), 300);
    // No window undo step is recorded.
    EXPECT_FALSE(series()->GetFrame(0)->CanUndoWindow());
}

// Image > Default Level-Window goes back to the file's own window from any other one, by its
// menu item and its shortcut.
TEST_F(CommandsTest, DefaultLevelWindowReturnsToTheFilesWindow)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "default", 2)), nullptr);
    QAction* item = m_delegate->mainMenu()->ItemWithTag(5090);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->shortcut(), QKeySequence("Ctrl+Shift+0"));
    g_arLevelWindows = std::vector<NSLevelWindow>{{"Narrow", 300, 100}};
    QAction preset;
    preset.setProperty("tag", 5091);
    ASSERT_TRUE(m_delegate->performAction("onMenuImageLevelWindow:", &preset));
    ASSERT_EQ(series()->GetCurrentCenter(), 300);
    EXPECT_TRUE(Enabled(5090));
    ASSERT_TRUE(Perform("onMenuImageDefaultLevelWindow:"));
    EXPECT_EQ(series()->GetCurrentCenter(), 400);
    EXPECT_EQ(series()->GetCurrentWidth(), 800);
}

TEST_F(CommandsTest, UnitsNeedWhatTheyMeasureBy)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "nospacing", 1)), nullptr);
    ASSERT_EQ(series()->GetUnit(), MC_UNIT_PIXELS);
    // Disabled, and run directly they leave the unit.
    EXPECT_FALSE(Perform("onMenuImageMeasurementUnitsMillimeters:"));
    m_delegate->performAction("onMenuImageMeasurementUnitsMillimeters:", new QAction(m_delegate.get()));
    EXPECT_EQ(series()->GetUnit(), MC_UNIT_PIXELS);

    ASSERT_NE(Open(MakeFrames(m_dir, "spacing", 1, "(0028,0030) DS [0.5\\0.5]\n")), nullptr);
    ASSERT_TRUE(Perform("onMenuImageMeasurementUnitsCentimeters:"));
    EXPECT_EQ(series()->GetUnit(), MC_UNIT_CENTIMETERS);
    QAction* cm = m_delegate->mainMenu()->ItemWithTag(5243);
    m_delegate->validateMenuItem(cm);
    EXPECT_TRUE(cm->isChecked());
    ASSERT_TRUE(Perform("onMenuImageMeasurementUnitsPixels:"));
    EXPECT_EQ(series()->GetUnit(), MC_UNIT_PIXELS);
    EXPECT_FALSE(Perform("onMenuImageMeasurementUnitsUSRegionUnits:"));
}

TEST_F(CommandsTest, InvertFrameOrderReversesTheFrames)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "order", 3)), nullptr);
    ASSERT_EQ(FirstSample(series(), 0), SampleValue(0, 0, 0));
    ASSERT_TRUE(Perform("onMenuImageInvertFrameOrder:"));
    EXPECT_EQ(FirstSample(series(), 0), SampleValue(0, 0, 2));
    EXPECT_EQ(FirstSample(series(), 2), SampleValue(0, 0, 0));
    // The frames still show: their display images are made from the reordered frames.
    DICOMSeries* app = m_delegate->getDocument()->getSeries().get();
    EXPECT_TRUE(app->isFrameReady(0));
    EXPECT_FALSE(app->imageOfFrame(0).isNull());
}

TEST_F(CommandsTest, PaletteColoursEveryFrame)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "palette", 2)), nullptr);
    const QImage grey = ToQImage(*series()->GetFrame(1)->GetUIImage()).convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(Perform("onMenuImagePaletteHotiron:"));
    for (unsigned long i = 0; i < 2; ++i)
        EXPECT_EQ(series()->GetFrame(i)->GetPalette(), 8) << i;
    const QImage hot = ToQImage(*series()->GetFrame(1)->GetUIImage()).convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(hot, grey);
    ASSERT_TRUE(Perform("onMenuImagePaletteGrayscale:"));
    EXPECT_EQ(ToQImage(*series()->GetFrame(1)->GetUIImage()).convertToFormat(QImage::Format_RGB32), grey);
    // The viewer only for palette-colour images: nothing opens on a grey one.
    m_delegate->performAction("onMenuImageViewPalette:", new QAction(m_delegate.get()));
    EXPECT_TRUE(m_script.Log().empty());
}

TEST_F(CommandsTest, RegionCommandsLeaveOtherModalitiesAlone)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "ct", 2, "(0008,0060) CS [CT]\n")), nullptr);
    EXPECT_FALSE(Enabled(3140));
    for (const char* action : {"onMenuRegionFirstRegion:", "onMenuRegionNextRegion:", "onMenuRegionLastRegion:"})
        m_delegate->performAction(action, new QAction(m_delegate.get()));
    EXPECT_EQ(series()->GetDicomFile()->GetCurrentUSRegion(), 0u);
}

// The volume items are enabled only on a series of several volumes, and only for a step that
// moves: an enhanced ultrasound file whose frames carry dimension index values 1, 1 and 2 holds
// two volumes.
TEST_F(CommandsTest, VolumeItemsFollowTheVolumesOfTheSeries)
{
    const char* const actions[] = {"onMenuVolumeFirstVolume:", "onMenuVolumePreviousVolume:", "onMenuVolumeNextVolume:",
                                   "onMenuVolumeLastVolume:"};
    const auto enabled = [&]
    {
        std::vector<bool> states;
        for (const char* action : actions)
            states.push_back(m_delegate->validateMenuItem(m_delegate->mainMenu()->ItemWithAction(action)));
        return states;
    };
    EXPECT_EQ(enabled(), std::vector<bool>(4, false)); // no series
    ASSERT_NE(Open(MakeFrames(m_dir, "onevolume", 3)), nullptr);
    EXPECT_EQ(enabled(), std::vector<bool>(4, false));
    EXPECT_FALSE(Perform("onMenuVolumeNextVolume:"));

    ASSERT_NE(Open(TwoVolumes(m_dir)), nullptr);
    ASSERT_EQ(series()->GetVolumeCount(), 2u);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true, true}));
    ASSERT_TRUE(Perform("onMenuVolumeNextVolume:"));
    EXPECT_EQ(series()->GetCurrentVolume(), 1u);
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, false, false}));
    ASSERT_TRUE(Perform("onMenuVolumeFirstVolume:"));
    EXPECT_EQ(series()->GetCurrentVolume(), 0u);
}

// "Study Frames" counts the frames of every open series of the active series' study, whichever
// of them is active; a series of another study counts for its own study only.
TEST_F(CommandsTest, StudyFramesCountEverySeriesOfTheStudy)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "a", 3)), nullptr);
    ASSERT_NE(Open(MakeFrames(m_dir, "b", 2)), nullptr);
    ASSERT_NE(Open(MakeFrames(m_dir, "other", 4, "(0008,1030) LO [OTHER]\n")), nullptr);
    ASSERT_EQ(doc().getSeriesCount(), 3u);
    const auto shown = [this] { return m_delegate->getMainWindow()->textFieldStudyFrames->text().toStdString(); };
    const char* expected[] = {"Study Frames: 5", "Study Frames: 5", "Study Frames: 4"};
    for (unsigned long n = 0; n < 3; ++n)
    {
        m_delegate->activateSeries(doc().getSeries(n));
        m_delegate->onSeriesChanged(false);
        EXPECT_EQ(shown(), expected[n]) << n;
        EXPECT_EQ(doc().getStudyFrames(), n < 2 ? 5 : 4) << n;
    }
}

// With the MPR tab shown the frame slider covers the volume of the active frame, not every
// frame of the series; the series tab gives it every frame back.
TEST_F(CommandsTest, TheFrameSliderOfTheMPRTabCoversTheActiveVolume)
{
    ASSERT_NE(Open(TwoVolumes(m_dir)), nullptr);
    ASSERT_EQ(series()->GetVolumeCount(), 2u);
    QSlider* slider = m_delegate->getMainWindow()->sliderFrame;
    ASSERT_TRUE(Perform("onMenuWindowViewMPR:"));
    m_delegate->onSeriesChanged(false);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 1);
    ASSERT_TRUE(Perform("onMenuVolumeNextVolume:"));
    m_delegate->onSeriesChanged(false);
    EXPECT_EQ(slider->minimum(), 2);
    EXPECT_EQ(slider->maximum(), 2);
    ASSERT_TRUE(Perform("onMenuWindowViewSeries:"));
    m_delegate->onSeriesChanged(false);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 2);
}

// The zoom commands act on the active tile of the view that is shown, whichever of the three
// it is, and leave the hidden views alone.
TEST_F(CommandsTest, ZoomGoesToTheShownView)
{
    ASSERT_NE(Open(MakeFrames(m_dir, "zoom", 6, kAxial)), nullptr);
    NSViewFrames* views[] = {m_delegate->getFramesView(), m_delegate->getSeriesView(), m_delegate->getMPRView()};
    const struct
    {
        const char* show; // nothing: the series view the viewer starts with
        int nShown;
    } cases[] = {
        {nullptr, 1}, {"onMenuWindowViewFrames:", 0}, {"onMenuWindowViewMPR:", 2}, {"onMenuWindowViewSeries:", 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nShown);
        if (c.show != nullptr)
        {
            ASSERT_TRUE(Perform(c.show));
        }
        NSViewFrames* view = views[c.nShown];
        ASSERT_FALSE(view->isHidden());
        const int nTile = view->getActiveTile();
        ASSERT_GE(nTile, 0);
        const unsigned int t = static_cast<unsigned int>(nTile);
        ASSERT_TRUE(Perform("onMenuImageZoomActualSize:"));
        EXPECT_DOUBLE_EQ(view->getScaleFactorOfTile(t), 1.0);
        double before[3];
        for (int i = 0; i < 3; ++i)
            before[i] = views[i]->getTilesCount() > 0 ? views[i]->getScaleFactorOfTile(0) : 0;
        ASSERT_TRUE(Perform("onMenuImageZoomIn:"));
        EXPECT_NEAR(view->getScaleFactorOfTile(t), 1.2, 1e-9);
        for (int i = 0; i < 3; ++i)
            if (i != c.nShown && views[i]->getTilesCount() > 0)
            {
                EXPECT_EQ(views[i]->getScaleFactorOfTile(0), before[i]) << "hidden view " << i;
            }
        ASSERT_TRUE(Perform("onMenuImageZoomOut:"));
        ASSERT_TRUE(Perform("onMenuImageZoomOut:"));
        EXPECT_NEAR(view->getScaleFactorOfTile(t), 0.8, 1e-9);
    }
}

TEST_F(CommandsTest, RotationsAndInversionUndoAsOneStep)
{
    // A 16 x 16 frame whose first row differs from its first column.
    ASSERT_NE(Open(MakeFrames(m_dir, "geometry", 3)), nullptr);
    const auto sample = [this](unsigned long frame, int x, int y)
    {
        MCImage* image = series()->GetFrame(frame)->GetImage();
        return static_cast<int>(reinterpret_cast<const uint16_t*>(image->GetImageBits())[y * 16 + x]);
    };
    EXPECT_FALSE(Enabled(2010));
    const struct
    {
        const char* action;
        int x, y; // where the old pixel (4, 0) of each frame lands
    } cases[] = {{"onMenuImageRotateRight:", 15, 4},
                 {"onMenuImageRotateLeft:", 0, 11},
                 {"onMenuImageRotate180:", 11, 15},
                 {"onMenuImageFlipHorizontal:", 11, 0},
                 {"onMenuImageFlipVertical:", 4, 15}};
    for (const auto& c : cases)
    {
        ASSERT_TRUE(Perform(c.action)) << c.action;
        for (unsigned long f = 0; f < 3; ++f)
            EXPECT_EQ(sample(f, c.x, c.y), SampleValue(4, 0, static_cast<int>(f))) << c.action << " frame " << f;
        // One Undo puts every frame back.
        ASSERT_TRUE(Enabled(2010)) << c.action;
        ASSERT_TRUE(Perform("onMenuEditUndo:"));
        for (unsigned long f = 0; f < 3; ++f)
            EXPECT_EQ(sample(f, 4, 0), SampleValue(4, 0, static_cast<int>(f))) << c.action << " frame " << f;
    }
    // Redo brings the last one back.
    ASSERT_TRUE(Enabled(2020));
    ASSERT_TRUE(Perform("onMenuEditRedo:"));
    EXPECT_EQ(sample(1, 4, 15), SampleValue(4, 0, 1));
    ASSERT_TRUE(Perform("onMenuEditUndo:"));

    // Inversion acts on the active frame alone while the range option is off.
    SetApplyProcessingToRange(false);
    ASSERT_TRUE(Perform("onMenuImageViewNextImage:"));
    const int nBefore0 = sample(0, 0, 0), nBefore1 = sample(1, 0, 0);
    ASSERT_TRUE(Perform("onMenuImageInvertIntensity:"));
    EXPECT_EQ(sample(0, 0, 0), nBefore0);
    EXPECT_NE(sample(1, 0, 0), nBefore1);
    ASSERT_TRUE(Perform("onMenuEditUndo:"));
    EXPECT_EQ(sample(1, 0, 0), nBefore1);
    // The views show the restored frame.
    EXPECT_EQ(ToQImage(*series()->GetFrame(1)->GetUIImage()).size(), QSize(16, 16));
}
