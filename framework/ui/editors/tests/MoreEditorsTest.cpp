/*
 * Drives the pixel-module, sex, tag-picker and header editors without a person and checks what
 * they leave in the data set. Where a test opens a window, it first queues the answers on Script()
 * and then makes the blocking call, EditTag or runModal, inside which the queued lambdas run. What
 * the lambdas see travels back through locals captured by reference, so the expectations stand
 * after that call. Results are judged on the data set in memory, on a file written from it, or on
 * DCMTK's listing of that file.
 */
#include "EditorTestSupport.h"
#include "core/tests/Corpus.h"
#include "core/tests/TestSupport.h"

#include "file/tests/CDicomFileTestUtil.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSDicomHeaderEditor.h"
#include "ui/editors/NSPixelModule.h"
#include "ui/editors/NSSelectTagFromHeader.h"
#include "ui/editors/NSTagChoosers.h"
#include "ui/editors/TableHeader.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

using namespace editors_test;

namespace
{
// Adds to the shared fixture a builder for small data sets that hold a pixel module but no pixels,
// enough for the pixel-module window to open on.
class MoreEditorsTest : public EditorTest
{
protected:
    // A data set with the pixel module of the arguments.
    static void PixelModule(CDicomFile& file, int bits, int stored, int high, int samples, const char* photometric,
                            int planar)
    {
        // The numeric elements are two-byte values of group 0028 and share one loop; Photometric
        // Interpretation is text and is added after it.
        for (const auto& [element, value] : std::initializer_list<std::pair<unsigned short, int>>{
                 {0x0100, bits}, {0x0101, stored}, {0x0102, high}, {0x0002, samples}, {0x0103, 0}, {0x0006, planar}})
        {
            // The tag takes the address of these two bytes, so the int has to be narrowed to a
            // 16-bit variable first; passing the int's own address with size 2 would work on
            // little-endian machines alone.
            const uint16_t v = static_cast<uint16_t>(value);
            CDicomTag tag(0x0028, element, 2, reinterpret_cast<const unsigned char*>(&v));
            file.AddTag(&tag);
        }
        AddText(file, 0x0028, 0x0004, photometric);
    }
};

// Reads a two-byte element as a number. An element that is absent, has no data or is shorter than
// two bytes answers 0xFFFF, a value none of the tests expects, so such a case fails the comparison
// instead of passing as 0.
uint16_t US(CDicomFile& file, unsigned short g, unsigned short e)
{
    const CDicomTag* tag = file.GetTag(g, e);
    uint16_t v = 0xFFFF;
    if (tag != nullptr && tag->GetData() != nullptr && tag->GetDataSize() >= 2)
        std::memcpy(&v, tag->GetData(), 2);
    return v;
}

// Changing Bits Allocated or Bits Stored in the window must pull the dependent fields along, and
// OK must write the whole module, although the edit was started from Bits Allocated alone.
TEST_F(MoreEditorsTest, PixelModuleOffersConsistentChoicesAndWritesThem)
{
    CDicomFile file;
    PixelModule(file, 16, 12, 11, 1, "MONOCHROME2", 0);
    // The editor gets a copy of the element, because OK rewrites the pixel module in the data set
    // while this element is still in use.
    CDicomTag bits(*file.GetTag(0x0028, 0x0100));
    struct Seen
    {
        std::string allocated, stored, high, samples, photometric;
        bool samplesEnabled = true;
    } opened, after8;
    // The answer has to be queued before EditTag is called: that call blocks until the window
    // closes, so nothing after it could press a button.
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& dialog = static_cast<NSPixelModule&>(window);
            // Takes the same snapshot of the window at two moments, on opening and after the
            // switch to 8 bits, so both can be compared field by field later.
            auto seen = [&](Seen& s)
            {
                s.allocated = dialog.comboBitsAllocated->currentText().toStdString();
                s.stored = dialog.comboBitsStored->currentText().toStdString();
                s.high = dialog.textFieldHighBit->text().toStdString();
                s.samples = dialog.comboSamplesPerPixel->currentText().toStdString();
                s.photometric = dialog.comboPhotometricInterpretation->currentText().toStdString();
                s.samplesEnabled = dialog.comboSamplesPerPixel->isEnabled();
            };
            seen(opened);
            // Index 2 is the 8-bit entry: Bits Stored must drop from 12 to 8 and the high bit from
            // 11 to 7 without further input.
            dialog.comboBitsAllocated->setCurrentIndex(2);
            seen(after8);
            // Back to 16 bits and 10 stored: the high bit follows.
            dialog.comboBitsAllocated->setCurrentIndex(0);
            // The row is looked up by its text since the list changes with Bits Allocated. If 10
            // were not offered, findText would answer -1 and the check for 10 in the file would
            // fail.
            dialog.comboBitsStored->setCurrentIndex(dialog.comboBitsStored->findText("10"));
            window.PressOK();
        });
    EXPECT_TRUE(EditTag(&file, &bits, "", 0));
    EXPECT_EQ(opened.allocated, "16");
    EXPECT_EQ(opened.stored, "12");
    EXPECT_EQ(opened.high, "11");
    EXPECT_EQ(opened.samples, "1");
    // The trailing blank is part of the stored value: DICOM pads text to an even length, so the 11
    // characters of MONOCHROME2 become 12.
    EXPECT_EQ(opened.photometric, "MONOCHROME2 ");
    // 16-bit colour has three samples: the choice is open at 16 bits too.
    EXPECT_TRUE(opened.samplesEnabled);
    EXPECT_EQ(after8.stored, "8");
    EXPECT_EQ(after8.high, "7");
    EXPECT_TRUE(after8.samplesEnabled);
    // Bits Stored was chosen as 10, so the high bit written is 10 - 1 = 9, while Bits Allocated is
    // back at its first value.
    EXPECT_EQ(US(file, 0x0028, 0x0100), 16);
    EXPECT_EQ(US(file, 0x0028, 0x0101), 10);
    EXPECT_EQ(US(file, 0x0028, 0x0102), 9);
    EXPECT_EQ(US(file, 0x0028, 0x0002), 1);
    // One sample: no Planar Configuration.
    EXPECT_EQ(file.GetTag(0x0028, 0x0006), nullptr);
}

// Any bits stored the file holds (16/14 of a DX, 16/11, 16/13, 16/15, 12/12, 32/32) stays chosen
// when another pixel-module element is edited, and is written back as it was; a list left
// without a selection keeps the file's value rather than writing 0.
TEST_F(MoreEditorsTest, PixelModuleKeepsEveryBitsStoredOfTheFile)
{
    // Pairs of Bits Allocated and Bits Stored. 16/14 comes twice, once with the selection taken
    // away, and both runs must write 14 and a high bit of 13.
    const struct
    {
        int allocated, stored;
        bool unselect; // the Bits Stored list is left without a selection
    } cases[] = {{16, 14, false}, {16, 11, false}, {16, 13, false}, {16, 15, false},
                 {12, 12, false}, {32, 32, false}, {16, 14, true},  {8, 6, false}};
    dicomfile_test::TempDir dir;
    for (const auto& c : cases)
    {
        const std::string name = std::to_string(c.allocated) + "_" + std::to_string(c.stored);
        // Room for the four pixels of a 2 by 2 image. The product is formed before the division,
        // so 12 bits give 48 / 8 = 6 bytes, whereas 12 / 8 first would round down to 1 and give 4.
        const std::vector<unsigned char> pixels(static_cast<size_t>(4 * c.allocated / 8), 0);
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(
            CStringA(dicomfile_test::MakeDicom(dir, name, dicomfile_test::GreyLines(2, 2, c.allocated, c.stored, 0),
                                               pixels, "OB")
                         .c_str()),
            false));
        // The edit starts from Photometric Interpretation, so Bits Stored merely passes through
        // the window; that is the way in which a value could get lost.
        CDicomTag photometric(*file.GetTag(0x0028, 0x0004));
        QStringList offered;
        QString chosen;
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                auto& dialog = static_cast<NSPixelModule&>(window);
                // The offered list and the selection are read before the window is touched, so
                // they show what it made of the file's values.
                for (int i = 0; i < dialog.comboBitsStored->count(); ++i)
                    offered << dialog.comboBitsStored->itemText(i);
                chosen = dialog.comboBitsStored->currentText();
                dialog.comboPhotometricInterpretation->setCurrentIndex(0); // MONOCHROME1
                // An index of -1 is how a combo box stands without a selection; its text is then
                // empty and cannot be read as a number of bits.
                if (c.unselect)
                    dialog.comboBitsStored->setCurrentIndex(-1);
                window.PressOK();
            });
        EXPECT_TRUE(EditTag(&file, &photometric, "", 0)) << name;
        QStringList expected;
        // The list must run from Bits Allocated down to 1 without gaps, for example 12, 11, ... 1
        // for a 12-bit file, so that odd depths such as 13 or 11 can be shown.
        for (int n = c.allocated; n >= 1; --n)
            expected << QString::number(n);
        EXPECT_EQ(offered, expected) << name;
        EXPECT_EQ(chosen, QString::number(c.stored)) << name;
        const std::string out = dir.File(name + "_out.dcm");
        ASSERT_EQ(file.WriteFile(CStringA(out.c_str())), 1) << name;
        // The saved file is read by DCMTK rather than by CDicomFile, so an error made alike in
        // writing and reading would still show.
        const std::string dump = dicomfile_test::DumpText(dir, out);
        for (const auto& [tag, value] :
             std::vector<std::pair<std::string, std::string>>{{"0028,0004", "MONOCHROME1"},
                                                              {"0028,0100", std::to_string(c.allocated)},
                                                              {"0028,0101", std::to_string(c.stored)},
                                                              {"0028,0102", std::to_string(c.stored - 1)}})
            EXPECT_EQ(testsupport::DumpedValue(dump, tag), value) << name << ": " << tag << "\n" << dump;
    }
}

// Opens a planar RGB image and raises the samples from 3 to 4: the photometric interpretation must
// follow by itself, and the stored order by plane must survive.
TEST_F(MoreEditorsTest, PixelModuleOfAnRGBImageKeepsColourByPlane)
{
    CDicomFile file;
    PixelModule(file, 8, 8, 7, 3, "RGB", 1);
    CDicomTag samples(*file.GetTag(0x0028, 0x0002));
    std::string photometric;
    std::string planar;
    std::string photometric4;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& dialog = static_cast<NSPixelModule&>(window);
            photometric = dialog.comboPhotometricInterpretation->currentText().toStdString();
            planar = dialog.comboPlanarConfiguration->currentText().toStdString();
            // Index 2 selects four samples. The photometric text is read right after it, without
            // another choice, to prove that the window changed it.
            dialog.comboSamplesPerPixel->setCurrentIndex(2);
            photometric4 = dialog.comboPhotometricInterpretation->currentText().toStdString();
            window.PressOK();
        });
    EXPECT_TRUE(EditTag(&file, &samples, "", 0));
    // "RGB " carries the blank that pads three characters to an even length; "ARGB" has four and
    // needs none.
    EXPECT_EQ(photometric, "RGB ");
    EXPECT_EQ(planar, "Color by plane");
    EXPECT_EQ(photometric4, "ARGB");
    EXPECT_EQ(US(file, 0x0028, 0x0002), 4);
    EXPECT_EQ(US(file, 0x0028, 0x0006), 1);
}

// Every colour file of the corpus (16-bit RGB RLE, YBR_RCT and YBR_ICT of JPEG 2000, YBR of
// JPEG, planar RGB...): the pixel module confirmed without a change is saved as it was read,
// as DCMTK lists the source and the saved file.
TEST_F(MoreEditorsTest, PixelModuleConfirmedUnchangedKeepsEveryColourFile)
{
    dicomfile_test::TempDir dir;
    // Numbers the saved files, so that their names differ, and counts the colour files found. The
    // lower bound of 20 at the end keeps the test from passing when the corpus is empty or cannot
    // be read.
    int nColour = 0;
    for (const std::string& relative : corpus::Files())
    {
        const std::string source = corpus::Root() + "/" + relative;
        CDicomFile file;
        // ReadFile has to come first, since the sample count is looked at only after a successful
        // read. The check for the element itself guards the dereference when the copy is made
        // below.
        if (!file.ReadFile(CStringA(source.c_str()), false) || file.m_nSamplesPerPixel != 3 ||
            file.GetTag(0x0028, 0x0002) == nullptr)
            continue;
        SCOPED_TRACE(relative);
        ++nColour;
        CDicomTag samples(*file.GetTag(0x0028, 0x0002));
        Script().AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
        EXPECT_TRUE(EditTag(&file, &samples, "", 0));
        const std::string saved = dir.File("saved" + std::to_string(nColour) + ".dcm");
        ASSERT_EQ(file.WriteFile(CStringA(saved.c_str())), 1);
        // Keeps the listing's lines that begin with (0028,000x) or (0028,010x), which covers
        // samples, photometric interpretation, planar configuration and the bit fields. Rows and
        // Columns, (0028,0010) and (0028,0011), fall outside. The match is tied to the start of
        // the line, so the indented elements inside sequences do not count.
        auto module = [&dir](const std::string& path)
        {
            std::istringstream dump(dicomfile_test::DumpText(dir, path));
            std::string lines;
            for (std::string line; std::getline(dump, line);)
                if (line.rfind("(0028,000", 0) == 0 || line.rfind("(0028,010", 0) == 0)
                    lines += line + "\n";
            return lines;
        };
        // A source DCMTK cannot list (its data set in the other VR mode) has no judge here.
        const std::string sourceModule = module(source);
        if (!sourceModule.empty())
        {
            EXPECT_EQ(module(saved), sourceModule);
        }
    }
    // The corpus's 16-bit RGB, JPEG 2000 YBR and JPEG colour files among others.
    EXPECT_GE(nColour, 20);
}

// The stored code F must appear as the word Female when the window opens. The window is cancelled,
// yet EditTag answers true, so that result does not tell whether a value was changed.
TEST_F(MoreEditorsTest, SexChooserPreselectsTheStoredValue)
{
    CDicomFile file;
    AddText(file, 0x0010, 0x0040, "F");
    CDicomTag sex(*file.GetTag(0x0010, 0x0040));
    std::string shown;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            shown = static_cast<NSTagSex&>(window).textFieldDescription->text().toStdString();
            window.PressCancel();
        });
    EXPECT_TRUE(EditTag(&file, &sex, "", 0));
    EXPECT_EQ(shown, "Female");
}

// OK without a selected row must leave the picker open, OK with one must answer that row's
// element, and Cancel must answer nothing.
TEST_F(MoreEditorsTest, PickerAnswersTheElementOfTheSelectedRow)
{
    CDicomFile file;
    AddText(file, 0x0008, 0x0060, "CT");
    AddText(file, 0x0010, 0x0010, "Doe^John");
    AddText(file, 0x0010, 0x0020, "ID1");
    NSSelectTagFromHeader picker;
    picker.setDicomFile(&file);
    bool bOpenWithoutRow = false;
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            window.PressOK();
            // Still being in the modal run after the first OK is the proof that the window refused
            // it; the second OK then ends the run.
            bOpenWithoutRow = window.isInModalRun();
            picker.tableView->selectRow(picker.tableHeader->rowOfTag(0x0010, 0x0020));
            window.PressOK();
        });
    EXPECT_EQ(picker.runModal(), 1);
    EXPECT_TRUE(bOpenWithoutRow);
    // Pointers are compared, not values: the picker answers the data set's own element, so the
    // answer is good only as long as the data set holds that element.
    EXPECT_EQ(picker.getSelectedTag(), file.GetTag(0x0010, 0x0020));

    // A second picker is used so that a selection left in the first could not hide a wrong answer
    // after Cancel.
    NSSelectTagFromHeader cancelled;
    cancelled.setDicomFile(&file);
    Script().AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    EXPECT_EQ(cancelled.runModal(), 0);
    EXPECT_EQ(cancelled.getSelectedTag(), nullptr);
}

// Seven elements go in and five must be listed: Modality (0008,0060) and Patient's Name
// (0010,0010) are filtered out, even though Modality shares its group with two that stay.
TEST_F(MoreEditorsTest, ImageFilterListsTheImageElements)
{
    CDicomFile file;
    for (const auto& [g, e] : std::initializer_list<std::pair<unsigned short, unsigned short>>{{0x0008, 0x0008},
                                                                                               {0x0008, 0x0018},
                                                                                               {0x0008, 0x0060},
                                                                                               {0x0010, 0x0010},
                                                                                               {0x0020, 0x0013},
                                                                                               {0x0028, 0x0002},
                                                                                               {0x0028, 0x0030}})
        AddText(file, g, e, "1");
    TableHeader table;
    // The header and the filter are set before reloadData, which builds the rows that count() and
    // the cell texts are then read from.
    table.setHeader(&file);
    table.setHeaderContent(4);
    table.reloadData();
    std::vector<std::string> listed;
    for (int row = 0; row < table.count(); ++row)
        listed.push_back(table.objectValueForTableColumn("Group", row).toStdString() + "," +
                         table.objectValueForTableColumn("Element", row).toStdString());
    EXPECT_EQ(listed, std::vector<std::string>(
                          {"0x0008,0x0008", "0x0008,0x0018", "0x0020,0x0013", "0x0028,0x0002", "0x0028,0x0030"}));
    // A column name the table does not know gives an empty text rather than a failure.
    EXPECT_EQ(table.objectValueForTableColumn("Other", 0), "");
}

// Inserts a template twice in one editor session: a good one, whose element must reach the data
// set after OK, and a broken one, which must be refused without disturbing what is there.
TEST_F(MoreEditorsTest, TemplateElementsJoinTheWorkingCopy)
{
    dicomfile_test::TempDir dir;
    const std::string templatePath = dir.File("t.mdt");
    {
        CDicomFile written;
        AddText(written, 0x0008, 0x1030, "Template study");
        ASSERT_TRUE(written.WriteTemplate(CStringA(templatePath.c_str()), false));
    }
    const std::string broken = dir.File("broken.mdt");
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the editor opens it.
    std::ofstream(broken) << "not a template";

    CDicomFile file;
    AddText(file, 0x0010, 0x0020, "ID1");
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // The first click takes the good template and its preview window, the second the
            // broken one and its alert; the answers below are queued in that same order.
            editor.buttonInsertTemplate->click();
            editor.buttonInsertTemplate->click();
            window.PressOK();
        });
    Script().AnswerPanel({templatePath});
    Script().AnswerWindow([](PlatformWindowController& window) { window.PressOK(); }); // the preview
    Script().AnswerPanel({broken});
    Script().AnswerAlert(1000);
    EXPECT_EQ(editor.runModal(), 1);
    EXPECT_EQ(Script().Alerts().back().message, "The file is not a valid template.");
    EXPECT_EQ(Script().Panels().front().allowedTypes, std::vector<std::string>({"mdt"}));
    EXPECT_EQ(dicomfile_test::ElementText(file, 0x0008, 0x1030), "Template study");
    EXPECT_EQ(dicomfile_test::ElementText(file, 0x0010, 0x0020), "ID1");
}

// The export happens when the button is clicked and works on its own: the editor is cancelled
// afterwards, and the text file must still be there.
TEST_F(MoreEditorsTest, ExportWritesTheHeaderAsText)
{
    dicomfile_test::TempDir dir;
    CDicomFile file;
    AddText(file, 0x0010, 0x0020, "EXPORTED");
    NSDicomHeaderEditor editor;
    editor.setDicomFile(&file);
    const std::string out = dir.File("header.txt");
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            editor.buttonExportToTextFile->click();
            window.PressCancel();
        });
    Script().AnswerPanel({out});
    editor.runModal();
    // The data set holds no Patient's Name, and the name proposed for the file is then
    // Anonymous.txt.
    EXPECT_EQ(Script().Panels().front().nameField, "Anonymous.txt");
    const std::string text = testsupport::ReadText(out);
    EXPECT_NE(text.find("EXPORTED"), std::string::npos) << text;
}
} // namespace
