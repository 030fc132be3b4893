// The small value dialogs: the values they start with, the ones they hand back after OK,
// what Cancel and the close box answer, and what they refuse, every run answered by script.

#include "tests/WidgetTest.h"
#include "ui/common/HelpBook.h"
#include "ui/dialogs/NSFeather.h"
#include "ui/dialogs/NSPhysicalDelta.h"
#include "ui/dialogs/NSSelectFileType.h"
#include "ui/dialogs/NSSelectFrame.h"
#include "ui/dialogs/NSSelectPixels.h"
#include "ui/dialogs/NSSetStudyStatus.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include <functional>
#include <QApplication>
#include <QKeyEvent>

// LeakSanitizer finds this function by its unmangled name, hence the C linkage. Being weak, it
// gives way or merges when another file of the program defines it too.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
using SmallDialogsTest = WidgetTest;

// Types the text into the widget key by key, as a person does.
void Type(QWidget& widget, const QString& text)
{
    // Events are sent directly, so each character has been handled when the loop goes on, and the
    // event objects can live on the stack. The key code is 0 and the character travels as the
    // event's text, which is what a line edit inserts. Unlike setText(), this passes through key
    // handling of the widget.
    for (QChar c : text)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &release);
    }
}
} // namespace

TEST_F(SmallDialogsTest, TheFrameChooserListsTheFramesAndAnswersTheChosenOne)
{
    // Describes one run: the index to choose, how to close, and the code and frame expected
    // afterwards. The mark for no change is -2 because -1 is a real combo box index, meaning no
    // current item.
    struct Case
    {
        const char* name;
        int choose; // -2 for no change
        bool bOK;
        int code;
        int32_t frame;
    };
    // The dialog opens on frame 1 of 3. "none" shows that OK with nothing chosen answers frame -1;
    // "cancelled" picks index 0 on screen and must still answer the initial 1.
    const Case cases[] = {
        {"unchanged", -2, true, 1, 1},
        {"third", 2, true, 1, 2},
        {"none", -1, true, 1, -1},
        {"cancelled", 0, false, 0, 1},
    };
    for (const Case& c : cases)
    {
        NSSelectFrame dialog;
        dialog.window();
        dialog.initWithFrameCount(3, 1);
        ASSERT_EQ(dialog.comboFrames->count(), 3) << c.name;
        // Frames are numbered from 0, padded to four places, so the item's index and its number
        // agree.
        EXPECT_EQ(dialog.comboFrames->itemText(0).toStdString(), "   0") << c.name;
        EXPECT_EQ(dialog.comboFrames->itemText(2).toStdString(), "   2") << c.name;
        EXPECT_EQ(dialog.comboFrames->currentIndex(), 1) << c.name;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // Done inside the running dialog, so that the choice is a change after opening and
                // not part of the initial state.
                if (c.choose != -2)
                    dialog.comboFrames->setCurrentIndex(c.choose);
                c.bOK ? window.PressOK() : window.PressCancel();
            });
        EXPECT_EQ(dialog.runModal(), c.code) << c.name;
        // Also read after a cancel: callers get the starting frame back, and runModal()'s code
        // tells whether it was confirmed.
        EXPECT_EQ(dialog.getSelectedFrame(), c.frame) << c.name;
    }
}

TEST_F(SmallDialogsTest, TheFeatherSliderHoldsTheValueTheOthersFollow)
{
    NSFeather dialog;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // Checks that the field and the slider agree at opening without fixing the starting
            // number itself.
            EXPECT_EQ(dialog.textFieldPixels->text().toInt(), dialog.sliderPixels->value());
            dialog.sliderPixels->setValue(7);
            EXPECT_EQ(dialog.textFieldPixels->text().toStdString(), "7");
            EXPECT_EQ(dialog.stepperPixels->value(), 7);
            // The stepper goes on from the 7 it took over from the slider, and its change travels
            // back to the slider and from there to the field.
            dialog.stepperPixels->stepUp();
            EXPECT_EQ(dialog.sliderPixels->value(), 8);
            EXPECT_EQ(dialog.textFieldPixels->text().toStdString(), "8");
            // Typed text does not change the value; out of range the slider refuses it.
            Type(*dialog.textFieldPixels, "2");
            // QSlider clamps to its range, so 10000 ends at the maximum.
            dialog.sliderPixels->setValue(10000);
            EXPECT_EQ(dialog.sliderPixels->value(), dialog.sliderPixels->maximum());
            // Back to 8 before OK, so that the result below is neither the typed digit nor the
            // clamped maximum.
            dialog.sliderPixels->setValue(8);
            window.PressOK();
        });
    EXPECT_EQ(dialog.runModal(), 1);
    EXPECT_EQ(dialog.getPixels(), 8);

    NSFeather cancelled;
    Script().AnswerWindow([](PlatformWindowController& window) { window.PressEscape(); });
    // Esc answers 0, as a cancel.
    EXPECT_EQ(cancelled.runModal(), 0);
}

TEST_F(SmallDialogsTest, ThePixelCountIsTheFeathersWindowWithTheCommandsHelp)
{
    std::vector<std::string> opened;
    // Records the anchor in place of opening the help. The opener is static and the lambda refers
    // to a local vector, so it is taken out again before the test ends.
    HelpBook::SetOpener([&opened](const std::string& anchor) { opened.push_back(anchor); });
    // The same dialog serves two commands; the help page is what differs between the runs.
    for (const char* anchor : {"selection_modify_expand", "selection_modify_surround"})
    {
        NSSelectPixels dialog;
        dialog.setHelpAnchor(anchor);
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // Compared with each other and not with a number, since the starting count is not
                // what this test is about.
                EXPECT_EQ(dialog.textFieldPixels->text().toInt(), dialog.sliderPixels->value());
                dialog.stepperPixels->stepUp();
                EXPECT_EQ(dialog.sliderPixels->value(), dialog.stepperPixels->value());
                dialog.sliderPixels->setValue(7);
                EXPECT_EQ(dialog.textFieldPixels->text().toStdString(), "7");
                EXPECT_EQ(dialog.stepperPixels->value(), 7);
                // The Help button is found by its text among the push buttons of the window.
                for (QPushButton* button : window.window()->findChildren<QPushButton*>())
                    if (button->text() == "Help")
                        button->click();
                window.PressOK();
            });
        EXPECT_EQ(dialog.runModal(), 1);
        EXPECT_EQ(dialog.getPixels(), 7);
    }
    HelpBook::SetOpener(nullptr);
    // One anchor per run, in the order of the runs: a click opens the page of its own dialog and
    // not the one set before.
    EXPECT_EQ(opened, std::vector<std::string>({"selection_modify_expand", "selection_modify_surround"}));
}

TEST_F(SmallDialogsTest, PhysicalDeltasKeepOnlyWhatANumberIsMadeOf)
{
    NSPhysicalDelta dialog;
    dialog.window();
    EXPECT_EQ(dialog.textFieldDeltaX->text().toStdString(), "0.0");
    // Despite its name the setter fills both fields, x first. The texts have six decimals, so 0.1
    // reads 0.100000.
    dialog.setDeltaX(0.1, 0.25);
    EXPECT_EQ(dialog.textFieldDeltaX->text().toStdString(), "0.100000");
    EXPECT_EQ(dialog.textFieldDeltaY->text().toStdString(), "0.250000");
    struct Case
    {
        const char* typed;
        const char* kept;
    };
    // Digits, a sign, the point and the comma pass; letters are dropped one at a time, so "0.0a5"
    // keeps 0.05. The e goes too, which rules out exponents.
    const Case cases[] = {{"0.0a5", "0.05"}, {"abc", ""}, {"-1,5e", "-1,5"}, {"+2.5", "+2.5"}};
    for (const Case& c : cases)
    {
        // Cleared first, as the typed characters would otherwise be added to the text of the
        // previous case.
        dialog.textFieldDeltaX->clear();
        Type(*dialog.textFieldDeltaX, c.typed);
        EXPECT_EQ(dialog.textFieldDeltaX->text().toStdString(), c.kept) << c.typed;
    }
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // Set as whole texts, past the filter on keys, because this part is about how the
            // texts are read as numbers.
            dialog.textFieldDeltaX->setText("0.035");
            dialog.textFieldDeltaY->setText("1,5");
            window.PressOK();
        });
    EXPECT_EQ(dialog.runModal(), 1);
    double x = 0, y = 0;
    // Like the setter, one call hands back both numbers, x through the first pointer and y through
    // the second.
    dialog.getDeltaX(&x, &y);
    EXPECT_DOUBLE_EQ(x, 0.035);
    // The number before the comma, read in the C locale.
    EXPECT_DOUBLE_EQ(y, 1);

    NSPhysicalDelta cancelled;
    Script().AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    EXPECT_EQ(cancelled.runModal(), 0);
}

TEST_F(SmallDialogsTest, TheStudyStatusShowsTheValueAndTheCloseBoxCountsAsOK)
{
    struct Case
    {
        int64_t given;
        bool first;
        bool second;
    };
    // 0 checks the first button and 1 the second. Any other value, here 5, leaves both unchecked.
    const Case cases[] = {{0, true, false}, {1, false, true}, {5, false, false}};
    for (const Case& c : cases)
    {
        NSSetStudyStatus dialog;
        dialog.setSelection(c.given);
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                EXPECT_EQ(dialog.radioButton1->isChecked(), c.first) << c.given;
                EXPECT_EQ(dialog.radioButton2->isChecked(), c.second) << c.given;
                window.PressCancel();
            });
        EXPECT_EQ(dialog.runModal(), 0) << c.given;
        // After a cancel the given value comes back, including 5, which no button stands for.
        EXPECT_EQ(dialog.getSelection(), c.given);
    }

    NSSetStudyStatus dialog;
    dialog.setSelection(5);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // Clicking the buttons in turn shows that they exclude each other even when neither
            // was checked at opening.
            dialog.radioButton2->click();
            EXPECT_TRUE(dialog.radioButton2->isChecked());
            dialog.radioButton1->click();
            EXPECT_FALSE(dialog.radioButton2->isChecked());
            window.PressCloseBox();
        });
    // The close box answers 1 here, unlike Cancel in the loop above, and takes over the buttons:
    // the first is checked, so 5 becomes 0.
    EXPECT_EQ(dialog.runModal(), 1);
    EXPECT_EQ(dialog.getSelection(), 0);
}

TEST_F(SmallDialogsTest, TheFileTypeAnswersTheChoiceOnScreenHoweverItCloses)
{
    struct Case
    {
        const char* name;
        bool bSingle;
        std::function<void(PlatformWindowController&)> gesture;
    };
    // The dialog opens on the multi-frame choice. The cases close it in three ways, two of them
    // after switching to single frame, so a gesture that threw the choice away would answer 0.
    const Case cases[] = {
        {"OK at once", false, [](PlatformWindowController& w) { w.PressOK(); }},
        {"single, close box", true, [](PlatformWindowController& w) { w.PressCloseBox(); }},
        {"single, Esc", true, [](PlatformWindowController& w) { w.PressEscape(); }},
    };
    for (const Case& c : cases)
    {
        NSSelectFileType dialog;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                EXPECT_TRUE(dialog.radioMultiFrame->isChecked()) << c.name;
                if (c.bSingle)
                    dialog.radioSingleFrame->click();
                // The two choices exclude each other: the multi-frame button is checked exactly
                // when the case did not ask for single.
                EXPECT_NE(dialog.radioMultiFrame->isChecked(), c.bSingle) << c.name;
                c.gesture(window);
            });
        // Esc and the close box answer 1 as OK does, so a caller of this dialog cannot tell a
        // dismissal from a confirmation and has to act on getSelection().
        EXPECT_EQ(dialog.runModal(), 1) << c.name;
        EXPECT_EQ(dialog.getSelection(), c.bSingle ? 1 : 0) << c.name;
    }
}
