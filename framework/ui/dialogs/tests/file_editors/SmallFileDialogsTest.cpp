// The small dialogs of the file editing set: where an image is to be inserted, the values of a
// number element, the UIDs to renew (and renewing them across a study's files) and the study
// loading progress.

#include "FileEditorTestSupport.h"

#include "ui/common/HelpBook.h"
#include "ui/dialogs/NSChangeUIDs.h"
#include "ui/dialogs/NSDICOMDIRFileEditor.h"
#include "ui/dialogs/NSDicomFileEditor.h"
#include "ui/dialogs/NSDicomMultiFileEditor.h"
#include "ui/dialogs/NSInsertImageToFile.h"
#include "ui/dialogs/NSLoadStudy.h"
#include "ui/dialogs/NSTagNumberViewer.h"
#include "ui/editors/NSTagNumber.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

#include <algorithm>
#include <cstring>
#include <set>

using namespace file_editors_test;

namespace
{
using SmallFileDialogsTest = FileEditorTest;

// Each case gets a fresh dialog, and the scripted answer set before runModal() does the clicking
// while the window is up. The close box counts as a confirmation here: clicks on 1 and then 2
// followed by the close box still give code 1 and selection 2.
TEST_F(SmallFileDialogsTest, TheInsertionPositionIsTheLastClickedAndEveryRunEndsWithOne)
{
    struct Case
    {
        const char* name;
        bool bSingle;
        std::vector<int> clicks; // radio buttons by position code
        bool bCloseBox;
        int64_t selection;
    };
    // With a single frame the second button is shown checked, yet without a click the reported
    // selection is 0. In the last case the clicks land on disabled buttons, so they change nothing
    // and the selection is 0 again.
    const Case cases[] = {
        {"several frames, no click", false, {}, false, 0},  {"single frame, no click", true, {}, false, 0},
        {"after the current frame", false, {2}, false, 2},  {"the same button twice", false, {3, 3}, false, 3},
        {"closed by the close box", true, {1, 2}, true, 2}, {"single frame, the disabled ends", true, {0, 3}, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NSInsertImageToFile dialog;
        dialog.setIsSingleFrame(c.bSingle);
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                QRadioButton* radios[] = {dialog.radioBeforeFirst(), dialog.radioBeforeCurrent(),
                                          dialog.radioAfterCurrent(), dialog.radioAfterLast()};
                // The array index is the position code. With a single frame the two ends are
                // disabled, so the initial check mark moves from button 0 to button 1.
                EXPECT_TRUE(radios[c.bSingle ? 1 : 0]->isChecked());
                EXPECT_EQ(radios[0]->isEnabled(), !c.bSingle);
                EXPECT_EQ(radios[3]->isEnabled(), !c.bSingle);
                for (int click : c.clicks)
                    radios[click]->click();
                // Qt ignores click() on a disabled button, so the check that exactly the clicked
                // button is marked makes sense only when the last one clicked is enabled.
                if (!c.clicks.empty() && radios[c.clicks.back()]->isEnabled())
                {
                    for (int i = 0; i < 4; ++i)
                        EXPECT_EQ(radios[i]->isChecked(), i == c.clicks.back()) << i;
                }
                if (c.bCloseBox)
                    window.PressCloseBox();
                else
                    window.PressOK();
            });
        EXPECT_EQ(dialog.runModal(), 1);
        EXPECT_EQ(dialog.getSelection(), c.selection);
    }
}

// The tag number is the same for each VR, so the differences between the cases come from the VR
// and the bytes alone.
CDicomTag NumberElement(const char* vr, const std::vector<unsigned char>& bytes)
{
    CDicomTag tag(0x0028, 0x0010);
    tag.SetVR(CStringA(vr));
    tag.ModifyData(static_cast<unsigned long>(bytes.size()), bytes.data());
    return tag;
}

// Copies the value as it lies in memory, so the FL and FD cases hold the same byte order that the
// machine running the test uses for its own numbers.
std::vector<unsigned char> BytesOf(const void* data, size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

TEST_F(SmallFileDialogsTest, TheNumberViewerListsEveryWholeValueOfTheElement)
{
    const float single = 1.5f;
    const double pair[] = {-0.25, 3.0};
    struct Case
    {
        const char* vr;
        std::vector<unsigned char> bytes;
        QStringList values;
        const char* title;
    };
    // Five bytes of US hold two whole values, 1 and 2, and the odd byte is dropped. The same FF FF
    // reads as 65535 for US and -1 for SS, and FE FF FF FF as -2 for SL and 4294967294 for UL. OB
    // is not a number VR, so it lists nothing under the general title.
    const Case cases[] = {
        {"US", {1, 0, 2, 0, 3, 0}, {"1", "2", "3"}, "Unsigned Short"},
        {"US", {1, 0, 2, 0, 3}, {"1", "2"}, "Unsigned Short"},
        {"US", {0xFF, 0xFF}, {"65535"}, "Unsigned Short"},
        {"SS", {0xFF, 0xFF}, {"-1"}, "Signed Short"},
        {"SL", {0xFE, 0xFF, 0xFF, 0xFF}, {"-2"}, "Signed Long"},
        {"UL", {0xFE, 0xFF, 0xFF, 0xFF}, {"4294967294"}, "Unsigned Long"},
        {"FL", BytesOf(&single, sizeof(single)), {"1.500000"}, "Floating Point Single"},
        {"FD", BytesOf(pair, sizeof(pair)), {"-0.250000", "3.000000"}, "Floating Point Double"},
        {"OB", {1, 2, 3, 4}, {}, "Values"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vr);
        CDicomTag tag = NumberElement(c.vr, c.bytes);
        NSTagNumberViewer viewer;
        viewer.setDICOMTag(&tag);
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                EXPECT_EQ(window.window()->windowTitle().toStdString(), c.title);
                EXPECT_EQ(viewer.tagDescription->title().toStdString(),
                          std::string(static_cast<const char*>(tag.GetDescription())));
                EXPECT_EQ(viewer.tableNumberValue->rowCount(), c.values.size());
                window.PressOK();
            });
        EXPECT_EQ(viewer.runModal(), 1);
        // The values are read after the window has closed, so the viewer must keep them beyond
        // runModal().
        EXPECT_EQ(viewer.values(), c.values);
    }
    // Without a value, or with the undefined length, there is nothing to list.
    CDicomTag empty(0x0028, 0x0010);
    empty.SetVR(CStringA("US"));
    EXPECT_TRUE(NSTagNumberViewer::valuesOf(empty).isEmpty());
    CDicomTag undefined = NumberElement("US", {1, 0});
    // 0xFFFFFFFF marks an undefined length and is no byte count. Taken as one, it would send the
    // listing far past the two bytes the element holds.
    undefined.SetLongSize(0xFFFFFFFFu);
    EXPECT_TRUE(NSTagNumberViewer::valuesOf(undefined).isEmpty());
}

// Unlike the insertion dialog, this one treats the close box as Cancel: both give 0. The three
// flags are checked only after a confirmed run.
TEST_F(SmallFileDialogsTest, TheUIDChoiceStartsWithAllThreeAndCancelOrTheCloseBoxAnswerZero)
{
    struct Case
    {
        const char* name;
        bool bUncheckSeries;
        int gesture; // 0 OK, 1 Cancel, 2 close box
        int code;
    };
    const Case cases[] = {
        {"confirmed unchanged", false, 0, 1},
        {"series left alone", true, 0, 1},
        {"cancelled", false, 1, 0},
        {"closed", false, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NSChangeUIDs dialog;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // click() toggles the box, so this unchecks it only because the dialog starts with
                // it checked.
                if (c.bUncheckSeries)
                    dialog.checkSeriesInstanceUID->click();
                if (c.gesture == 0)
                    window.PressOK();
                else if (c.gesture == 1)
                    window.PressCancel();
                else
                    window.PressCloseBox();
            });
        EXPECT_EQ(dialog.runModal(), c.code);
        if (c.code == 1)
        {
            EXPECT_TRUE(dialog.changeSOPInstanceUID());
            EXPECT_EQ(dialog.changeSeriesInstanceUID(), !c.bUncheckSeries);
            EXPECT_TRUE(dialog.changeStudyInstanceUID());
        }
    }
}

// The UID of an element as dcmdump reads it in the file.
std::string DumpedUID(const TempDir& dir, const std::string& path, const char* tag)
{
    const std::string dump = DumpText(dir, path);
    // The tag must be written as dcmdump prints it, with lower-case hex digits such as
    // (0020,000e). An element that is not found gives an empty string, which IsValidUID() refuses.
    const size_t at = dump.find(std::string(tag) + " UI [");
    if (at == std::string::npos)
        return "";
    // The five characters are " UI [", so start is the first character of the UID itself.
    const size_t start = at + std::strlen(tag) + 5;
    return dump.substr(start, dump.find(']', start) - start);
}

// Digits and dots, at most 64 characters, no empty component and none with a leading zero.
bool IsValidUID(const std::string& uid)
{
    if (uid.empty() || uid.size() > 64)
        return false;
    size_t start = 0;
    for (;;)
    {
        // For the last component find() gives npos, and min() turns that into the end of the
        // string.
        const size_t end = std::min(uid.find('.', start), uid.size());
        const std::string part = uid.substr(start, end - start);
        // A lone "0" passes while "01" fails. A trailing dot, as in "1.2.", leaves an empty last
        // component and fails too.
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos ||
            (part.size() > 1 && part[0] == '0'))
            return false;
        if (end == uid.size())
            return true;
        start = end + 1;
    }
}

TEST_F(SmallFileDialogsTest, RenewedUIDsAreValidAndStayConsistentAcrossTheStudysFiles)
{
    // Two series of one study: files 0 and 1 share a series, file 2 has its own.
    std::vector<std::unique_ptr<CDicomFile>> files;
    for (int i = 0; i < 3; ++i)
    {
        const std::string path = MakeDicom(dir, "f" + std::to_string(i), "", {});
        files.push_back(std::make_unique<CDicomFile>());
        ASSERT_TRUE(files.back()->ReadFile(CStringA(path.c_str()), false));
    }
    // Moves the third file to a series of its own; the other two keep the one MakeDicom() gave
    // them.
    editors_test::AddText(*files[2], 0x0020, 0x000E, "1.2.3.4.5.2");
    std::vector<CDicomFile*> pointers;
    for (auto& file : files)
        pointers.push_back(file.get());
    // The whole study goes in one call, because files that shared a UID before must share the new
    // one afterwards.
    NSChangeUIDs::renewUIDs(pointers, true, true, true);

    std::set<std::string> instances;
    std::vector<std::string> series;
    std::set<std::string> studies;
    for (size_t i = 0; i < files.size(); ++i)
    {
        const std::string out = dir.File("renewed" + std::to_string(i) + ".dcm");
        // The files are written and read back with dcmdump, so the checks see what reaches the
        // disk and not only the objects in memory.
        ASSERT_EQ(files[i]->WriteFile(CStringA(out.c_str())), 1);
        const std::string sop = DumpedUID(dir, out, "(0008,0018)");
        EXPECT_TRUE(IsValidUID(sop)) << sop;
        // The file meta header repeats the SOP Instance UID, and DICOM requires the two to agree,
        // so renewing must change both.
        EXPECT_EQ(DumpedUID(dir, out, "(0002,0003)"), sop);
        EXPECT_NE(sop, "1.2.3.4.5.6.7");
        instances.insert(sop);
        series.push_back(DumpedUID(dir, out, "(0020,000e)"));
        EXPECT_TRUE(IsValidUID(series.back())) << series.back();
        studies.insert(DumpedUID(dir, out, "(0020,000d)"));
    }
    // Three entries in the set mean that no two files got the same instance UID, and a single
    // entry in studies means that the study was not split.
    EXPECT_EQ(instances.size(), 3u);
    EXPECT_EQ(series[0], series[1]);
    EXPECT_NE(series[0], series[2]);
    EXPECT_NE(series[0], "1.2.3.4.5.1");
    ASSERT_EQ(studies.size(), 1u);
    EXPECT_TRUE(IsValidUID(*studies.begin()));
    EXPECT_NE(*studies.begin(), "1.2.3.4.5");
}

TEST_F(SmallFileDialogsTest, EachEditorsHelpOpensItsOwnAnchor)
{
    std::vector<std::string> opened;
    // The recorder takes the place of the real opener, so the anchors are collected in call order
    // and no help page is shown.
    HelpBook::SetOpener([&opened](const std::string& anchor) { opened.push_back(anchor); });
    NSDicomFileEditor single;
    NSDicomMultiFileEditor multi;
    NSDICOMDIRFileEditor dicomdir;
    for (NSFileEditorWindow* editor : std::initializer_list<NSFileEditorWindow*>{&single, &multi, &dicomdir})
        editor->onButtonHelp();
    // Takes the recorder out before opened goes out of scope, since the lambda holds a reference
    // to it.
    HelpBook::SetOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>({"utilities_dicom_file_editor", "utilities_dicom_multi_file_editor",
                                                "utilities_dicomdir_editor"}));
}

TEST_F(SmallFileDialogsTest, TheLoadingProgressFollowsItsSettersOnlyOnceLoaded)
{
    NSLoadStudy progress;
    progress.setStudyText("ignored");
    progress.setStudyMaxValue(5);
    // Asking for the window loads the controls. The two setters called earlier left no trace: the
    // text is empty and the maximum is 1, not 5.
    ASSERT_NE(progress.window(), nullptr);
    EXPECT_TRUE(progress.textFieldStudy->text().isEmpty());
    EXPECT_EQ(progress.levelStudy->maxValue(), 1.0);
    progress.setStudyText("Study 1 of 2");
    progress.setStudyMaxValue(2);
    progress.setStudyPosition(1);
    progress.setSeriesText("Series 3");
    progress.setSeriesMaxValue(10);
    // A position past the maximum is kept as it is.
    progress.setSeriesPosition(12);
    EXPECT_EQ(progress.textFieldStudy->text(), "Study 1 of 2");
    EXPECT_EQ(progress.levelStudy->maxValue(), 2.0);
    EXPECT_EQ(progress.levelStudy->doubleValue(), 1.0);
    EXPECT_EQ(progress.textFieldSeries->text(), "Series 3");
    EXPECT_EQ(progress.levelSeries->doubleValue(), 12.0);
    // The close box does not end it; the caller does.
    progress.window()->show();
    progress.PressCloseBox();
    EXPECT_TRUE(progress.window()->isVisible());
    // The close box left the window visible, so the test has to hide it itself.
    progress.window()->hide();
}
} // namespace
