/*
 * Plays a person editing DICOM elements and checks what ends up in the data set. A test queues a
 * script with Script().AnswerWindow and then calls EditTag, which opens a window that the script
 * fills in and closes with OK or Cancel. The queueing must come first, because EditTag returns
 * only after the window is closed. The test then compares the answer of EditTag and the raw bytes
 * read back through ValueOf. Scripts capture locals by reference, so each has to be used up before
 * those locals go out of scope.
 */
#include "EditorTestSupport.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSTagAT.h"
#include "ui/editors/NSFrameHEXViewer.h"
#include "ui/editors/NSTagChoosers.h"
#include "ui/editors/NSTagHexEditor.h"
#include "ui/editors/NSTagNumber.h"
#include "ui/editors/NSTagPN.h"
#include "ui/editors/NSTagValueEditors.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <cstdlib>
#include <cstring>

using namespace editors_test;

namespace
{
// Google Test builds a new fixture for each test, so edits to the file do not carry over between
// tests. Inside one test the loops do share it, and a later case starts from what an earlier one
// stored.
class EditTagTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        AddText(file, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.7");
        AddText(file, 0x0008, 0x0060, "OT");
        AddText(file, 0x0010, 0x0010, "Doe^John");
        AddText(file, 0x0010, 0x0020, "ID1");
        AddText(file, 0x0010, 0x0040, "M");
    }
    CDicomFile file;
};

// Makes an element that is not part of the data set; the caller owns it. A null value picks the
// constructor without a value, so the element has a tag and a VR but no text. When EditTag
// succeeds, the tests look for the result in the file, not in this object.
std::unique_ptr<CDicomTag> Element(unsigned short g, unsigned short e, const char* vr, const char* value)
{
    auto tag = value != nullptr ? std::make_unique<CDicomTag>(g, e, value) : std::make_unique<CDicomTag>(g, e);
    tag->SetVR(vr);
    return tag;
}

TEST_F(EditTagTest, ChoosesTheWindowByTagAndVR)
{
    // The tag is looked at before the VR: (0008,0060) opens the modality chooser although its VR
    // is CS. For PN the value decides too: "Doe^John" gets the window with separate components,
    // while no value or a value with a second "=" group gets NSTagPNSmall.
    const struct
    {
        unsigned short g;
        unsigned short e;
        const char* vr;
        const char* value;
        // A 1 here passes over the chooser made for the tag and falls back to the editor of the
        // VR: (0028,0100) opens NSPixelModule with 0 and NSTagNumber with 1.
        uint8_t skip;
        const char* window;
        // The plain value editors answer false when cancelled, but the choosers for modality, sex,
        // transfer syntax, image size and pixel module answer true. A caller therefore cannot read
        // true as "the value changed".
        bool answer; // after Cancel
    } cases[] = {
        {0x0010, 0x0020, "LO", "ID", 0, "NSTagLO", false},
        {0x0008, 0x0020, "DA", "20240102", 0, "NSTagDA", false},
        {0x0020, 0x0013, "IS", "1", 0, "NSTagIS", false},
        {0x0008, 0x103E, "LO", "x", 0, "NSTagLO", false},
        {0x0020, 0x4000, "LT", "x", 0, "NSTagLT", false},
        {0x0010, 0x0010, "PN", "Doe^John", 0, "NSTagPN", false},
        {0x0010, 0x0010, "PN", nullptr, 0, "NSTagPNSmall", false},
        {0x0010, 0x0010, "PN", "Yamada^Tarou=Ya^Ta", 0, "NSTagPNSmall", false},
        {0x0028, 0x0030, "DS", "1\\1", 0, "NSTagDS", false},
        {0x0018, 0x9089, "FD", nullptr, 0, "NSTagNumber", false},
        {0x0020, 0x5000, "AT", nullptr, 0, "NSTagAT", false},
        {0x0008, 0x1140, "SQ", nullptr, 0, "NSTagSQEditor", false},
        {0x0008, 0x0060, "CS", "OT", 0, "NSTagModality", true},
        {0x0008, 0x0060, "CS", "OT", 1, "NSTagCS", false},
        {0x0010, 0x0040, "CS", "M", 0, "NSTagSex", true},
        {0x0002, 0x0010, "UI", "1.2.840.10008.1.2", 0, "NSTagTransferSyntax", true},
        {0x0028, 0x0010, "US", nullptr, 0, "NSTagImageSize", true},
        {0x0028, 0x0100, "US", nullptr, 0, "NSPixelModule", true},
        {0x0028, 0x0100, "US", nullptr, 1, "NSTagNumber", false},
    };
    for (const auto& c : cases)
    {
        std::unique_ptr<CDicomTag> tag = Element(c.g, c.e, c.vr, c.value);
        // Starts empty for each case, so a case in which no window opens fails the name comparison
        // instead of passing on the name left by the case before.
        std::string opened;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                opened = window.layoutName();
                window.PressCancel();
            });
        EXPECT_EQ(EditTag(&file, tag.get(), "", c.skip), c.answer) << c.window;
        EXPECT_EQ(opened, c.window);
    }
}

TEST_F(EditTagTest, UndefinedLengthsOpenTheSequenceEditor)
{
    auto un = Element(0x0009, 0x1010, "UN", nullptr);
    // 0xFFFFFFFF is the DICOM mark for an undefined length, where the content runs up to a
    // delimiter. For a UN element this means a nested sequence, so the sequence editor is expected
    // instead of the hex editor.
    un->SetLongSize(0xFFFFFFFFu);
    auto defined = Element(0x0009, 0x1010, "UN", "ab");
    auto implicitLO = Element(0x0009, 0x1012, "LO", nullptr);
    implicitLO->SetLongSize(0xFFFFFFFFu);
    std::vector<std::string> opened;
    for (int i = 0; i < 2; ++i)
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                opened.push_back(window.layoutName());
                window.PressCancel();
            });
    // Returning an empty optional stands for a cancelled hex editor, so the call for the
    // defined-length element ends without a window and without new bytes.
    SetTagHexEditor([&](const CStringA&, const std::vector<unsigned char>&)
                    { return std::optional<std::vector<unsigned char>>(); });
    EditTag(&file, un.get(), "", 0);
    EditTag(&file, defined.get(), "", 0);
    // Has to be set before the last call: the case is an LO element of undefined length in a data
    // set with implicit VR, where the VR is not written in the stream and the length is what
    // points to a sequence.
    file.SetImplicitVR(true);
    EditTag(&file, implicitLO.get(), "", 0);
    // The defined-length UN went to the hex editor, which is no window of this test.
    SetTagHexEditor(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>({"NSTagSQEditor", "NSTagSQEditor"}));
}

TEST_F(EditTagTest, TextValuesAreStoredInTheDataSet)
{
    const struct
    {
        unsigned short g;
        unsigned short e;
        const char* vr;
        const char* typed;
        const char* stored;
    } cases[] = {{0x0010, 0x0020, "LO", "NEW-ID", "NEW-ID"},     {0x0020, 0x0013, "IS", "42", "42"},
                 {0x0008, 0x0020, "DA", "20240102", "20240102"}, {0x0008, 0x0018, "UI", "1.2.3", "1.2.3\0"},
                 {0x0008, 0x103E, "LO", "Head", "Head"},         {0x0018, 0x0015, "CS", "HEAD", "HEAD"}};
    for (const auto& c : cases)
    {
        // The old value "1" is there to be replaced, which shows that the typed text takes its
        // place and is not joined to it.
        auto tag = Element(c.g, c.e, c.vr, "1");
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // The cast is unchecked, so a case added to this table must open a window derived
                // from NSTagValueEditor.
                auto& editor = static_cast<NSTagValueEditor&>(window);
                // Without the selection the typed keys would be inserted next to the old "1"
                // instead of replacing it.
                editor.textFieldValue->selectAll();
                Type(editor.textFieldValue, c.typed);
                window.PressOK();
            });
        EXPECT_TRUE(EditTag(&file, tag.get(), "", 0)) << c.vr;
        std::string value = ValueOf(file, c.g, c.e);
        // DICOM values have an even length: UI is padded with a NUL and the other text here with a
        // space. Both are taken off, so "1.2.3" matches whether the file holds five characters or
        // six bytes.
        while (!value.empty() && (value.back() == ' ' || value.back() == '\0'))
            value.pop_back();
        // Building the string from a C string stops at the first NUL, so the "1.2.3\0" of the
        // table is compared as "1.2.3", the same form the loop above leaves.
        EXPECT_EQ(value, std::string(c.stored).c_str()) << c.vr;
        EXPECT_EQ(file.GetTag(c.g, c.e)->GetVR(), c.vr);
    }
}

TEST_F(EditTagTest, CancelChangesNothing)
{
    CDicomTag* held = file.GetTag(0x0010, 0x0020);
    // EditTag gets an object separate from the one the data set holds, so the check below reads
    // the element in the file and not the one that was being edited.
    CDicomTag copy(*held);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            Type(static_cast<NSTagValueEditor&>(window).textFieldValue, "X");
            window.PressCancel();
        });
    EXPECT_FALSE(EditTag(&file, &copy, "", 0));
    // "ID1" has three characters, so its stored form ends in one space. The typed "X" must not
    // show up in it.
    EXPECT_EQ(ValueOf(file, 0x0010, 0x0020), "ID1 ");
}

TEST_F(EditTagTest, PersonNameComponentsAreJoined)
{
    CDicomTag copy(*file.GetTag(0x0010, 0x0010));
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& editor = static_cast<NSTagPN&>(window);
            // "Doe^John" has neither a middle name nor a prefix, so both fields are empty and can
            // be typed into without selecting first. The empty suffix must not leave a "^" at the
            // end.
            Type(editor.textFieldMiddleName, "Q");
            Type(editor.textFieldNamePrefix, "Dr");
            window.PressOK();
        });
    EXPECT_TRUE(EditTag(&file, &copy, "", 0));
    // Odd lengths are padded with a space.
    EXPECT_EQ(ValueOf(file, 0x0010, 0x0010), "Doe^John^Q^Dr ");
}

TEST_F(EditTagTest, AttributeTagAndNumbersArePacked)
{
    auto at = Element(0x0020, 0x5000, "AT", nullptr);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& editor = static_cast<NSTagAT&>(window);
            // The fields are read as hexadecimal: "28" and "10" become 0x0028 and 0x0010, each
            // stored as two bytes with the low byte first, which gives 28 00 10 00.
            Type(editor.textFieldGroup, "28");
            Type(editor.textFieldElement, "10");
            window.PressOK();
        });
    EXPECT_TRUE(EditTag(&file, at.get(), "", 0));
    // The explicit length of 4 is needed because the value contains zero bytes; without it the
    // string would end after the first byte.
    EXPECT_EQ(ValueOf(file, 0x0020, 0x5000), std::string("\x28\x00\x10\x00", 4));

    auto sl = Element(0x0009, 0x1020, "SL", nullptr);
    // Answers are used in the order in which windows open. The list window takes this one, and its
    // two Insert clicks open a value window each, answered by the two scripts queued next, so -1
    // becomes the first value and 70000 the second.
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& editor = static_cast<NSTagNumber&>(window);
            editor.buttonInsert->click();
            editor.buttonInsert->click();
            window.PressOK();
        });
    for (const char* value : {"-1", "70000"})
        Script().AnswerWindow(
            [value](PlatformWindowController& window)
            {
                auto& editor = static_cast<NSTagValueEditor&>(window);
                editor.textFieldValue->selectAll();
                Type(editor.textFieldValue, value);
                window.PressOK();
            });
    EXPECT_TRUE(EditTag(&file, sl.get(), "", 0));
    // SL holds signed 32-bit values, low byte first. -1 is FF FF FF FF, and 70000 is 0x00011170,
    // stored as 70 11 01 00. The second value would not fit in 16 bits, so it also shows that the
    // full width is kept.
    EXPECT_EQ(ValueOf(file, 0x0009, 0x1020), std::string("\xFF\xFF\xFF\xFF\x70\x11\x01\x00", 8));

    // An emptied list changes nothing.
    CDicomTag held(*file.GetTag(0x0009, 0x1020));
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& editor = static_cast<NSTagNumber&>(window);
            // Row 0 is picked twice because the second value moves up to row 0 once the first is
            // deleted.
            editor.selectRow(0);
            editor.buttonDelete->click();
            editor.selectRow(0);
            editor.buttonDelete->click();
            window.PressOK();
        });
    // OK on a list without rows answers false and the eight bytes stay, so deleting all values is
    // not a way to empty the element.
    EXPECT_FALSE(EditTag(&file, &held, "", 0));
    EXPECT_EQ(ValueOf(file, 0x0009, 0x1020).size(), 8u);
}

// OK without a change leaves the element byte for byte; a change touches only what the
// editor shows: the first of several AT values, the five components of a longer name.
TEST_F(EditTagTest, UnchangedValuesStayAsRead)
{
    const unsigned char pairs[] = {0x28, 0x00, 0x10, 0x00, 0x28, 0x00, 0x11, 0x00, 0x20, 0x00, 0x13, 0x00};
    // The value is given as bytes with a size because it contains zeros, which would cut short a
    // text value.
    CDicomTag at(0x0020, 0x5000, sizeof pairs, pairs);
    at.SetVR("AT");
    file.AddTag(&at);
    // Takes the place of the "Doe^John" from SetUp. The sixth component has no field in the
    // editor, so it shows whether unseen parts survive.
    AddText(file, 0x0010, 0x0010, "A^B^C^D^E^F");
    // The order matters, as the cases share one file: the two without a change run first and must
    // find the original bytes. "A^B^C^D^E^F" has 11 characters and gets a space; with the X it has
    // 12 and needs none.
    const struct
    {
        unsigned short g, e;
        const char* typedGroup;  // AT: a new first group, "" none
        const char* typedSuffix; // PN: text added to the suffix, "" none
        std::string stored;
        bool answer;
    } cases[] = {
        {0x0020, 0x5000, "", "", std::string(reinterpret_cast<const char*>(pairs), sizeof pairs), false},
        {0x0010, 0x0010, "", "", "A^B^C^D^E^F ", false},
        {0x0020, 0x5000, "18", "",
         std::string("\x18\x00\x10\x00", 4) + std::string(reinterpret_cast<const char*>(pairs) + 4, 8), true},
        {0x0010, 0x0010, "", "X", "A^B^C^D^EX^F", true},
    };
    for (const auto& c : cases)
    {
        CDicomTag copy(*file.GetTag(c.g, c.e));
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                if (c.g == 0x0020)
                {
                    // Which window opens follows from the tag, so the group is enough to choose
                    // the cast: 0020 is the AT element and the other cases are the person name.
                    auto& editor = static_cast<NSTagAT&>(window);
                    if (*c.typedGroup != '\0')
                    {
                        editor.textFieldGroup->selectAll();
                        Type(editor.textFieldGroup, c.typedGroup);
                    }
                }
                else if (*c.typedSuffix != '\0')
                    Type(static_cast<NSTagPN&>(window).textFieldNameSuffix, c.typedSuffix);
                window.PressOK();
            });
        // The answer tells whether something was stored: pressing OK with nothing typed must give
        // false, unlike the choosers, which answer true even on Cancel.
        EXPECT_EQ(EditTag(&file, &copy, "", 0), c.answer) << c.stored;
        EXPECT_EQ(ValueOf(file, c.g, c.e), c.stored);
    }
}

TEST_F(EditTagTest, SexChoiceStoresTwoBytesOrNone)
{
    // The cases run one after another on the same element, from the "M" of SetUp to F, to O and
    // then to no value. One letter is padded to two bytes, while index 0 stores a value of length
    // zero.
    const struct
    {
        int choice;
        const char* stored;
    } cases[] = {{2, "F "}, {3, "O "}, {0, ""}};
    for (const auto& c : cases)
    {
        CDicomTag copy(*file.GetTag(0x0010, 0x0040));
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                static_cast<NSTagSex&>(window).comboBox->setCurrentIndex(c.choice);
                window.PressOK();
            });
        EXPECT_TRUE(EditTag(&file, &copy, "", 0));
        EXPECT_EQ(ValueOf(file, 0x0010, 0x0040), c.stored);
        // ValueOf gives "" for a missing element as well as for an empty one, so this check is
        // what shows that choosing nothing empties the element and does not remove it.
        ASSERT_NE(file.GetTag(0x0010, 0x0040), nullptr);
    }
}

// A Secondary Capture set to CT, MR or US stays a Secondary Capture: the SOP class is what the
// data set is, and only the Modality changes.
TEST_F(EditTagTest, ModalityChoiceChangesTheModalityOnly)
{
    const struct
    {
        const char* code;
        const char* sopClass;
    } cases[] = {{"CT", "1.2.840.10008.5.1.4.1.1.7"},
                 {"MR", "1.2.840.10008.5.1.4.1.1.7"},
                 {"US", "1.2.840.10008.5.1.4.1.1.7"},
                 {"DX", "1.2.840.10008.5.1.4.1.1.7"}};
    for (const auto& c : cases)
    {
        CDicomTag copy(*file.GetTag(0x0008, 0x0060));
        // Begins at -1 so that the check for a value above 0 fails if the script never runs. Above
        // 0 means that the current code was found, since index 0 is the empty item.
        long long preselected = -1;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                auto& chooser = static_cast<NSTagModality&>(window);
                // Read before the index is changed, otherwise it would show the new choice and not
                // what the chooser selected on opening.
                preselected = chooser.selection();
                chooser.comboBox->setCurrentIndex(chooser.comboBox->findText(c.code));
                window.PressOK();
            });
        EXPECT_TRUE(EditTag(&file, &copy, "", 0));
        EXPECT_GT(preselected, 0);
        std::string value = ValueOf(file, 0x0008, 0x0060);
        EXPECT_EQ(value.substr(0, 2), c.code);
        std::string sop = ValueOf(file, 0x0008, 0x0016);
        // Only as many characters as the expected UID has are compared, because its 25 characters
        // are followed by a padding byte in the file.
        EXPECT_EQ(sop.substr(0, std::strlen(c.sopClass)), c.sopClass) << c.code;
    }
    // A code the table does not hold pre-selects the empty first item, with no explanation.
    AddText(file, 0x0008, 0x0060, "QQ");
    CDicomTag unknown(*file.GetTag(0x0008, 0x0060));
    long long preselected = -1;
    // The "?" is a value the chooser is not expected to show, so the empty strings checked below
    // can only have come from the window itself.
    std::string shown = "?";
    std::string explanation = "?";
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& chooser = static_cast<NSTagModality&>(window);
            preselected = chooser.selection();
            shown = chooser.comboBox->currentText().toStdString();
            explanation = chooser.textFieldDescription->text().toStdString();
            window.PressCancel();
        });
    EXPECT_TRUE(EditTag(&file, &unknown, "", 0));
    EXPECT_EQ(preselected, 0);
    EXPECT_EQ(shown, "");
    EXPECT_EQ(explanation, "");
    EXPECT_EQ(ValueOf(file, 0x0008, 0x0060).substr(0, 2), "QQ");
}

TEST_F(EditTagTest, GroupLengthOpensNothing)
{
    auto length = Element(0x0010, 0x0000, "UL", nullptr);
    // No answer is queued because no window should open for a group length (element 0000). The
    // call still succeeds and puts the element in the file.
    EXPECT_TRUE(EditTag(&file, length.get(), "", 0));
    EXPECT_NE(file.GetTag(static_cast<unsigned short>(0x0010), static_cast<unsigned short>(0)), nullptr);
    // The second call finds the element already in the data set and must succeed just the same. A
    // null element, in contrast, answers false.
    EXPECT_TRUE(EditTag(&file, length.get(), "", 0));
    EXPECT_FALSE(EditTag(&file, nullptr, "", 0));
}

TEST_F(EditTagTest, TransferSyntaxChooserOffersWhatTheImageCanBeWrittenIn)
{
    const char* const kLS = "1.2.840.10008.1.2.4.80";
    const struct
    {
        int bits;
        const char* photometric;
        size_t offered;
        const char* value;       // the element's UID; null for no value
        const char* shown;       // the chooser's selection on opening
        const char* explanation; // the name shown beside it
    } cases[] = {// Packed 12-bit samples have no encapsulated form: the native rows only, nothing selected.
                 {12, "MONOCHROME2", 4, kLS, "", ""},
                 // 16-bit grey: native, RLE and the lossless rows; no lossy JPEG process holds it.
                 {16, "MONOCHROME2", 11, kLS, kLS, "JPEG-LS Lossless Image Compression"},
                 // 8-bit: also baseline, extended, spectral selection and full progression;
                 // never the arithmetic or hierarchical processes.
                 {8, "MONOCHROME2", 15, kLS, kLS, "JPEG-LS Lossless Image Compression"},
                 {16, "PALETTE COLOR", 15, kLS, kLS, "JPEG-LS Lossless Image Compression"},
                 {16, "MONOCHROME2", 11, "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.5", "RLE Lossless"},
                 {8, "MONOCHROME2", 15, "1.2.840.10008.1.2.4.52", "", ""},
                 // No value, or a UID the table does not hold: the first row.
                 {8, "MONOCHROME2", 15, nullptr, "1.2.840.10008.1.2", "Implicit VR Little Endian"},
                 {8, "MONOCHROME2", 15, "1.2.3.4", "1.2.840.10008.1.2", "Implicit VR Little Endian"}};
    for (const auto& c : cases)
    {
        // Each case has a data set of its own, because the rows on offer depend on the bits and
        // photometric interpretation stored in it, and those of an earlier case must not remain.
        CDicomFile image;
        const uint16_t bits = static_cast<uint16_t>(c.bits);
        // (0028,0100) is a binary US value, so the two bytes of the number are handed over as they
        // lie in memory; 16 is 10 00 on a little-endian machine.
        CDicomTag allocated(0x0028, 0x0100, 2, reinterpret_cast<const unsigned char*>(&bits));
        image.AddTag(&allocated);
        AddText(image, 0x0028, 0x0004, c.photometric);
        if (c.value != nullptr)
            AddText(image, 0x0002, 0x0010, c.value);
        else
            image.CreateTag(0x0002, 0x0010);
        CDicomTag copy(*image.GetTag(0x0002, 0x0010));
        size_t offered = 0;
        std::string shown;
        std::string explanation;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                auto& chooser = static_cast<NSTagTransferSyntax&>(window);
                // Counted while the window is open, as the chooser may only be used inside the
                // script.
                offered = chooser.offeredRows().size();
                shown = chooser.comboBox->currentText().toStdString();
                explanation = chooser.textFieldDescription->text().toStdString();
                window.PressCancel();
            });
        // Cancel still answers true.
        EXPECT_TRUE(EditTag(&image, &copy, "", 0));
        EXPECT_EQ(offered, c.offered) << c.bits << c.photometric;
        EXPECT_EQ(shown, c.shown) << c.bits << c.photometric;
        EXPECT_EQ(explanation, c.explanation) << c.bits << c.photometric;
    }
}

TEST_F(EditTagTest, HexEditorRowsStoreTheBytes)
{
    auto ob = Element(0x0009, 0x1030, "OB", nullptr);
    std::vector<unsigned char> bytes{1, 2, 3, 4};
    SetTagHexEditor([&](const CStringA&, const std::vector<unsigned char>& old)
                    { return old.empty() ? std::optional(bytes) : std::nullopt; });
    EXPECT_TRUE(EditTag(&file, ob.get(), "", 0));
    SetTagHexEditor(nullptr);
    EXPECT_EQ(ValueOf(file, 0x0009, 0x1030), std::string("\x01\x02\x03\x04", 4));
    // In explicit VR, OB has two reserved bytes and then a 32-bit length, so the 16-bit size stays
    // 0 although four bytes are stored.
    EXPECT_EQ(file.GetTag(0x0009, 0x1030)->GetShortSize(), 0);
}

// Without a stand-in the element's own hex windows open: the element hex editor writes what
// the person sets on OK and nothing on Cancel; Pixel Data opens the frame viewer, view only.
TEST_F(EditTagTest, ByteValuesOpenTheHexWindows)
{
    const std::vector<unsigned char> given{1, 2, 3, 4};
    CDicomTag ob(0x0009, 0x1030, static_cast<unsigned int>(given.size()), given.data());
    ob.SetVR("OB");
    file.AddTag(&ob);
    // Cancel comes first, while the file still holds 01 02 03 04. After the accepted pass the
    // second byte is FF and could no longer show that Cancel leaves the value alone.
    for (const bool accept : {false, true})
    {
        std::string opened;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                opened = window.layoutName();
                // The cast to a reference throws if another window has opened, so the clicks below
                // never reach an object of the wrong type.
                auto& editor = dynamic_cast<NSTagHexEditor&>(window);
                // A click on the second byte, then FF typed and set.
                const QPointF at = QRectF(editor.hexView->cellRect(1, false)).center();
                QMouseEvent press(QEvent::MouseButtonPress, at, editor.hexView->viewport()->mapToGlobal(at),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                // The press goes to the viewport because a Qt scroll area receives its mouse
                // events there, and its position is in viewport coordinates.
                QCoreApplication::sendEvent(editor.hexView->viewport(), &press);
                editor.textFieldHEXValue->selectAll();
                Type(editor.textFieldHEXValue, "FF");
                // Sets the byte inside the editor only. In the cancelled pass this click has
                // happened too, and the file must still be unchanged.
                editor.buttonSetHEXValue->click();
                accept ? window.PressOK() : window.PressCancel();
            });
        CDicomTag copy(*file.GetTag(0x0009, 0x1030));
        EXPECT_EQ(EditTag(&file, &copy, "", 0), accept);
        EXPECT_EQ(opened, "NSTagHexEditor");
        EXPECT_EQ(ValueOf(file, 0x0009, 0x1030),
                  accept ? std::string("\x01\xFF\x03\x04", 4) : std::string("\x01\x02\x03\x04", 4));
    }

    CDicomTag7FE0 pixels(0x7FE0, 0x0010);
    pixels.SetVR("OW");
    for (unsigned char first : {10, 20})
    {
        // Every frame gets a block of its own, and the test does not free it after passing the
        // pointer to AddFrame.
        auto* frame = static_cast<unsigned char*>(std::malloc(4));
        std::memset(frame, first, 4);
        pixels.AddFrame(frame, 4);
    }
    int listed = -1;
    std::string opened;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            opened = window.layoutName();
            listed = dynamic_cast<NSFrameHEXViewer&>(window).comboFrame->count();
            window.PressOK();
        });
    // The script presses OK, yet the answer is false: the frame viewer has nothing to store. The
    // list must show both frames that were added.
    EXPECT_FALSE(EditTag(&file, &pixels, "", 0));
    EXPECT_EQ(opened, "NSFrameHEXViewer");
    EXPECT_EQ(listed, 2);
}
} // namespace
