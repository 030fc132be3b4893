// The header hex viewer: every element's node selects exactly the bytes the file on disk holds
// for that element (the file's data set after its meta group, as dump2dcm wrote it), with the
// header lengths of explicit and implicit VR, sequences of undefined length through their
// delimiter, clicks on a byte selecting the innermost element, and native frames as children
// whose bytes and images are the frames' own.

#include "HexDictTestSupport.h"

#include "ui/editors/NSDicomFileHEXViewer.h"
#include "ui/editors/NSDicomHeaderHEXViewer.h"
#include "ui/editors/NSFileHexEditor.h"
#include "ui/editors/NSFrameHEXViewer.h"
#include "ui/editors/NSHexView.h"

#include "PlatformImageQt.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CDicomFile.h"
#include "ui/common/DicomImage.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

using hexdicttest::WindowTest;
using testsupport::ReadBytes;

namespace
{
using Bytes = std::vector<uint8_t>;

class HeaderHexViewerTest : public WindowTest
{
protected:
    // Opens the viewer on a file as the View menu does.
    void Open(const std::string& path)
    {
        m_file = std::make_unique<CDicomFile>();
        ASSERT_TRUE(m_file->ReadFile(CStringA(path.c_str()), true)) << path;
        m_viewer.initialize();
        m_viewer.setDicomFile(m_file.get());
        m_viewer.window();
        ASSERT_NE(m_viewer.parsedDataSet(), nullptr);
    }
    // Selects a node in the tree as a person's click would.
    void Select(const NSDicomTagNode* node)
    {
        m_viewer.outlineView->setCurrentIndex(m_viewer.treeHeaderTags->indexOfNode(node));
    }
    const NSDicomTagNode* Node(unsigned short group, unsigned short element) const
    {
        for (const auto& node : m_viewer.treeHeaderTags->topNodes())
            if (node->getDicomTag()->GetGroup() == group && node->getDicomTag()->GetElement() == element)
                return node.get();
        return nullptr;
    }
    Bytes Shown(uint64_t first, uint64_t last) const
    {
        const Bytes all = m_viewer.hexView->getEditorData();
        return Bytes(all.begin() + static_cast<std::ptrdiff_t>(first),
                     all.begin() + static_cast<std::ptrdiff_t>(last + 1));
    }
    QString Row(int row) const { return m_viewer.tableTagData->getValueOfRow(row); }

    // Three 2 x 4 frames of 8-bit pixels, each byte its own number times 10.
    static Bytes FramePixels()
    {
        Bytes pixels(3 * 4 * 2);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 10);
        return pixels;
    }
    std::string ThreeFrames()
    {
        const std::string raw = m_dir.File("frames.raw");
        testsupport::WriteBytes(raw, FramePixels());
        return MakeDicom("frames", "(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                                   "(0028,0008) IS [3]\n(0028,0010) US 2\n(0028,0011) US 4\n"
                                   "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n"
                                   "(0028,0103) US 0\n(7fe0,0010) OB =" +
                                       raw + "\n");
    }

    std::unique_ptr<CDicomFile> m_file;
    NSDicomHeaderHEXViewer m_viewer;
};

// The position of the data set in a file: after the preamble, the prefix and the meta group.
uint64_t DataSetStart(const Bytes& file)
{
    EXPECT_EQ(std::string(file.begin() + 128, file.begin() + 132), "DICM");
    const uint32_t groupLength = file[140] | file[141] << 8 | file[142] << 16 | uint32_t(file[143]) << 24;
    return 144 + groupLength;
}
} // namespace

TEST_F(HeaderHexViewerTest, EveryElementSelectsTheBytesTheFileHolds)
{
    const std::string value100(100, 'V');
    const struct
    {
        const char* syntax;
        std::vector<std::string> options;
    } encodings[] = {{"LittleEndianExplicit", {"-e"}}, {"LittleEndianImplicit", {"-e"}}};
    for (const auto& encoding : encodings)
    {
        const std::string path = MakeDicom(std::string("file-") + encoding.syntax,
                                           "(0008,0020) DA [20240131]\n"
                                           "(0008,0090) PN []\n"
                                           "(0008,1140) SQ (Sequence with undefined length)\n"
                                           "(fffe,e000) na (Item with undefined length)\n"
                                           "(0008,1150) UI [1.2.840.10008.5.1.4.1.1.7]\n"
                                           "(0008,1155) UI [1.2.3.4]\n"
                                           "(fffe,e00d) na (ItemDelimitationItem)\n"
                                           "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                                           "(0009,0010) LO [LUMORA]\n"
                                           "(0009,1001) OB 01\\02\\03\\04\n"
                                           "(0010,0020) LO [" +
                                               value100 + "]\n",
                                           encoding.syntax, encoding.options);
        Open(path);
        const bool implicit = std::string(encoding.syntax) == "LittleEndianImplicit";
        const Bytes file = ReadBytes(path);
        const uint64_t fileStart = DataSetStart(file);
        uint64_t first = 0, last = 0;
        // The file's data set begins with the first element after the meta group.
        const NSDicomTagNode* firstOfDataSet = nullptr;
        for (const auto& node : m_viewer.treeHeaderTags->topNodes())
            if (firstOfDataSet == nullptr && node->getDicomTag()->GetGroup() != 0x0002)
                firstOfDataSet = node.get();
        ASSERT_NE(firstOfDataSet, nullptr);
        ASSERT_TRUE(HexElementSpan(*m_viewer.parsedDataSet(), firstOfDataSet->getDicomTag(), first, last));
        const uint64_t shownStart = first;

        // Each top-level element of the data set, selected in the tree, selects in the hex view
        // exactly its bytes in the file.
        const struct
        {
            unsigned short group, element;
            uint64_t size; // whole encoded size, header included
        } table[] = {
            {0x0008, 0x0020, 8u + 8},
            {0x0008, 0x0090, 8u + 1}, // an empty value: its header and the byte at its value offset
            {0x0009, 0x1001, (implicit ? 8u : 12u) + 4},
            {0x0010, 0x0020, 8u + 100},
            {0x0008, 0x1140, 0}, // through its delimiter, checked below
        };
        for (const auto& row : table)
        {
            const NSDicomTagNode* node = Node(row.group, row.element);
            ASSERT_NE(node, nullptr) << std::hex << row.group << "," << row.element;
            Select(node);
            ASSERT_TRUE(m_viewer.hexView->hasSelection());
            first = m_viewer.hexView->getSelectionStart();
            last = m_viewer.hexView->getSelectionEnd();
            if (row.size != 0)
            {
                EXPECT_EQ(last - first + 1, row.size) << encoding.syntax << " " << std::hex << row.element;
            }
            const uint64_t at = fileStart + first - shownStart;
            ASSERT_LE(at + (last - first + 1), file.size());
            EXPECT_EQ(Shown(first, last), Bytes(file.begin() + static_cast<std::ptrdiff_t>(at),
                                                file.begin() + static_cast<std::ptrdiff_t>(at + last - first + 1)))
                << encoding.syntax << " " << std::hex << row.group << "," << row.element;
            EXPECT_EQ(Row(3), QString::number(first));
        }
        // The sequence's selection ends with its delimiter.
        Select(Node(0x0008, 0x1140));
        EXPECT_EQ(Shown(m_viewer.hexView->getSelectionEnd() - 7, m_viewer.hexView->getSelectionEnd()),
                  (Bytes{0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0}));
        EXPECT_EQ(Row(5), "FFFFFFFF");

        Select(Node(0x0010, 0x0020));
        EXPECT_EQ(Row(6), QString(60, 'V') + "...");
        EXPECT_EQ(Row(0), "0010, 0020");
        Select(Node(0x0009, 0x1001));
        // Read without its VR, private data the dictionary does not know is UN.
        EXPECT_EQ(Row(2), implicit ? "UN" : "OB");
        EXPECT_EQ(Row(4), QString::number(m_viewer.parsedDataSet()->GetTag(0x0009, 0x1001)->GetOffset()));

        // A click on a byte of the referenced instance UID inside the item selects that element
        // and opens the tree down to it.
        const CDicomTag* uid = m_viewer.parsedDataSet()->GetTag(0x0008, 0x1140)->GetSQTag(0ul)->GetSQTag(1ul);
        ASSERT_NE(uid, nullptr);
        ASSERT_EQ(uid->GetElement(), 0x1155);
        m_viewer.outlineView->collapseAll();
        m_viewer.hexView->setHighlightedChar(uid->GetOffset() + 2);
        m_viewer.hexValueChanged();
        const NSDicomTagNode* selected = m_viewer.selectedNode();
        ASSERT_NE(selected, nullptr);
        EXPECT_EQ(selected->getDicomTag(), uid);
        EXPECT_TRUE(m_viewer.outlineView->isExpanded(m_viewer.treeHeaderTags->indexOfNode(selected->getParent())));
        EXPECT_EQ(NSTreeHeaderTags::getNameOfNode(selected->getParent()), "(FFFE,E000)  SQ Item");
        EXPECT_EQ(Shown(m_viewer.hexView->getSelectionEnd() - 7, m_viewer.hexView->getSelectionEnd()),
                  (Bytes{'1', '.', '2', '.', '3', '.', '4', 0}));
    }
}

TEST_F(HeaderHexViewerTest, NativeFramesAreChildrenWithTheirOwnBytesAndImages)
{
    Open(ThreeFrames());
    const std::string path = ThreeFrames();
    const Bytes pixels = FramePixels();
    ASSERT_EQ(m_viewer.frameImageCount(), 3u);
    const NSDicomTagNode* pixelNode = Node(0x7FE0, 0x0010);
    ASSERT_NE(pixelNode, nullptr);
    ASSERT_EQ(pixelNode->getSQTagArray().size(), 3u);
    CDicomFile reference;
    ASSERT_TRUE(reference.ReadFile(CStringA(path.c_str()), true));
    for (int frame = 0; frame < 3; ++frame)
    {
        const NSDicomTagNode* child = pixelNode->getSQTagArray()[static_cast<size_t>(frame)].get();
        EXPECT_EQ(NSTreeHeaderTags::getNameOfNode(child), QString::asprintf("Frame %04d", frame + 1));
        Select(child);
        EXPECT_EQ(Shown(m_viewer.hexView->getSelectionStart(), m_viewer.hexView->getSelectionEnd()),
                  Bytes(pixels.begin() + frame * 8, pixels.begin() + frame * 8 + 8));
        EXPECT_EQ(Row(0), "7FE0, 0010");
        EXPECT_EQ(Row(1), "Frame Data");
        // The image shown is the frame's own, as the file model makes it.
        const QImage own = ToQImage(DicomImage::getImage(static_cast<uint32_t>(frame), &reference));
        ASSERT_FALSE(own.isNull());
        EXPECT_EQ(m_viewer.shownImage().convertToFormat(QImage::Format_RGB32),
                  own.convertToFormat(QImage::Format_RGB32));
        ASSERT_NE(m_viewer.viewImage->pixmap().toImage().width(), 0);
    }
    // The caller's file keeps its frames.
    ASSERT_NE(m_file->GetImage(2), nullptr);
    EXPECT_EQ(ToQImage(DicomImage::getImage(2u, m_file.get())).convertToFormat(QImage::Format_RGB32),
              ToQImage(DicomImage::getImage(2u, &reference)).convertToFormat(QImage::Format_RGB32));
    Select(Node(0x0028, 0x0010));
    EXPECT_TRUE(m_viewer.shownImage().isNull());
}

TEST_F(HeaderHexViewerTest, NoFileGivesAnEmptyViewer)
{
    m_viewer.initialize();
    m_viewer.setDicomFile(nullptr);
    m_viewer.window();
    EXPECT_EQ(m_viewer.hexView->getDataSize(), 0u);
    EXPECT_EQ(m_viewer.treeHeaderTags->rowCount(), 0);
    EXPECT_EQ(m_viewer.textFieldSize->text(), "0 (Bytes)");
    m_viewer.hexView->setHighlightedChar(0);
    m_viewer.hexValueChanged();
    EXPECT_EQ(m_viewer.selectedNode(), nullptr);
}

// The file viewer: files chosen in its panel join the recent list once, shared with the file
// hex editor; a file that is not DICOM shows an empty viewer; Copy Value copies the selected
// element's value.
TEST_F(HeaderHexViewerTest, FileViewerKeepsTheRecentListAndCopiesValues)
{
    const std::string dicom = ThreeFrames();
    const std::string other = m_dir.File("notes.txt");
    std::ofstream(other) << "not a data set";
    HexEditorRecentFiles::Add(other);

    NSDicomFileHEXViewer viewer;
    viewer.initialize();
    viewer.window();
    EXPECT_EQ(viewer.comboRecentFiles->count(), 1);
    EXPECT_EQ(viewer.hexView->getDataSize(), 0u);
    for (int twice = 0; twice < 2; ++twice)
    {
        m_script->AnswerPanel({dicom});
        viewer.OnButtonSelectFile();
    }
    EXPECT_EQ(viewer.recentFiles, (std::vector<std::string>{other, dicom}));
    EXPECT_EQ(UserDefaults::GetStringArray("File HEX Editor Files"), viewer.recentFiles);
    EXPECT_EQ(viewer.comboRecentFiles->currentText().toStdString(), dicom);
    ASSERT_NE(viewer.parsedDataSet(), nullptr);
    // The frames are there as read from disk.
    for (const auto& node : viewer.treeHeaderTags->topNodes())
    {
        if (node->getDicomTag()->GetGroup() == 0x7FE0)
        {
            EXPECT_EQ(node->getSQTagArray().size(), 3u);
        }
    }

    for (const auto& node : viewer.treeHeaderTags->topNodes())
    {
        if (node->getDicomTag()->GetGroup() == 0x0010 && node->getDicomTag()->GetElement() == 0x0010)
            viewer.outlineView->setCurrentIndex(viewer.treeHeaderTags->indexOfNode(node.get()));
    }
    ASSERT_TRUE(viewer.buttonCopyValue->isEnabled());
    Click(viewer.buttonCopyValue);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Test^Patient");

    viewer.comboRecentFiles->setCurrentIndex(0);
    viewer.onComboFileSelectionChanged();
    EXPECT_EQ(viewer.hexView->getDataSize(), 0u);
    EXPECT_EQ(viewer.treeHeaderTags->rowCount(), 0);
    EXPECT_FALSE(viewer.buttonCopyValue->isEnabled());

    // The file hex editor lists what was added here.
    NSFileHexEditor editor;
    editor.window();
    EXPECT_EQ(editor.comboRecentFiles->count(), 2);
}

// The frame viewer lists the native frames from 0, shows each one's bytes exactly and writes
// the shown frame to a file.
TEST_F(HeaderHexViewerTest, FrameViewerShowsAndExportsEachFrame)
{
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(ThreeFrames().c_str()), false));
    auto* pixels = dynamic_cast<CDicomTag7FE0*>(file.CDicomHeader::GetTag(0x7FE0, 0x0010));
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pixels->GetFrameCount(), 3u);
    const Bytes all = FramePixels();

    NSFrameHEXViewer viewer;
    viewer.initialize();
    viewer.setDicomTag(pixels);
    viewer.window();
    ASSERT_EQ(viewer.comboFrame->count(), 3);
    EXPECT_EQ(viewer.comboFrame->itemText(2), "2");
    for (int frame = 0; frame < 3; ++frame)
    {
        viewer.comboFrame->setCurrentIndex(frame);
        viewer.onComboFrameSelectionChanged();
        EXPECT_EQ(viewer.hexView->getEditorData(), Bytes(all.begin() + frame * 8, all.begin() + frame * 8 + 8));
        EXPECT_EQ(viewer.textFieldSize->text(), "8 (Bytes)");
    }
    const std::string out = m_dir.File("frame2.bin");
    m_script->AnswerPanel({out});
    viewer.onButtonExportToFile();
    EXPECT_EQ(ReadBytes(out), Bytes(all.begin() + 16, all.end()));
    EXPECT_EQ(m_script->Panels().back().allowedTypes, std::vector<std::string>{"bin"});
}
