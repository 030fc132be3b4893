/*
 * Drives the DICOM value editors through their modal windows and checks the typing filters, the
 * checks made on OK, character sets, person names, attribute tags and number lists. A test first
 * queues its answers on the script and then calls runModal, which runs them while the window is up
 * and returns once one of them has closed it. The lambdas capture locals by reference and fill
 * them during that run, so the assertions on those locals come after runModal. The table tests
 * build a new editor for each row, so no text or result carries over from one row to the next.
 */
#include "EditorTestSupport.h"

#include "dicom/CDicomTag.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSTagAT.h"
#include "ui/editors/NSTagHelp.h"
#include "ui/editors/NSTagNumber.h"
#include "ui/editors/NSTagPN.h"
#include "ui/editors/NSTagValueEditors.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace editors_test;

namespace
{
using Factory = std::function<std::unique_ptr<NSTagValueEditor>()>;
// The editor is built when the returned callable is called, not when a table is initialised. The
// tables therefore hold only cheap callables, and a widget exists just for the row that is
// running.
template <typename T> Factory Make()
{
    return [] { return std::make_unique<T>(); };
}

// The kept text is compared twice: with the field before OK, and with stringValue() after it. A
// row sets stored only where the two differ: in the TM row "12:30a" shows as "12:30", but the
// editor answers "1230".
struct FilterCase
{
    const char* name;
    Factory make;
    const char* typed;
    const char* kept;
    const char* stored = nullptr; // what the editor answers, when it is not the kept text
};

// Types the text into the editor's value control and presses OK; a refused value leaves the
// window open, and Cancel then closes it. Answers whether it stayed open.
void AnswerTypedValue(ScriptedInteraction& script, NSTagValueEditor& editor, const QString& typed, bool& bStayedOpen)
{
    // This only queues the lambda; it runs later, inside the caller's runModal. The editor and the
    // flag are held by reference and must outlive that call, while the text is copied because
    // callers pass a temporary.
    script.AnswerWindow(
        [&editor, typed, &bStayedOpen](PlatformWindowController& window)
        {
            // An editor has either a line field or a multi-line text view, and the unused pointer
            // is null. The casts give both branches the common type QWidget*, which the
            // conditional operator needs.
            QWidget* field = editor.textFieldValue != nullptr ? static_cast<QWidget*>(editor.textFieldValue)
                                                              : static_cast<QWidget*>(editor.textViewValue);
            // A long value is pasted, as a person would enter it, and only its end typed: a
            // key press each for ten thousand characters costs minutes in the sanitizer build.
            const qsizetype nTyped = std::min<qsizetype>(typed.size(), 16);
            // The 10241 characters of the LT row are split into 10225 pasted and 16 typed. A value
            // of 16 characters or fewer is typed whole and leaves the clipboard alone.
            if (typed.size() > nTyped)
            {
                QApplication::clipboard()->setText(typed.left(typed.size() - nTyped));
                // Ctrl+V goes through the widget's own key handling, as a person's paste does.
                // sendEvent returns only after the event was handled, so the typed end follows the
                // pasted part.
                QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
                QCoreApplication::sendEvent(field, &paste);
            }
            Type(field, typed.right(nTyped));
            window.PressOK();
            // The flag has to be read between OK and Cancel. Cancel ends the modal run as well, so
            // afterwards a refused value would look the same as an accepted one; without it a
            // refusal would leave runModal waiting.
            bStayedOpen = window.isInModalRun();
            if (bStayedOpen)
                window.PressCancel();
        });
}

class ValueEditorTest : public EditorTest
{
};

TEST_F(ValueEditorTest, TypingKeepsOnlyTheCharactersOfTheVR)
{
    // The typed text is what a person enters, including characters the VR forbids. The backslash
    // separates the values of one DICOM element, so filters for multi-valued VRs must let it
    // through: "1,55e-3\\2" loses only its comma and still holds two values.
    const FilterCase cases[] = {
        {"DS drops a comma, keeps repeats", Make<NSTagDS>(), "1,55e-3\\2", "155e-3\\2"},
        {"CS drops lower case", Make<NSTagCS>(), "ab", ""},
        {"CS keeps its set", Make<NSTagCS>(), "A_B/1 .-\\Z", "A_B1 \\Z"},
        {"LO keeps the backslash between its values", Make<NSTagLO>(), "a\\b", "a\\b"},
        {"LO of empty values", Make<NSTagLO>(), "\\\\", "\\\\"},
        {"AS cannot take lower case", Make<NSTagAS>(), "018mY", "018Y"},
        {"DA drops hyphens", Make<NSTagDA>(), "2024-01-02", "20240102"},
        {"UI keeps digits and points", Make<NSTagUI>(), "1.2a.3", "1.2.3"},
        {"IS keeps signs", Make<NSTagIS>(), "+12x\\-3", "+12\\-3"},
        {"TM keeps colons", Make<NSTagTM>(), "12:30a", "12:30", "1230"},
        {"DT keeps offsets", Make<NSTagDT>(), "2024 0102+0100", "20240102+0100"},
        {"AE has no filter", Make<NSTagAE>(), "a\\b c", "a\\b c"},
    };
    for (const FilterCase& c : cases)
    {
        std::unique_ptr<NSTagValueEditor> editor = c.make();
        // An empty value and character set leave the field blank, so what it holds later comes
        // from the typed keys alone.
        editor->setStringValue("", "", "Description");
        std::string kept;
        Script().AnswerWindow(
            [&](PlatformWindowController&)
            {
                Type(editor->textFieldValue, QString::fromLatin1(c.typed));
                // The text is read before OK because this check is about the filter's work on the
                // keys. OK may answer another form of the value, as TM does.
                kept = editor->textFieldValue->text().toStdString();
                editor->PressOK();
            });
        EXPECT_EQ(editor->runModal(), 1) << c.name;
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(editor->stringValue(), c.stored != nullptr ? c.stored : c.kept) << c.name;
    }
}

TEST_F(ValueEditorTest, FilterAppliesToThePersonsEditsOnly)
{
    // A value handed in is not filtered; typing keeps the backslash between the values.
    NSTagUI editor;
    editor.setStringValue("1.2\\3", "", "UID");
    std::string before;
    std::string after;
    Script().AnswerWindow(
        [&](PlatformWindowController&)
        {
            before = editor.textFieldValue->text().toStdString();
            // The argument false moves the cursor without selecting. The "4" is then appended
            // after the "3"; with a selection it would replace text, and the test could not tell
            // that from filtering.
            editor.textFieldValue->end(false);
            Type(editor.textFieldValue, "4");
            after = editor.textFieldValue->text().toStdString();
            editor.PressOK();
        });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(before, "1.2\\3");
    EXPECT_EQ(after, "1.2\\34");
}

// The accepted flag decides three expectations at once: runModal answers 1 or 0, the window closes
// or stays open, and no alert or exactly one alert appears. The message is compared only for
// refused rows, and in full.
struct CheckCase
{
    const char* name;
    Factory make;
    const char* typed;
    bool accepted;
    const char* message; // "" when accepted; "help" for the VR's help text
};

TEST_F(ValueEditorTest, OkChecksTheValue)
{
    const char* spaces = "The value made of spaces, meaning\n \"no application name specified\",\n shall not be used.";
    const char* length = "The length must be 4 bytes.\n (You can use '0' in the start of the age)";
    // Rows for one VR separate its different reasons for refusal. "18M" has three characters and
    // gets the length message, while "18M5" has the right length but the wrong form and gets the
    // help text. Likewise 2024.02.29 passes because 2024 is a leap year, and 2024.02.30 does not.
    const CheckCase cases[] = {
        {"AE empty", Make<NSTagAE>(), "", false, spaces},
        {"AE spaces", Make<NSTagAE>(), "   ", false, spaces},
        {"AE padded title", Make<NSTagAE>(), " STORE ", true, ""},
        {"AS empty", Make<NSTagAS>(), "", true, ""},
        {"AS months", Make<NSTagAS>(), "018M", true, ""},
        {"AS too short", Make<NSTagAS>(), "18M", false, length},
        {"AS wrong form", Make<NSTagAS>(), "18M5", false, "help"},
        {"DA eight digits", Make<NSTagDA>(), "20240102", true, ""},
        {"DA old form", Make<NSTagDA>(), "2024.01.02", true, ""},
        {"DA month 13", Make<NSTagDA>(), "20241302", false, "help"},
        {"DA 30 February", Make<NSTagDA>(), "2024.02.30", false, "help"},
        {"DA leap day", Make<NSTagDA>(), "2024.02.29", true, ""},
        {"TM with colons", Make<NSTagTM>(), "10:30:00", true, ""},
        {"TM odd digits", Make<NSTagTM>(), "021", false, "help"},
        {"TM hour 24", Make<NSTagTM>(), "24:00", false, "help"},
        {"TM fraction without seconds", Make<NSTagTM>(), "1030.5", false, "help"},
        {"TM seven fraction digits", Make<NSTagTM>(), "103000.1234567", false, "help"},
        {"DA wrong form", Make<NSTagDA>(), "2024.0102", false, "help"},
        {"DA empty", Make<NSTagDA>(), "", true, ""},
        {"DS any text", Make<NSTagDS>(), "1.5", true, ""},
    };
    for (const CheckCase& c : cases)
    {
        std::unique_ptr<NSTagValueEditor> editor = c.make();
        editor->setStringValue("", "", "Description");
        bool bStayedOpen = false;
        // The window's answer is queued first and the alert's after it. The alert comes up while
        // the queued lambda presses OK, so both must be in place before runModal starts.
        AnswerTypedValue(Script(), *editor, QString::fromLatin1(c.typed), bStayedOpen);
        if (!c.accepted)
            Script().AnswerAlert(1000);
        // The script's list of alerts grows over the whole test. Only the difference from this
        // count shows whether the current row raised one.
        const size_t nAlerts = Script().Alerts().size();
        EXPECT_EQ(editor->runModal(), c.accepted ? 1 : 0) << c.name;
        EXPECT_EQ(bStayedOpen, !c.accepted) << c.name;
        if (!c.accepted)
        {
            // An ASSERT ends the test here if no alert came up. Going on would compare the message
            // of an earlier row, or call back() on an empty list.
            ASSERT_EQ(Script().Alerts().size(), nAlerts + 1) << c.name;
            // The word "help" is a marker in the table, not a message. It is replaced by the help
            // text of the row's own editor, so the long texts need not be repeated here.
            const std::string expected =
                std::string(c.message) == "help" ? editor->helpText().toStdString() : std::string(c.message);
            EXPECT_EQ(Script().Alerts().back().message, expected) << c.name;
        }
    }
}

// Every value editor checks its VR's form, length and range on OK: valid and boundary values
// close the window, malformed ones stay with the reason, whatever the typing filter lets in.
TEST_F(ValueEditorTest, OkRefusesWhatTheVRCannotHoldWithTheReason)
{
    // Four characters plus sixty nines make 64, the longest UID that DICOM allows. The row that
    // appends "99" reaches 66 and must be refused.
    const std::string uid64 = "1.2." + std::string(60, '9');
    const struct
    {
        // The VR is more than a label for failures: the refusal message is searched for it after
        // "cannot be stored as ".
        const char* vr;
        Factory make;
        // The row owns its text, because many rows build it from a temporary std::string. A plain
        // pointer would dangle as soon as the table was initialised.
        std::string typed;
        bool accepted;
    } cases[] = {
        {"DT", Make<NSTagDT>(), "20240131100000.123456+0100", true},
        {"DT", Make<NSTagDT>(), "2024", true},
        {"DT", Make<NSTagDT>(), "2024-01-31T10:00", false},
        {"DT", Make<NSTagDT>(), "20240131100000.1234567+0100", false},
        {"DT", Make<NSTagDT>(), "20241301", false},
        {"UI", Make<NSTagUI>(), "1.2.840.10008.1.2", true},
        {"UI", Make<NSTagUI>(), uid64, true},
        {"UI", Make<NSTagUI>(), uid64 + "99", false},
        {"UI", Make<NSTagUI>(), "1.2.3.04", false},
        {"UI", Make<NSTagUI>(), "1..2", false},
        {"IS", Make<NSTagIS>(), "2147483647", true},
        {"IS", Make<NSTagIS>(), "-2147483648", true},
        {"IS", Make<NSTagIS>(), "2147483648", false},
        {"DS", Make<NSTagDS>(), "1.23456789012345", true},
        {"DS", Make<NSTagDS>(), "-1.5E-3\\2", true},
        {"DS", Make<NSTagDS>(), "1.234567890123456", false},
        {"DS", Make<NSTagDS>(), "1e5e5", false},
        {"CS", Make<NSTagCS>(), "ORIGINAL\\PRIMARY", true},
        {"CS", Make<NSTagCS>(), "ABCDEFGHIJKLMNOPQ", false},
        {"AE", Make<NSTagAE>(), std::string(16, 'A'), true},
        {"AE", Make<NSTagAE>(), std::string(21, 'A'), false},
        {"LO", Make<NSTagLO>(), std::string(64, 'a'), true},
        {"LO", Make<NSTagLO>(), std::string(70, 'a'), false},
        {"SH", Make<NSTagSH>(), std::string(16, 'a'), true},
        {"SH", Make<NSTagSH>(), std::string(19, 'a'), false},
        {"PN", Make<NSTagPNSmall>(), "Doe^John", true},
        {"PN", Make<NSTagPNSmall>(), std::string(65, 'a'), false},
        {"ST", Make<NSTagST>(), std::string(1024, 'a'), true},
        {"ST", Make<NSTagST>(), std::string(1030, 'a'), false},
        {"LT", Make<NSTagLT>(), std::string(10241, 'a'), false},
        {"US", Make<NSTagUS>(), "65535", true},
        {"US", Make<NSTagUS>(), "70000", false},
        {"US", Make<NSTagUS>(), "-1", false},
        {"US", Make<NSTagUS>(), "abc", false},
        {"SS", Make<NSTagSS>(), "-32768", true},
        {"SS", Make<NSTagSS>(), "40000", false},
        {"UL", Make<NSTagUL>(), "4294967295", true},
        {"UL", Make<NSTagUL>(), "4294967296", false},
        {"SL", Make<NSTagSL>(), "-2147483648", true},
        {"SL", Make<NSTagSL>(), "2147483648", false},
        {"FL", Make<NSTagFL>(), "3.4e38", true},
        {"FL", Make<NSTagFL>(), "1e39", false},
        {"FL", Make<NSTagFL>(), "nan", false},
        {"FD", Make<NSTagFD>(), "-1.5e308", true},
        {"FD", Make<NSTagFD>(), "nan", false},
        {"FD", Make<NSTagFD>(), "inf", false},
    };
    for (const auto& c : cases)
    {
        // The value is cut to 30 characters, so that a failing row of ten thousand letters still
        // prints a readable name.
        const std::string name = std::string(c.vr) + " " + c.typed.substr(0, 30);
        std::unique_ptr<NSTagValueEditor> editor = c.make();
        editor->setStringValue("", "", "Description");
        bool bStayedOpen = false;
        AnswerTypedValue(Script(), *editor, QString::fromLatin1(c.typed.c_str()), bStayedOpen);
        if (!c.accepted)
            Script().AnswerAlert(1000);
        const size_t nAlerts = Script().Alerts().size();
        EXPECT_EQ(editor->runModal(), c.accepted ? 1 : 0) << name;
        EXPECT_EQ(bStayedOpen, !c.accepted) << name;
        // The count is tested in the condition instead of asserted, so one bad row does not stop
        // the others. If a refused row raised no alert, control goes to the else branch, whose
        // expected count then fails. back() is read only when there is a new alert.
        if (!c.accepted && Script().Alerts().size() == nAlerts + 1)
        {
            const std::string message = Script().Alerts().back().message;
            // rfind with position 0 can match only at the very start, so this checks that the
            // message begins with the quoted value.
            EXPECT_EQ(message.rfind("The value \"", 0), 0u) << name << ": " << message;
            EXPECT_NE(message.find(std::string("cannot be stored as ") + c.vr), std::string::npos)
                << name << ": " << message;
        }
        else
            EXPECT_EQ(Script().Alerts().size(), nAlerts + (c.accepted ? 0 : 1)) << name;
    }
}

// The value is edited without the pad that makes its length even: text typed at the end joins it.
TEST_F(ValueEditorTest, TheTrailingPadIsNoPartOfTheEditedValue)
{
    // DICOM text has an even length, and a value with an odd one is stored with a space behind it.
    // "ID1" is stored as "ID1 ", and typing Z at its end must give "ID1Z", not "ID1 Z".
    const struct
    {
        Factory make;
        const char* stored;
        const char* result;
    } cases[] = {{Make<NSTagLO>(), "ID1 ", "ID1Z"},
                 {Make<NSTagSH>(), "AB1 ", "AB1Z"},
                 {Make<NSTagCS>(), "AB1 ", "AB1Z"},
                 {Make<NSTagLT>(), "Text ", "TextZ"}};
    for (const auto& c : cases)
    {
        std::unique_ptr<NSTagValueEditor> editor = c.make();
        editor->setStringValue(c.stored, "", "Description");
        std::string shown;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // The LT editor takes the other branch, since its value sits in a multi-line text
                // view. Both branches put the cursor at the end first, because a Z typed elsewhere
                // would not show whether the pad was gone.
                if (editor->textFieldValue != nullptr)
                {
                    editor->textFieldValue->end(false);
                    Type(editor->textFieldValue, "Z");
                    shown = editor->textFieldValue->text().toStdString();
                }
                else
                {
                    editor->textViewValue->moveCursor(QTextCursor::End);
                    Type(editor->textViewValue, "Z");
                    shown = editor->textViewValue->toPlainText().toStdString();
                }
                window.PressOK();
            });
        EXPECT_EQ(editor->runModal(), 1) << c.stored;
        EXPECT_EQ(shown, c.result) << c.stored;
    }
}

TEST_F(ValueEditorTest, CloseBoxAfterTypingAnswersCancel)
{
    NSTagLO editor;
    editor.setStringValue("old", "", "Name");
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The text differs from the stored value when the window is closed, so there is an
            // edit to lose. runModal still answers 0, the same as after Cancel.
            Type(editor.textFieldValue, "new");
            window.PressCloseBox();
        });
    EXPECT_EQ(editor.runModal(), 0);
}

// The texts are compared only at their two ends, so their wording between may change freely. The
// UR row expects a heading that runs over two lines.
TEST_F(ValueEditorTest, HelpTextsNameTheirVRAndEndInOneLineEnd)
{
    const struct
    {
        const char* vr;
        const char* first;
        const char* last;
    } texts[] = {{"AE", "AE Application Entity\r\n", "Length: 16 bytes maximum\r\n"},
                 {"UI", "UI Unique Identifier (UID)\r\n", "Length: 64 bytes maximum\r\n"},
                 {"UR", "UR Universal Resource Identifier or\r\nUniversal Resource Locator\r\n",
                  "Length: 2^32-2 chars maximum\r\n"},
                 {"PN", "PN Person Name\r\n", "Length: 64 chars maximum per component group\r\n"},
                 {"FL", "Single precision binary floating point number", "Number Format.\r\n"}};
    for (const auto& each : texts)
    {
        const std::string help = NSTagValueEditor::helpTextOfVR(each.vr);
        EXPECT_EQ(help.rfind(each.first, 0), 0u) << each.vr;
        // The ending is cut out by the length of the expected text. A help text shorter than that
        // would make the unsigned subtraction wrap, and substr would then throw instead of
        // comparing the wrong part.
        EXPECT_EQ(help.substr(help.size() - std::string(each.last).size()), each.last) << each.vr;
        // Two line ends in a row at the very end would show as an empty last line in the help
        // view.
        EXPECT_NE(help.substr(help.size() - 4), "\r\n\r\n") << each.vr;
    }
}

// Each editor's window is titled with its VR and the VR's name.
TEST_F(ValueEditorTest, EditorWindowsAreTitledWithTheirVR)
{
    const struct
    {
        // This table needs nothing but window(), so its factories return the window base class
        // instead of the value editor type that Make returns.
        std::function<std::unique_ptr<PlatformWindowController>()> make;
        const char* title;
    } cases[] = {
        {[] { return std::make_unique<NSTagDA>(); }, "DA Date"},
        {[] { return std::make_unique<NSTagLO>(); }, "LO Long String"},
        {[] { return std::make_unique<NSTagUR>(); }, "UR Universal Resource Identifier or Universal Resource Locator"},
        {[] { return std::make_unique<NSTagFL>(); }, "FL Floating Point Single"},
        {[] { return std::make_unique<NSTagFD>(); }, "FD Floating Point Double"},
        {[] { return std::make_unique<NSTagAT>(); }, "AT Attribute Tag"},
        {[] { return std::make_unique<NSTagPN>(); }, "PN Person Name"},
        {[] { return std::make_unique<NSTagPNSmall>(); }, "PN Person Name"},
    };
    for (const auto& c : cases)
    {
        // Neither a value is set nor a modal run started here. The title therefore has to be in
        // place as soon as window() is asked for.
        const std::unique_ptr<PlatformWindowController> editor = c.make();
        EXPECT_EQ(editor->window()->windowTitle().toStdString(), c.title);
    }
}

TEST_F(ValueEditorTest, FoldingAndUnfoldingTheHelpRestoresTheWindow)
{
    NSTagDA editor;
    editor.setStringValue("20240102", "", "Study Date");
    QSize before;
    QSize folded;
    QSize after;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            before = window.window()->size();
            // click() runs the connected handler before it returns, so the new size can be read on
            // the next line without going through the event loop.
            editor.buttonDisclosure->click();
            folded = window.window()->size();
            editor.buttonDisclosure->click();
            after = window.window()->size();
            window.PressCancel();
        });
    editor.runModal();
    // Folding takes exactly 400 pixels off the height. After unfolding the whole size is compared,
    // so a change of width that was not undone would fail as well.
    EXPECT_EQ(folded.height(), before.height() - 400);
    EXPECT_EQ(after, before);
}

TEST_F(ValueEditorTest, TextEditorsEncodeInTheElementsCharacterSet)
{
    NSTagLO editor;
    // ISO_IR 100 is Latin-1, where the single byte FC is the letter ü. The field shows the decoded
    // character, which toStdString() gives as the two UTF-8 bytes C3 BC, and stringValue() must
    // return the one byte FC again.
    editor.setStringValue("M\xFC"
                          "ller",
                          "ISO_IR 100", "Name");
    std::string shown;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            shown = editor.textFieldValue->text().toStdString();
            window.PressOK();
        });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(shown, "M\xC3\xBCller");
    EXPECT_STREQ(static_cast<const char*>(editor.stringValue()), "M\xFCller");
}

TEST_F(ValueEditorTest, TextTheCharacterSetCannotHoldIsRefused)
{
    // Without a character set only ASCII can be stored; the text is not replaced by nothing.
    NSTagSH editor;
    editor.setStringValue("", "", "Name");
    bool bStayedOpen = false;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The two bytes are one character, ü, which lies outside ASCII. The empty character
            // set given above leaves no way to encode it, so OK must keep the window open.
            Type(editor.textFieldValue, QString::fromUtf8("\xC3\xBC"));
            window.PressOK();
            bStayedOpen = window.isInModalRun();
            window.PressCancel();
        });
    Script().AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 0);
    EXPECT_TRUE(bStayedOpen);
}

// The result can differ from the value even though nothing is typed, because the editor joins the
// components again on OK.
struct PNCase
{
    const char* value;
    const char* fields[5];
    const char* result;
};

TEST_F(ValueEditorTest, PersonNameSplitsIntoFiveComponentsAndJoinsThemBack)
{
    // Empty components between filled ones keep their carets, as in "Adams^John^^Rev.^B.A.", where
    // the middle name is empty. Trailing empty ones are dropped, so "^^" comes back as an empty
    // string.
    const PNCase cases[] = {
        {"Doe^John", {"Doe", "John", "", "", ""}, "Doe^John"},
        {"Adams^John^^Rev.^B.A.", {"Adams", "John", "", "Rev.", "B.A."}, "Adams^John^^Rev.^B.A."},
        // What follows the fifth component is no field, but it stays in the value.
        {"A^B^C^D^E^F", {"A", "B", "C", "D", "E"}, "A^B^C^D^E^F"},
        {"^^", {"", "", "", "", ""}, ""},
    };
    for (const PNCase& c : cases)
    {
        CDicomTag tag(0x0010, 0x0010, c.value);
        NSTagPN editor;
        editor.setTag(&tag, "");
        std::vector<std::string> shown;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // The fields are read in the order in which the components stand between the
                // carets: family name, given name, middle name, prefix, suffix. The loop below
                // compares by index and depends on this order.
                for (QLineEdit* field :
                     {editor.textFieldFamilyName, editor.textFieldGivenName, editor.textFieldMiddleName,
                      editor.textFieldNamePrefix, editor.textFieldNameSuffix})
                    shown.push_back(field->text().toStdString());
                window.PressOK();
            });
        EXPECT_EQ(editor.runModal(), 1) << c.value;
        // If the scripted window never ran, the vector would be empty and the indexing below would
        // read past its end. The ASSERT stops the test before that.
        ASSERT_EQ(shown.size(), 5u);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(shown[i], c.fields[i]) << c.value << " field " << i;
        EXPECT_STREQ(static_cast<const char*>(editor.stringValue()), c.result) << c.value;
    }
}

TEST_F(ValueEditorTest, PersonNameOfOnlyASuffixKeepsTheInnerCarets)
{
    CDicomTag tag(0x0010, 0x0010, "Doe^John");
    NSTagPN editor;
    editor.setTag(&tag, "");
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.textFieldFamilyName->clear();
            editor.textFieldGivenName->clear();
            // With the first four components empty, the suffix can be recognised only by the four
            // carets before it. Dropping them as well would turn "Jr" into a family name.
            Type(editor.textFieldNameSuffix, "Jr");
            window.PressOK();
        });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_STREQ(static_cast<const char*>(editor.stringValue()), "^^^^Jr");
}

TEST_F(ValueEditorTest, PersonNameHelpOpensTheHelpWindow)
{
    CDicomTag tag(0x0010, 0x0010, "Doe^John");
    NSTagPN editor;
    editor.setTag(&tag, "");
    std::string title;
    std::string text;
    // The script's answers are used in the order they were queued: this one serves the name
    // editor, and the next one the help window that the button opens. The comma operator makes
    // sure the click comes before OK.
    Script().AnswerWindow([&](PlatformWindowController& window) { editor.buttonHelp->click(), window.PressOK(); });
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The cast is not checked at run time. It relies on the help window being the second
            // one to open, so a window opened in between would break it.
            auto& help = static_cast<NSTagHelp&>(window);
            title = window.window()->windowTitle().toStdString();
            text = help.textViewHelp->toPlainText().toStdString();
            window.PressCloseBox();
        });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(title, "Patient's Name");
    // The line end is a bare "\n" here, although the help text itself uses "\r\n", because the
    // text view returns its lines separated by "\n".
    EXPECT_EQ(text.rfind("PN Person Name\n", 0), 0u);
}

// The code is the expected answer of runModal and selects what else is compared: the two numbers
// when it is 1, the alert's message when it is 0.
struct ATCase
{
    const char* group;
    const char* element;
    int code;
    unsigned short g;
    unsigned short e;
    const char* message;
};

TEST_F(ValueEditorTest, AttributeTagReadsHexadecimalFields)
{
    // Input is read as hexadecimal, with or without 0x. Each half of a tag has 16 bits, so "12345"
    // comes out as 0x2345, the low 16 bits of 0x12345. Text that is no number, like "zz", gets the
    // same message as an empty field.
    const ATCase cases[] = {
        {"0010", "0020", 1, 0x0010, 0x0020, ""},
        {"12345", "1", 1, 0x2345, 0x0001, ""},
        {"0x7fe0", "10", 1, 0x7FE0, 0x0010, ""},
        {"", "20", 0, 0, 0, "Please complete the Group value or press Cancel.)"},
        {"10", "", 0, 0, 0, "Please complete the Element value or press Cancel.)"},
        {"zz", "10", 0, 0, 0, "Please complete the Group value or press Cancel.)"},
    };
    for (const ATCase& c : cases)
    {
        NSTagAT editor;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                Type(editor.textFieldGroup, c.group);
                Type(editor.textFieldElement, c.element);
                window.PressOK();
                // An accepted tag has already ended the run. Cancel is pressed only after a
                // refusal, where runModal would otherwise not return.
                if (window.isInModalRun())
                    window.PressCancel();
            });
        if (c.code == 0)
            Script().AnswerAlert(1000);
        EXPECT_EQ(editor.runModal(), c.code) << c.group << "," << c.element;
        if (c.code == 1)
        {
            EXPECT_EQ(editor.valueGroup(), c.g);
            EXPECT_EQ(editor.valueElement(), c.e);
        }
        else
            EXPECT_EQ(Script().Alerts().back().message, c.message);
    }
}

TEST_F(ValueEditorTest, AttributeTagShowsTheValueAndKeepsItWhenBothFieldsAreEmptied)
{
    // An AT value is two 16-bit numbers, first the group and then the element, which makes the
    // four bytes passed as the tag's length.
    const uint16_t value[2] = {0x0028, 0x0010};
    CDicomTag tag(0x0020, 0x5000, 4, reinterpret_cast<const unsigned char*>(value));
    NSTagAT editor;
    editor.setDICOMTag(&tag);
    std::string group;
    std::string element;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            group = editor.textFieldGroup->text().toStdString();
            element = editor.textFieldElement->text().toStdString();
            // Emptying both fields is not an error: OK closes the window and the old tag stays.
            // Emptying only one is refused, as the table in the test before this one shows.
            editor.textFieldGroup->clear();
            editor.textFieldElement->clear();
            window.PressOK();
        });
    EXPECT_EQ(editor.runModal(), 1);
    // The fields show hexadecimal without leading zeros, so 0x0028 appears as "28".
    EXPECT_EQ(group, "28");
    EXPECT_EQ(element, "10");
    EXPECT_EQ(editor.valueGroup(), 0x0028);
    EXPECT_EQ(editor.valueElement(), 0x0010);

    // Without value bytes the fields start empty.
    CDicomTag empty(0x0020, 0x5000);
    NSTagAT blank;
    blank.setDICOMTag(&empty);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            group = blank.textFieldGroup->text().toStdString();
            window.PressCancel();
        });
    EXPECT_EQ(blank.runModal(), 0);
    // The variable still holds "28" from the first window, so an empty string here also proves
    // that the second lambda ran.
    EXPECT_EQ(group, "");
}

TEST_F(ValueEditorTest, NumberListShowsPackedValues)
{
    const struct
    {
        const char* vr;
        // The bytes are little-endian, as the element holds them. 00 02 is 0x0200, which is 512;
        // 70 11 01 00 is 0x00011170, which is 70000; and 00 00 80 3F is the float 1.
        std::vector<unsigned char> bytes;
        QStringList values;
    } cases[] = {{"US", {0x00, 0x02, 0x01, 0x00}, {"512", "1"}},
                 {"SS", {0xFF, 0xFF}, {"-1"}},
                 {"SL", {0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}, {"-1", "70000"}},
                 {"OF", {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}, {"1", "-2"}}};
    for (const auto& c : cases)
    {
        CDicomTag tag(0x0009, 0x1010, static_cast<unsigned int>(c.bytes.size()), c.bytes.data());
        // The VR has to be set before the values are read, since it decides the width and sign of
        // each number. The bytes FF FF are -1 as SS but would be 65535 as US.
        tag.SetVR(c.vr);
        EXPECT_EQ(NSTagNumber::valuesOf(tag), c.values) << c.vr;
        std::vector<std::string> texts;
        for (const QString& v : c.values)
            texts.push_back(v.toStdString());
        // Packing the shown texts must give back the very same bytes. The packer returns an
        // optional, so an empty answer also fails this comparison.
        EXPECT_EQ(PackNumberValues(c.vr, texts), c.bytes) << c.vr;
    }
    // A double survives the round trip through its text.
    const double d = 1.0e-7;
    // 1.0e-7 has no exact binary form, so its text must carry enough digits to lead back to the
    // same double. The comparison below is exact on purpose, with no tolerance.
    CDicomTag fd(0x0018, 0x9089, 8, reinterpret_cast<const unsigned char*>(&d));
    fd.SetVR("FD");
    std::vector<std::string> texts;
    for (const QString& v : NSTagNumber::valuesOf(fd))
        texts.push_back(v.toStdString());
    const auto packed = PackNumberValues("FD", texts);
    ASSERT_TRUE(packed.has_value());
    double back = 0;
    // The packed bytes have no alignment fit for a double, so they are copied instead of being
    // read through a cast pointer.
    std::memcpy(&back, packed->data(), sizeof back);
    EXPECT_EQ(back, d);
    // A list beyond the 16-bit length is not packed.
    EXPECT_FALSE(PackNumberValues("US", std::vector<std::string>(32768, "1")).has_value());
}

TEST_F(ValueEditorTest, NumberListMovesInsertsAndDeletes)
{
    const uint16_t values[4] = {1, 2, 3, 4};
    CDicomTag tag(0x0028, 0x0010, 8, reinterpret_cast<const unsigned char*>(values));
    tag.SetVR("US");
    NSTagNumber editor;
    editor.setDICOMTag(&tag);
    QStringList afterFirst;
    QStringList afterLast;
    QStringList afterInsert;
    std::string title;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            title = window.window()->windowTitle().toStdString();
            // Row 3 holds "4", and moving it to the front gives 4, 1, 2, 3. The same value is then
            // in row 0, and moving that to the end restores the first order.
            editor.selectRow(3);
            editor.buttonFirst->click();
            afterFirst = editor.getValues();
            editor.selectRow(0);
            editor.buttonLast->click();
            afterLast = editor.getValues();
            // Without a selection the new row goes to the head of the list. The click also opens a
            // value editor, which the second scripted answer closes.
            editor.tableView->clearSelection();
            editor.buttonInsert->click();
            afterInsert = editor.getValues();
            // Row 0 is now the inserted "0". Deleting it brings back the four original values,
            // which the last check reads after the window has closed.
            editor.selectRow(0);
            editor.buttonDelete->click();
            window.PressOK();
        });
    // The value editor opened by Insert is cancelled: the new "0" stays.
    Script().AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(title, "Unsigned Short");
    EXPECT_EQ(afterFirst, QStringList({"4", "1", "2", "3"}));
    EXPECT_EQ(afterLast, QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(afterInsert, QStringList({"0", "1", "2", "3", "4"}));
    EXPECT_EQ(editor.getValues(), QStringList({"1", "2", "3", "4"}));
}
// An OF element shows its floats and edits each in the single-float editor; OK stores the list.
TEST_F(ValueEditorTest, NumberListOfAnOFElementEditsItsFloats)
{
    CDicomFile file;
    const float given[2] = {1.0f, -2.0f};
    CDicomTag of(0x0066, 0x0016, sizeof given, reinterpret_cast<const unsigned char*>(given));
    of.SetVR("OF");
    file.AddTag(&of);
    QStringList shown;
    std::string valueEditor;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& list = static_cast<NSTagNumber&>(window);
            shown = list.getValues();
            list.selectRow(0);
            // Edit opens a second window for the selected float, which takes the next scripted
            // answer. OK on the list is pressed only after that.
            list.buttonEdit->click();
            window.PressOK();
        });
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The layout name is recorded to prove which editor was opened, since the cast below
            // would accept any window without a check.
            valueEditor = window.layoutName();
            auto& editor = static_cast<NSTagValueEditor&>(window);
            // The field already shows "1". Selecting it makes the typed text replace it, where
            // plain typing would join the two.
            editor.textFieldValue->selectAll();
            Type(editor.textFieldValue, "2.5");
            window.PressOK();
        });
    // The edit works on a copy, while the result is read from the file. This shows that EditTag
    // writes the list back to the file and not just to the tag it was given.
    CDicomTag copy(*file.GetTag(0x0066, 0x0016));
    EXPECT_TRUE(EditTag(&file, &copy, "", 0));
    EXPECT_EQ(shown, QStringList({"1", "-2"}));
    EXPECT_EQ(valueEditor, "NSTagFL");
    // Only the first float was edited, so the expected bytes also check that the second came
    // through unchanged.
    const float stored[2] = {2.5f, -2.0f};
    EXPECT_EQ(ValueOf(file, 0x0066, 0x0016), std::string(reinterpret_cast<const char*>(stored), sizeof stored));
}
} // namespace
