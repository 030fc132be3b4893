/*
 * Shows a DICOM data set as a tree of elements, as raw bytes, as a table of properties and, for a
 * frame, as an image. setDicomFile serialises the file into one buffer and parses that buffer, so
 * that element offsets match positions in the hex view. Selection runs both ways: a tree selection
 * fills the table, highlights the bytes and shows the frame, while a highlighted byte is traced
 * back to its element in the tree. The tree nodes and the table borrow elements of the parsed data
 * set, so both models must be emptied before it is freed.
 */
#include "ui/editors/NSDicomHeaderHEXViewer.h"

#include "ui/editors/NSHexViewHeader.h"

#include "PlatformImageQt.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "ui/common/DicomImage.h"
#include "ui/common/HelpBook.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdlib>

namespace
{
// In DICOM this length means that the value runs up to a delimiter, so it must not be used in
// arithmetic as a byte count.
constexpr unsigned int kUndefinedLength = 0xFFFFFFFF;

bool IsPixelData(const CDicomTag* tag)
{
    return tag != nullptr && tag->GetGroup() == 0x7FE0 && tag->GetElement() == 0x0010;
}

// The element children the viewer gives native Pixel Data, one per frame.
bool IsFrameChild(const CDicomTag* tag)
{
    // Group 0 is the mark that setDicomFile gives to the frame elements it makes itself; their
    // element number is the frame number, from 1.
    return tag != nullptr && tag->GetGroup() == 0 && IsPixelData(tag->GetParentTag());
}

// The index of an item among its parent's items, or -1.
long ItemIndex(const CDicomTag* tag)
{
    const CDicomTag* parent = tag->GetParentTag();
    if (parent == nullptr)
        return -1;
    for (unsigned long i = 0; i < parent->GetSQTagCount(); ++i)
        if (parent->GetSQTag(i) == tag)
            return static_cast<long>(i);
    return -1;
}
} // namespace

// Finds the first and last byte of an element in the buffer, both included. The stored offset is
// that of the value, so the header in front of it is subtracted: for a value of 10 bytes at 340
// behind an 8-byte header the span is 332 to 349. Answers false, with the outputs untouched, when
// there is no element or its offset leaves no room for a header.
bool HexElementSpan(CDicomHeader& dataSet, CDicomTag* tag, uint64_t& first, uint64_t& last)
{
    if (tag == nullptr)
        return false;
    const uint64_t offset = tag->GetOffset();
    const unsigned int length = tag->GetDataSize();
    const bool undefined = length == kUndefinedLength;
    // A frame is a slice of the Pixel Data value and has no header of its own. An empty one still
    // gets last equal to first, so that the span never runs backwards.
    if (IsFrameChild(tag))
    {
        first = offset;
        last = length == 0 ? offset : offset + length - 1;
        return true;
    }
    // Eight bytes cover tag and length in implicit VR and in items, and tag, VR and a 2-byte
    // length in the short explicit form. The long explicit form has two reserved bytes and a
    // 4-byte length, which makes 12.
    uint64_t header = 8;
    if (!tag->IsItem() && !dataSet.IsImplicitVR() && tag->HasLongSizeData())
        header = 12;
    // The subtraction below is unsigned and would wrap round to a huge position.
    if (offset < header)
        return false;
    first = offset - header;
    // The stored length says nothing here, so the size is calculated from the content. It is taken
    // as at least 1, which keeps last from falling below first.
    if (undefined)
    {
        const uint64_t size =
            tag->IsItem() ? dataSet.CalculateSequenceItemSize(tag) : dataSet.CDicomHeader::CalculateTagSize(tag);
        last = first + std::max<uint64_t>(size, 1) - 1;
    }
    else
        last = length == 0 ? offset : offset + length - 1;
    return true;
}

// Builds the whole subtree by calling itself for each child element. Nodes own their child nodes
// but borrow the elements, and the children are read once: elements inserted into the tag
// afterwards do not appear until the node is set again.
void NSDicomTagNode::setDicomTag(CDicomTag* tag)
{
    pDicomTag = tag;
    pSQTagArray.clear();
    if (tag == nullptr)
        return;
    for (unsigned long i = 0; i < tag->GetSQTagCount(); ++i)
    {
        auto child = std::make_unique<NSDicomTagNode>();
        child->setParent(this);
        child->setDicomTag(tag->GetSQTag(i));
        pSQTagArray.push_back(std::move(child));
    }
}

// Searches the parent's children for this node. A top-level node has no parent and answers -1;
// indexOfNode finds its row in the model's own list instead.
int NSDicomTagNode::row() const
{
    if (pParent == nullptr)
        return -1;
    for (size_t i = 0; i < pParent->pSQTagArray.size(); ++i)
        if (pParent->pSQTagArray[i].get() == this)
            return static_cast<int>(i);
    return -1;
}

NSDicomTagNode* NSDicomTagNode::getDicomTagFromPosition(uint64_t position, CDicomHeader& dataSet)
{
    // Children are asked before the node itself, so the deepest match wins. A byte inside an
    // element of a sequence item finds that element, while a byte of the sequence's own header
    // lies in no child and finds the sequence.
    for (const auto& child : pSQTagArray)
        if (NSDicomTagNode* found = child->getDicomTagFromPosition(position, dataSet))
            return found;
    uint64_t first = 0, last = 0;
    if (HexElementSpan(dataSet, pDicomTag, first, last) && position >= first && position <= last)
        return this;
    return nullptr;
}

void NSTreeHeaderTags::setDICOMFile(CDicomHeader* dataSet)
{
    // Model indexes carry raw node pointers, so the nodes may be replaced only between the begin
    // and end of a reset, which makes the views drop their indexes.
    beginResetModel();
    pDicomFile = dataSet;
    pTagArray.clear();
    if (dataSet != nullptr)
    {
        for (unsigned long i = 0; i < dataSet->GetTagCount(); ++i)
        {
            auto node = std::make_unique<NSDicomTagNode>();
            node->setDicomTag(dataSet->CTagArray::GetTag(i));
            pTagArray.push_back(std::move(node));
        }
    }
    endResetModel();
}

NSDicomTagNode* NSTreeHeaderTags::selectFromPosition(uint64_t position)
{
    if (pDicomFile == nullptr)
        return nullptr;
    for (const auto& node : pTagArray)
        if (NSDicomTagNode* found = node->getDicomTagFromPosition(position, *pDicomFile))
            return found;
    return nullptr;
}

QString NSTreeHeaderTags::getNameOfNode(const NSDicomTagNode* node)
{
    const CDicomTag* tag = node != nullptr ? node->getDicomTag() : nullptr;
    if (tag == nullptr)
        return {};
    if (IsFrameChild(tag))
        return QString::asprintf("Frame %04d", tag->GetElement());
    if (tag->IsItem())
    {
        // In compressed Pixel Data, item 0 is the offset table and the frames start at item 1.
        // Item 3 is thus named "Frame 0003", and item 0 falls through to the plain item label.
        const long index = ItemIndex(tag);
        if (IsPixelData(tag->GetParentTag()) && index >= 1)
            return QString::asprintf("Frame %04ld", index);
        return QString::asprintf("(%04X,%04X)  SQ Item", 0xFFFE, 0xE000);
    }
    return QString::asprintf("(%04X,%04X)  ", tag->GetGroup(), tag->GetElement()) +
           QString::fromLatin1(static_cast<const char*>(tag->GetDescription()));
}

NSDicomTagNode* NSTreeHeaderTags::nodeOfIndex(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<NSDicomTagNode*>(index.internalPointer()) : nullptr;
}

QModelIndex NSTreeHeaderTags::indexOfNode(const NSDicomTagNode* node) const
{
    if (node == nullptr)
        return {};
    // row() answers -1 for a top-level node, whose place is looked up in pTagArray. A node found
    // in neither list keeps -1 and gets an invalid index.
    int row = node->row();
    if (node->getParent() == nullptr)
    {
        for (size_t i = 0; i < pTagArray.size(); ++i)
            if (pTagArray[i].get() == node)
                row = static_cast<int>(i);
    }
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<NSDicomTagNode*>(node));
}

QModelIndex NSTreeHeaderTags::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column != 0)
        return {};
    // An invalid parent index stands for the invisible root, whose children are the top-level
    // elements.
    const auto& children = parent.isValid() ? nodeOfIndex(parent)->getSQTagArray() : pTagArray;
    if (static_cast<size_t>(row) >= children.size())
        return {};
    return createIndex(row, 0, children[static_cast<size_t>(row)].get());
}

QModelIndex NSTreeHeaderTags::parent(const QModelIndex& index) const
{
    const NSDicomTagNode* node = nodeOfIndex(index);
    // A top-level node has a null parent, which indexOfNode turns into the invalid index that Qt
    // expects for the root.
    return node != nullptr ? indexOfNode(node->getParent()) : QModelIndex();
}

int NSTreeHeaderTags::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(pTagArray.size());
    return static_cast<int>(nodeOfIndex(parent)->getSQTagArray().size());
}

QVariant NSTreeHeaderTags::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    return getNameOfNode(nodeOfIndex(index));
}

QVariant NSTreeHeaderTags::headerData(int, Qt::Orientation orientation, int role) const
{
    return role == Qt::DisplayRole && orientation == Qt::Horizontal ? QVariant("Element") : QVariant();
}

// The element is borrowed from the data set, so both must be replaced or cleared together. With a
// null tag the labels stay and the values are empty.
void TableTagData::setDicomFile(CDicomHeader* dataSet, CDicomTag* tag)
{
    beginResetModel();
    pDicomFile = dataSet;
    pDicomTag = tag;
    endResetModel();
}

QString TableTagData::rowLabel(int row)
{
    static const char* const labels[9] = {
        "Tag", "Description", "VR", "Tag Offset", "Data Offset", "Data Size", "Data Value", "", ""};
    return row >= 0 && row < 9 ? QString(labels[row]) : QString();
}

QString TableTagData::getValueOfRow(int row) const
{
    CDicomTag* tag = pDicomTag;
    if (tag == nullptr || pDicomFile == nullptr)
        return {};
    const bool item = tag->IsItem();
    switch (row)
    {
        case 0:
            // A frame element's own numbers are just a mark and a counter, so the tag of the Pixel
            // Data it belongs to is shown.
            if (IsFrameChild(tag))
                return QString::asprintf("%04X, %04X", 0x7FE0, 0x0010);
            if (item && IsPixelData(tag->GetParentTag()))
                return {};
            return QString::asprintf("%04X, %04X", tag->GetGroup(), tag->GetElement());
        case 1: return item ? QString("SQ Item") : QString::fromLatin1(static_cast<const char*>(tag->GetDescription()));
        case 2: return item ? QString() : QString::fromLatin1(static_cast<const char*>(tag->GetVR()));
        case 3:
        {
            uint64_t first = 0, last = 0;
            // The tag offset is where the header begins, the data offset in the next row where the
            // value begins. For a frame the two are equal.
            return HexElementSpan(*pDicomFile, tag, first, last) ? QString::number(first) : QString();
        }
        case 4: return QString::number(tag->GetOffset());
        case 5:
            return tag->GetDataSize() == kUndefinedLength ? QString("FFFFFFFF") : QString::number(tag->GetDataSize());
        case 6:
        {
            // An undefined length is kept from the text conversion, as it is no real size.
            if (tag->GetData() == nullptr || tag->GetDataSize() == 0 || tag->GetDataSize() == kUndefinedLength)
                return {};
            const CStringA codePage = pDicomFile->GetCodePageString();
            std::string text = static_cast<const char*>(tag->DataToCString(codePage));
            // Up to 63 bytes are shown whole; longer text is cut to 60 plus three dots, so 64
            // bytes come out as 63.
            if (text.size() > 63)
                text = text.substr(0, 60) + "...";
            return QString::fromStdString(NSDicomString::getString(text.c_str(), codePage));
        }
        default: return {};
    }
}

QVariant TableTagData::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::BackgroundRole)
        return HexTableRowColour(index.row());
    if (role != Qt::DisplayRole)
        return {};
    return index.column() == 0 ? rowLabel(index.row()) : getValueOfRow(index.row());
}

QVariant TableTagData::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return section == 0 ? QString("Property") : QString("Value");
}

NSDicomHeaderHEXViewer::NSDicomHeaderHEXViewer()
    : NSDicomHeaderHEXViewer("NSDicomHeaderHEXViewer", "view_file_with_hex_viewer")
{
}

NSDicomHeaderHEXViewer::NSDicomHeaderHEXViewer(std::string layoutName, std::string helpAnchor)
    : NSHexViewerBase(std::move(layoutName)), m_strHelpAnchor(std::move(helpAnchor))
{
}

NSDicomHeaderHEXViewer::~NSDicomHeaderHEXViewer()
{
    // The tree and the table borrow elements of the parsed data set.
    if (treeHeaderTags != nullptr)
        treeHeaderTags->setDICOMFile(nullptr);
    if (tableTagData != nullptr)
        tableTagData->setDicomFile(nullptr, nullptr);
}

void NSDicomHeaderHEXViewer::initialize()
{
    NSHexViewerBase::initialize();
    clearFile();
}

CDicomHeader* NSDicomHeaderHEXViewer::parsedDataSet() const
{
    return pDicomFile.get();
}

void NSDicomHeaderHEXViewer::clearFile()
{
    // Both models let go of the elements before the data set that owns them is freed. They are
    // null until the window is built.
    if (treeHeaderTags != nullptr)
        treeHeaderTags->setDICOMFile(nullptr);
    if (tableTagData != nullptr)
        tableTagData->setDicomFile(nullptr, nullptr);
    pDicomFile.reset();
    m_vData.clear();
    vcImages.clear();
    imageDicom = QImage();
}

// Replaces the shown data set and keeps nothing of the caller's file but a serialised copy. A null
// file, a failed serialisation or a result above kMaximumSize leaves the viewer empty. It may be
// called before the window exists; the data then waits for windowDidLoad.
void NSDicomHeaderHEXViewer::setDicomFile(CDicomFile* file)
{
    clearFile();
    if (file != nullptr)
    {
        // The caller's file keeps its Pixel Data: it may still be shown, saved or sent.
        file->RefreshImages();
        unsigned char* buffer = nullptr;
        uint64_t size = 0;
        if (file->SerializeFileForNetTransfer(buffer, size) && buffer != nullptr && size > 0 &&
            size <= NSHexViewData::kMaximumSize)
            m_vData.assign(buffer, buffer + size);
        // The buffer is freed whether or not its bytes were taken, and freeing null does nothing.
        std::free(buffer);
    }
    if (!m_vData.empty())
    {
        // One parse decodes the frames for their images, the other keeps the elements.
        {
            CDicomFile decoded(m_vData.data(), m_vData.size(), true);
            for (uint32_t frame = 0; frame < decoded.m_nFrameCount; ++frame)
            {
                const QImage image = ToQImage(DicomImage::getImage(frame, &decoded));
                // copy() gives the image its own pixels, since the decoded file goes away at the
                // end of this block.
                if (!image.isNull())
                    vcImages.push_back(image.copy());
            }
        }
        pDicomFile = std::make_unique<CDicomFile>(m_vData.data(), m_vData.size(), false);
        auto* pixels = dynamic_cast<CDicomTag7FE0*>(pDicomFile->CDicomHeader::GetTag(0x7FE0, 0x0010));
        // Compressed Pixel Data already has its items as children. Native Pixel Data is one plain
        // value, so it is given a child per frame to make the frames selectable in the tree.
        if (pixels != nullptr && pixels->GetSQTagCount() == 0 && pDicomFile->m_nFrameCount != 0)
        {
            uint64_t offset = pixels->GetOffset();
            // The element number has 16 bits: the last frame index allowed, 65534, gives 65535,
            // and one more would wrap to 0.
            for (unsigned long frame = 0; frame < pixels->GetFrameCount() && frame < 0xFFFF; ++frame)
            {
                const unsigned int frameSize = pixels->GetFrameSize(frame);
                auto* child =
                    new CDicomTag(0, static_cast<unsigned short>(frame + 1), frameSize, pixels->GetFrame(frame));
                child->SetVR(pixels->GetVR());
                child->SetDescription("Frame Data");
                child->SetOffset(static_cast<unsigned long>(offset));
                pixels->InsertTag(child);
                // Native frames lie end to end in the value. With Pixel Data at 1000 and frames of
                // 512 bytes, frame 1 starts at 1000 and frame 2 at 1512.
                offset += frameSize;
            }
        }
    }
    if (isWindowLoaded())
        showParsed();
}

// Hands the parsed data to the views and selects the first element. It needs the built window, so
// setDicomFile calls it only once the window is loaded.
void NSDicomHeaderHEXViewer::showParsed()
{
    hexView->setEditorData(m_vData.data(), m_vData.size(), true);
    showSize(m_vData.size());
    treeHeaderTags->setDICOMFile(pDicomFile.get());
    tableTagData->setDicomFile(pDicomFile.get(), nullptr);
    if (treeHeaderTags->rowCount() > 0)
        outlineView->setCurrentIndex(treeHeaderTags->index(0, 0));
    onTreeSelectionChanged();
}

// Adds nothing here; a derived viewer overrides it to place its own controls above the three
// panes.
void NSDicomHeaderHEXViewer::buildExtras(QDialog&, QBoxLayout&) {}

void NSDicomHeaderHEXViewer::buildWindow(QDialog& window)
{
    window.setWindowTitle("HEX Viewer");
    treeHeaderTags = new NSTreeHeaderTags;
    // The window becomes the parent of both models and deletes them with itself.
    treeHeaderTags->setParent(&window);
    tableTagData = new TableTagData;
    tableTagData->setParent(&window);
    auto* layout = new QVBoxLayout(&window);
    buildExtras(window, *layout);

    auto* splitter = new QSplitter(&window);
    outlineView = new QTreeView(splitter);
    outlineView->setModel(treeHeaderTags);
    outlineView->setHeaderHidden(true);
    outlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    outlineView->setMinimumWidth(260);
    splitter->addWidget(outlineView);
    splitter->addWidget(buildHexPane(splitter));
    auto* side = new QWidget(splitter);
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    tableView = new QTableView(side);
    tableView->setModel(tableTagData);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    viewImage = new QLabel(side);
    viewImage->setMinimumSize(200, 200);
    viewImage->setAlignment(Qt::AlignCenter);
    sideLayout->addWidget(tableView, 1);
    sideLayout->addWidget(viewImage, 1);
    splitter->addWidget(side);
    layout->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("Help", &window);
    auto* ok = new QPushButton("OK", &window);
    help->setAutoDefault(false);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    setStandardButtons(ok, nullptr);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    // The selection model comes into being with setModel, so this connection has to follow it.
    QObject::connect(outlineView->selectionModel(), &QItemSelectionModel::currentChanged,
                     [this] { onTreeSelectionChanged(); });
    window.resize(1180, 640);
}

void NSDicomHeaderHEXViewer::windowDidLoad()
{
    NSHexViewerBase::windowDidLoad();
    setCloseCode(CloseOK);
    // The bytes are for viewing: a change to them would not reach the parsed elements.
    hexView->enableEditing(false);
    showParsed();
}

NSDicomTagNode* NSDicomHeaderHEXViewer::selectedNode() const
{
    return outlineView != nullptr ? treeHeaderTags->nodeOfIndex(outlineView->currentIndex()) : nullptr;
}

// Brings the table, the image and the hex view in line with the tree's current element. It also
// runs as a plain call, because the tree sends no signal when the current element stays the same.
void NSDicomHeaderHEXViewer::onTreeSelectionChanged()
{
    NSDicomTagNode* node = selectedNode();
    if (node == nullptr || pDicomFile == nullptr)
        return;
    CDicomTag* tag = node->getDicomTag();
    tableTagData->setDicomFile(pDicomFile.get(), tag);
    imageDicom = QImage();
    if (tag != nullptr)
    {
        // Frame numbers start at 1 and the images at 0, so frame 1 shows vcImages[0]. The bound
        // matters because frames without a decoded image are not in the list.
        if (IsFrameChild(tag) && tag->GetElement() <= vcImages.size())
            imageDicom = vcImages[tag->GetElement() - 1u];
        else if (tag->IsItem() && IsPixelData(tag->GetParentTag()))
        {
            const long index = ItemIndex(tag);
            // Item 0 holds no frame, so item 1 belongs to vcImages[0].
            if (index >= 1 && static_cast<size_t>(index) <= vcImages.size())
                imageDicom = vcImages[static_cast<size_t>(index) - 1];
        }
        uint64_t first = 0, last = 0;
        if (HexElementSpan(*pDicomFile, tag, first, last))
            hexView->setSelectionStart(first, last);
    }
    viewImage->setPixmap(imageDicom.isNull() ? QPixmap()
                                             : QPixmap::fromImage(imageDicom.scaled(
                                                   viewImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Opens the given node and its ancestors. The chain is built by inserting at the front, so the
// outermost node is expanded first and the given one last.
void NSDicomHeaderHEXViewer::expandParentsOfItem(const NSDicomTagNode* node)
{
    std::vector<const NSDicomTagNode*> chain;
    for (const NSDicomTagNode* at = node; at != nullptr; at = at->getParent())
        chain.insert(chain.begin(), at);
    for (const NSDicomTagNode* at : chain)
    {
        const QModelIndex index = treeHeaderTags->indexOfNode(at);
        if (!at->getSQTagArray().empty() && !outlineView->isExpanded(index))
            outlineView->expand(index);
    }
}

// The way back from the bytes to the tree: the highlighted position is looked up in the element
// spans and the element found is made current. A position outside all spans, such as one in the
// preamble, leaves the selection alone.
void NSDicomHeaderHEXViewer::hexValueChanged()
{
    if (outlineView == nullptr || NSHexView::IsNone(hexView->getHighlightedChar()))
        return;
    NSDicomTagNode* node = treeHeaderTags->selectFromPosition(hexView->getHighlightedChar());
    if (node == nullptr)
        return;
    // Expanding starts at the parent, so the element becomes visible without being opened itself.
    if (node->getParent() != nullptr)
        expandParentsOfItem(node->getParent());
    const QModelIndex index = treeHeaderTags->indexOfNode(node);
    if (!index.isValid())
        return;
    outlineView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    outlineView->scrollTo(index);
    // Needed when the byte belongs to the element that is already current: no change signal comes
    // then, and this call highlights the element's full span again.
    onTreeSelectionChanged();
}

void NSDicomHeaderHEXViewer::onButtonHelp()
{
    HelpBook::Open(m_strHelpAnchor);
}

void NSDicomHeaderHEXViewer::windowWillClose()
{
    // Frees the buffer, the images and the parsed data set with the window, so a viewer opened
    // again starts empty until a file is set.
    clearFile();
    if (hexView != nullptr)
        hexView->setEditorData(nullptr, 0, false);
    NSHexViewerBase::windowWillClose();
}
