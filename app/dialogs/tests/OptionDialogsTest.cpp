// The option dialogs and panels as a person uses them, each answered through the scripting
// seam: what OK stores, what Cancel puts back, and what the views and the series show.

#include "commands/tests/CommandsFixture.h"

#include "dialogs/NSDefineUIDRoots.h"
#include "dialogs/NSLevelWindowPanel.h"
#include "dialogs/NSMouseOptions.h"
#include "dialogs/NSOtherOptions.h"
#include "dialogs/NSSelectionTolerance.h"
#include "dialogs/NSTilesLayout.h"
#include "views/NSViewSeries.h"

#include "PlatformImageQt.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomDictionary.h"
#include "file/CDicomDir.h"
#include "ui/common/NSUserOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <fstream>

using namespace commands_test;

namespace
{
class OptionDialogs : public CommandsTest
{
protected:
    CDicomSeries* OpenFrames(int frames, const std::string& extra = "")
    {
        return Open(MakeFrames(m_dir, "options" + std::to_string(m_nFiles++), frames, extra)) ? series() : nullptr;
    }

    // Every tile of the frames view that shows a frame shows that frame's display image.
    void ExpectFramesViewShowsTheModel()
    {
        NSViewFrames& view = *m_delegate->getFramesView();
        view.repaint();
        const QImage grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
        int nCompared = 0;
        for (unsigned int t = 0; t < view.getTilesCount(); ++t)
        {
            QRect dest, source;
            if (!view.imageRectsOfTile(t, dest, source) || source.isEmpty())
                continue;
            const int nFrame = view.getFrameOfTile(t);
            const QImage model = ToQImage(*series()->GetFrame(static_cast<unsigned long>(nFrame))->GetUIImage())
                                     .convertToFormat(QImage::Format_RGB32);
            for (int by = 2; by < source.height(); by += 4)
                for (int bx = 2; bx < source.width(); bx += 4)
                {
                    const int sx = dest.x() + (bx - source.x()) * dest.width() / source.width();
                    const int sy = dest.y() + (by - source.y()) * dest.height() / source.height();
                    ASSERT_EQ(grab.pixel(sx, sy), model.pixel(bx, by)) << "tile " << t << " at " << bx << "," << by;
                    ++nCompared;
                }
        }
        EXPECT_GT(nCompared, 0);
    }

    unsigned int TileCount(NSViewFrames& view)
    {
        unsigned int nRows = 0, nColumns = 0, nFirst = 0;
        view.getTilesLayoutWithRows(nRows, nColumns, nFirst);
        return nRows * nColumns;
    }

    int m_nFiles = 0;
};

// The toolkit's roots as a test found them, put back when it ends.
struct SavedRoots
{
    CStringA sop = CDicom::m_strSOPInstanceUIDRoot;
    CStringA series = CDicom::m_strSeriesUIDRoot;
    CStringA study = CDicom::m_strStudyUIDRoot;
    ~SavedRoots()
    {
        CDicom::m_strSOPInstanceUIDRoot = sop;
        CDicom::m_strSeriesUIDRoot = series;
        CDicom::m_strStudyUIDRoot = study;
    }
};
} // namespace

// --- tile layout ---------------------------------------------------------------------------------

TEST_F(OptionDialogs, TileLayoutShowsEachChoiceAndOKStoresTheSixKeys)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    NSViewFrames& view = *m_delegate->getFramesView();
    ASSERT_EQ(TileCount(view), 1u);
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSTilesLayout&>(controller);
            // With nothing stored: 1 x 1 and a user grid of 1 x 1.
            EXPECT_TRUE(dialog.bnLayout[0]->isChecked());
            EXPECT_EQ(dialog.edRows->text().toStdString(), "1");
            EXPECT_EQ(dialog.edColumns->text().toStdString(), "1");
            dialog.bnLayout[5]->click(); // 2 x 3
            EXPECT_EQ(TileCount(view), 6u);
            EXPECT_EQ(view.getTilesCount(), 6u);
            // A stepper turns the user grid on; a fixed layout turns it off again.
            dialog.stRows->stepUp();
            EXPECT_TRUE(dialog.bnUserDefined->isChecked());
            EXPECT_EQ(TileCount(view), 2u);
            dialog.bnLayout[10]->click(); // 2 x 4
            EXPECT_FALSE(dialog.bnUserDefined->isChecked());
            EXPECT_EQ(TileCount(view), 8u);
            dialog.stColumns->stepUp();
            dialog.stColumns->stepUp();
            EXPECT_EQ(TileCount(view), 6u); // the user grid 2 x 3
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsTilesLayout:"));
    const struct
    {
        const char* key;
        long long value;
    } stored[] = {{"FramesView User Defined", 1}, {"FramesView Layout", 11}, {"FramesView User Rows", 2},
                  {"FramesView User Columns", 3}, {"FramesView Rows", 2},    {"FramesView Columns", 4}};
    for (const auto& each : stored)
        EXPECT_EQ(UserDefaults::GetInteger(each.key), each.value) << each.key;
    EXPECT_EQ(TileCount(view), 6u);
}

TEST_F(OptionDialogs, TileLayoutCancelPutsTheStoredGridBack)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    NSViewFrames& view = *m_delegate->getFramesView();
    UserDefaults::SetInteger("FramesView Layout", 4);
    UserDefaults::SetInteger("FramesView Rows", 2);
    UserDefaults::SetInteger("FramesView Columns", 2);
    view.setTilesLayoutWithRows(2, 2, 1);
    for (bool bEscape : {false, true})
    {
        m_script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                auto& dialog = dynamic_cast<NSTilesLayout&>(controller);
                EXPECT_TRUE(dialog.bnLayout[3]->isChecked());
                EXPECT_FALSE(dialog.isNoChangeView());
                dialog.bnLayout[15]->click();
                EXPECT_EQ(TileCount(view), 16u);
                bEscape ? controller.PressEscape() : controller.PressCancel();
            });
        ASSERT_TRUE(Perform("onMenuOptionsTilesLayout:"));
        EXPECT_EQ(TileCount(view), 4u) << bEscape;
        EXPECT_EQ(UserDefaults::GetInteger("FramesView Layout"), 4);
    }
}

TEST_F(OptionDialogs, TileLayoutOfAGridTheViewGrewKeepsItOnCancel)
{
    // The series tab is shown: the dialog edits the series view, which shows 1 x 2 unstored.
    NSViewSeries& view = *m_delegate->getSeriesView();
    ASSERT_FALSE(view.isHidden());
    const unsigned int nBefore = TileCount(view);
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSTilesLayout&>(controller);
            EXPECT_TRUE(dialog.isNoChangeView());
            EXPECT_TRUE(dialog.bnUserDefined->isChecked());
            EXPECT_TRUE(dialog.bnLayout[10]->isChecked()); // 2 x 4 by default
            dialog.bnLayout[3]->click();
            EXPECT_EQ(TileCount(view), 4u);
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsTilesLayout:"));
    EXPECT_NE(nBefore, 4u);
    EXPECT_EQ(TileCount(view), 4u);
    EXPECT_FALSE(UserDefaults::GetInteger("SeriesView Layout").has_value());
    EXPECT_EQ(TileCount(*m_delegate->getFramesView()), 1u);
}

// --- UID roots -----------------------------------------------------------------------------------

TEST_F(OptionDialogs, UIDRootsOpenWithTheStoredOnesAndOKMakesTheNextUIDs)
{
    SavedRoots saved;
    UserDefaults::SetString("Series UID Root", "1.2.3");
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSDefineUIDRoots&>(controller);
            EXPECT_EQ(dialog.seriesUID->text().toStdString(), "1.2.3");
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsDefineUIDRoots:"));
    // Cancel still leaves the stored root in force.
    EXPECT_EQ(std::string(CDicom::m_strSeriesUIDRoot), "1.2.3");
    EXPECT_FALSE(UserDefaults::GetString("Instance UID Root").has_value());

    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSDefineUIDRoots&>(controller);
            dialog.instanceUID->setText("1.2.826.0.1.99");
            dialog.studyUID->setText("1.2.826.0.1.98");
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsDefineUIDRoots:"));
    EXPECT_EQ(UserDefaults::GetString("Instance UID Root"), "1.2.826.0.1.99");
    EXPECT_EQ(UserDefaults::GetString("Series UID Root"), "1.2.3");
    EXPECT_EQ(UserDefaults::GetString("Study UID Root"), "1.2.826.0.1.98");
    const struct
    {
        CStringA root;
        const char* prefix;
    } cases[] = {{"", "1.2.826.0.1.99."},
                 {CDicom::m_strSeriesUIDRoot, "1.2.3."},
                 {CDicom::m_strStudyUIDRoot, "1.2.826.0.1.98."}};
    for (const auto& c : cases)
    {
        char uid[65] = {};
        CDicom::GenerateUniqueIdentifier(uid, c.root);
        EXPECT_EQ(std::string(uid).rfind(c.prefix, 0), 0u) << uid;
        EXPECT_LE(std::strlen(uid), 64u);
    }
}

TEST_F(OptionDialogs, UIDRootsRefuseARootThatWouldMakeInvalidUIDs)
{
    SavedRoots saved;
    for (const char* bad : {"1.2.abc", "1..2", "1.02.3", "1.2.3456789012345678901234567890123456789"})
    {
        m_script.AnswerWindow(
            [bad](PlatformWindowController& controller)
            {
                auto& dialog = dynamic_cast<NSDefineUIDRoots&>(controller);
                dialog.seriesUID->setText(bad);
                controller.PressOK();
                // Still open after the warning: the root can be corrected.
                EXPECT_TRUE(controller.window()->isVisible()) << bad;
                controller.PressCancel();
            });
        m_script.AnswerAlert(1000);
        ASSERT_TRUE(Perform("onMenuOptionsDefineUIDRoots:"));
        EXPECT_FALSE(UserDefaults::GetString("Series UID Root").has_value()) << bad;
        EXPECT_EQ(saved.series, CDicom::m_strSeriesUIDRoot) << bad;
    }
}

// --- other options -------------------------------------------------------------------------------

TEST_F(OptionDialogs, OtherOptionsOKStoresAndReloadsTheDictionaryFromTheExternalFile)
{
    const std::string path = m_dir.File("Documents/Merid Data/Dictionaries/site.dic");
    std::ofstream(path, std::ios::binary) << "9 1010 LO Site Private Thing\r\n";
    const auto description = [] { return std::string(g_clDicomDictionary.GetDescription(0x0009, 0x1010)); };
    ASSERT_NE(description(), "Site Private Thing");
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSOtherOptions&>(controller);
            EXPECT_FALSE(dialog.buttonSelect->isEnabled());
            dialog.checks[NSOtherOptions::UseExternalDictionary]->click();
            EXPECT_TRUE(dialog.buttonSelect->isEnabled());
            dialog.buttonSelect->click();
            EXPECT_NE(dialog.editDictionary->text().toStdString().find("site.dic"), std::string::npos);
            dialog.checks[NSOtherOptions::DrawShapeCenter]->click();
            controller.PressOK();
        });
    m_script.AnswerPanel({path});
    ASSERT_TRUE(Perform("onMenuOptionsOtherOptions:"));
    EXPECT_EQ(m_script.Panels().at(0).title, "Select Dictionary");
    EXPECT_EQ(m_script.Panels().at(0).allowedTypes, (std::vector<std::string>{"dic", "txt"}));
    EXPECT_EQ(description(), "Site Private Thing");
    EXPECT_EQ(UserDefaults::GetString("External Dictionary"), path);
    const auto flags = UserDefaults::GetIntegerArray("Other Options");
    ASSERT_TRUE(flags.has_value());
    ASSERT_GE(flags->size(), 6u);
    EXPECT_EQ((*flags)[3], 1);
    EXPECT_EQ((*flags)[5], g_bDrawShapeCenter ? 1 : 0);

    // Switched off again: the external entries go at once.
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            dynamic_cast<NSOtherOptions&>(controller).checks[NSOtherOptions::UseExternalDictionary]->click();
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsOtherOptions:"));
    EXPECT_NE(description(), "Site Private Thing");
    g_bUseExtDictionary = false;
    g_strExtDictionaryFile.clear();
}

TEST_F(OptionDialogs, OtherOptionsCancelPutsEverySwitchBack)
{
    std::array<bool, NSOtherOptions::kSwitchCount> before{};
    for (int i = 0; i < NSOtherOptions::kSwitchCount; ++i)
        before[i] = NSOtherOptions::option(static_cast<NSOtherOptions::Switch>(i));
    const auto storedBefore = UserDefaults::GetIntegerArray("Other Options");
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSOtherOptions&>(controller);
            for (QCheckBox* check : dialog.checks)
            {
                const bool bWas = check->isChecked();
                check->click();
                EXPECT_NE(check->isChecked(), bWas);
            }
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsOtherOptions:"));
    for (int i = 0; i < NSOtherOptions::kSwitchCount; ++i)
        EXPECT_EQ(NSOtherOptions::option(static_cast<NSOtherOptions::Switch>(i)), before[i]) << i;
    EXPECT_EQ(UserDefaults::GetIntegerArray("Other Options"), storedBefore);
}

// --- mouse options -------------------------------------------------------------------------------

TEST_F(OptionDialogs, MouseOptionsShowTheBuiltInBindingsAndOKStoresTheChanges)
{
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSMouseOptions&>(controller);
            EXPECT_EQ(dialog.comboTool->currentIndex(), 0);
            EXPECT_EQ(dialog.comboMiddleTool->currentIndex(), 1);
            EXPECT_EQ(dialog.comboRightTool->currentIndex(), 4);
            EXPECT_TRUE(dialog.radio1[2]->isChecked());
            EXPECT_TRUE(dialog.radio2[2]->isChecked());
            EXPECT_EQ(dialog.sensitivity.value(), 50);
            // The second group: its own bindings, nothing changed by looking.
            dialog.comboTool->setCurrentIndex(1);
            emit dialog.comboTool->activated(1);
            EXPECT_EQ(dialog.comboMiddleTool->currentIndex(), 0);
            dialog.comboRightTool->setCurrentIndex(5);
            emit dialog.comboRightTool->activated(5);
            dialog.radio1[0]->click();
            dialog.radio2[1]->click();
            dialog.sensitivity.stepper->setValue(70);
            EXPECT_EQ(g_nMouseSensitivity, 70);
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuOptionsMouseOptions:"));
    LoadMouseOptions();
    ASSERT_TRUE(g_arMouseOptions.has_value());
    const NSMouseOption& second = (*g_arMouseOptions)[1];
    EXPECT_EQ(second.middleTool, 0);
    EXPECT_EQ(second.rightTool, 5);
    EXPECT_EQ(second.middleScroll, 0);
    EXPECT_EQ((*g_arMouseOptions)[0].rightTool, 4);
    EXPECT_EQ(g_nMiddleScrollType, 1);
    EXPECT_EQ(g_nMouseSensitivity, 70);
    EXPECT_TRUE(UserDefaults::HasKey("Mouse Sensitivity"));
    EXPECT_TRUE(UserDefaults::HasKey("Mouse Middle Scroll Type"));
}

TEST_F(OptionDialogs, MouseOptionsCancelLeavesTheStoredOptions)
{
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& dialog = dynamic_cast<NSMouseOptions&>(controller);
            dialog.comboMiddleTool->setCurrentIndex(3);
            emit dialog.comboMiddleTool->activated(3);
            EXPECT_EQ((*g_arMouseOptions)[0].middleTool, 3); // in force while open
            dialog.radio2[0]->click();
            controller.PressCancel();
        });
    ASSERT_TRUE(Perform("onMenuOptionsMouseOptions:"));
    EXPECT_EQ((*g_arMouseOptions)[0].middleTool, 1);
    EXPECT_EQ(g_nMiddleScrollType, 2);
    EXPECT_FALSE(UserDefaults::HasKey("Mouse Options"));
}

// --- window/level and tolerance panels -----------------------------------------------------------

TEST_F(OptionDialogs, LevelWindowPanelSetsTheWindowAndTheViewShowsIt)
{
    ASSERT_TRUE(Perform("onMenuWindowViewFrames:"));
    SetApplyWindowToRange(false);
    CDicomSeries* s = OpenFrames(3);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Perform("onMenuViewLevelWindowPanel:"));
    NSLevelWindowPanel& panel = *m_delegate->getLevelWindowPanel();
    ASSERT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.getSeries(), s);
    EXPECT_EQ(panel.center.value(), 400);
    EXPECT_EQ(panel.width.value(), 800);
    EXPECT_EQ(panel.center.slider->minimum(), std::min(s->GetMinCenter(), s->GetMaxCenter()));
    EXPECT_EQ(panel.width.slider->maximum(), std::max(s->GetMinWidth(), s->GetMaxWidth()));
    // No VOI LUT: the switch and the list are off, the window controls usable.
    EXPECT_FALSE(panel.checkEnableLUT->isEnabled());
    EXPECT_FALSE(panel.comboLUT->isEnabled());
    EXPECT_TRUE(panel.center.slider->isEnabled());
    ExpectFramesViewShowsTheModel();
    const QImage before = ToQImage(*s->GetFrame()->GetUIImage()).convertToFormat(QImage::Format_RGB32);

    panel.center.slider->setValue(300);
    EXPECT_EQ(panel.center.stepper->value(), 300);
    EXPECT_EQ(panel.center.text->text().toStdString(), "300");
    EXPECT_EQ(panel.width.value(), 800);
    EXPECT_EQ(s->GetCurrentCenter(), 300);
    panel.width.stepper->setValue(200);
    EXPECT_EQ(panel.width.slider->value(), 200);
    EXPECT_EQ(s->GetCurrentWidth(), 200);
    EXPECT_EQ(s->GetCurrentCenter(), 300);
    // Only the active frame, with the range option off.
    EXPECT_EQ(s->GetCurrentWidth(1), 800);
    QApplication::processEvents();
    EXPECT_NE(ToQImage(*s->GetFrame()->GetUIImage()).convertToFormat(QImage::Format_RGB32), before);
    ExpectFramesViewShowsTheModel();

    ASSERT_TRUE(Perform("onMenuViewLevelWindowPanel:"));
    EXPECT_FALSE(panel.window()->isVisible());
}

TEST_F(OptionDialogs, LevelWindowPanelWithTheRangeOptionSetsEveryFrameOfTheRange)
{
    CDicomSeries* s = OpenFrames(4);
    ASSERT_NE(s, nullptr);
    SetApplyWindowToRange(true);
    NSLevelWindowPanel& panel = *m_delegate->getLevelWindowPanel();
    panel.window();
    panel.setSeries(s);
    panel.center.slider->setValue(250);
    SetApplyWindowToRange(false);
    for (unsigned long i = 0; i < 4; ++i)
        EXPECT_EQ(s->GetCurrentCenter(i), 250) << i;
}

TEST_F(OptionDialogs, PanelsWithoutASeriesAreNeutral)
{
    CDicomSeries* s = OpenFrames(1);
    ASSERT_NE(s, nullptr);
    NSLevelWindowPanel& levels = *m_delegate->getLevelWindowPanel();
    NSSelectionTolerance& tolerance = *m_delegate->getSelectionTolerancePanel();
    levels.window();
    tolerance.window();
    levels.setSeries(nullptr);
    tolerance.setSeries(nullptr);
    for (NSValueControls* controls : {&levels.center, &levels.width})
    {
        EXPECT_EQ(controls->slider->minimum(), 0);
        EXPECT_EQ(controls->slider->maximum(), 255);
        EXPECT_EQ(controls->value(), 0);
        EXPECT_FALSE(controls->slider->isEnabled());
        EXPECT_FALSE(controls->stepper->isEnabled());
    }
    EXPECT_FALSE(levels.checkEnableLUT->isEnabled());
    EXPECT_EQ(levels.comboLUT->count(), 0);
    EXPECT_EQ(tolerance.tolerance.maximum(), 100);
    EXPECT_EQ(tolerance.tolerance.value(), 0);
    // The controls stay in step and the series is left alone.
    const int nCenter = s->GetCurrentCenter();
    levels.center.slider->setValue(20);
    EXPECT_EQ(levels.center.stepper->value(), 20);
    EXPECT_EQ(s->GetCurrentCenter(), nCenter);
}

TEST_F(OptionDialogs, TolerancePanelChangesTheSeriesTolerance)
{
    CDicomSeries* s = OpenFrames(2);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(Perform("onMenuViewSelectionTolerancePanel:"));
    NSSelectionTolerance& panel = *m_delegate->getSelectionTolerancePanel();
    ASSERT_TRUE(panel.window()->isVisible());
    EXPECT_EQ(panel.getSeries(), s);
    EXPECT_EQ(panel.tolerance.maximum(), s->GetMaxWidth() / 2);
    EXPECT_EQ(panel.tolerance.value(), s->GetSelectionTolerance());
    panel.tolerance.stepper->setValue(37);
    EXPECT_EQ(panel.tolerance.slider->value(), 37);
    EXPECT_EQ(s->GetSelectionTolerance(), 37);
    panel.tolerance.slider->setValue(12);
    EXPECT_EQ(s->GetSelectionTolerance(), 12);
    EXPECT_EQ(panel.tolerance.text->text().toStdString(), "12");
    // Closing the main window closes the panels.
    m_delegate->windowWillClose();
    EXPECT_FALSE(panel.window()->isVisible());
}
