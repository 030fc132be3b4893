/*
 * Turns a DICOMDIR file set into a tree of patient, study, series and image nodes and serves it to
 * a Qt tree view beneath a single root row. build creates the nodes from the records in one pass,
 * and the model functions then read those nodes through the item pointer stored in a QModelIndex.
 * A change of file set or of the shown levels replaces the nodes inside a model reset. Selection
 * flags live in the nodes: a click on a checkbox goes out through checkboxClicked, and reloadData
 * repaints once the flags have changed.
 */
#include "TreeDICOMDIR.h"

#include "dicom/CDicomHeader.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"

#include <QItemSelectionModel>
#include <QString>
#include <QTreeView>

namespace
{
// Labels other than the patient name are made from the record's 8-bit texts, one character
// per byte.
std::string Bytes(const CStringA& value)
{
    // toStdString yields UTF-8, which is what objectValue's fromStdString reads back, so a byte
    // above 127 survives as one character.
    return QString::fromLatin1(static_cast<const char*>(value)).toStdString();
}

// The folder part of a series' first file name ("S1/" of "S1\IMG001"); "" without one.
std::string FolderPart(CDicomDirSeries& series)
{
    CDicomDirImage* pImage = series.GetImage(0);
    if (pImage == nullptr)
        return {};
    const std::string name = Bytes(pImage->GetFileName());
    const size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// The numbers are positions in the file set, not the numbers shown in labels; levels below the
// node's own are passed as 0. The record is pointed at, not copied, so it has to outlive the use
// of lpContent.
std::shared_ptr<NSTreeContent> Content(int32_t type, unsigned long p, unsigned long s, unsigned long r, unsigned long i,
                                       CDicomDirContent* record)
{
    auto content = std::make_shared<NSTreeContent>();
    content->nType = type;
    content->nPatient = static_cast<uint32_t>(p);
    content->nStudy = static_cast<uint32_t>(s);
    content->nSeries = static_cast<uint32_t>(r);
    content->nImage = static_cast<uint32_t>(i);
    content->lpContent = record;
    return content;
}

// Null for another node type and also for a null item, so callers may test an item without
// checking it first.
template <class Node> const Node* As(const NSTreeItem* item)
{
    return dynamic_cast<const Node*>(item);
}
} // namespace

TreeDICOMDIR::TreeDICOMDIR(QObject* parent) : QAbstractItemModel(parent) {}

TreeDICOMDIR::~TreeDICOMDIR() = default;

void TreeDICOMDIR::setDICOMDIR(CDicomDir* pDir)
{
    dicomDir = pDir;
    if (pDir == nullptr)
        return;
    // Indexes held by views carry raw node pointers, and build replaces the nodes, so the exchange
    // has to happen between the two reset calls.
    beginResetModel();
    build();
    endResetModel();
}

// Stores both flags before the rebuild, so the tree is built once. Files without series have no
// effect, as build reaches images only inside its series loop.
void TreeDICOMDIR::setDICOMDIR(CDicomDir* pDir, bool bShowSeries, bool bShowFiles)
{
    showSeries = bShowSeries;
    showFiles = bShowFiles;
    setDICOMDIR(pDir);
}

void TreeDICOMDIR::setShowSeries(bool bShow)
{
    showSeries = bShow;
    // Images hang below series, so hiding series drops the files too; showing series again does
    // not bring them back.
    if (!bShow)
        showFiles = false;
    setDICOMDIR(dicomDir);
}

void TreeDICOMDIR::setShowFiles(bool bShow)
{
    showFiles = showSeries && bShow;
    setDICOMDIR(dicomDir);
}

void TreeDICOMDIR::setHasCheckboxes(bool bHas)
{
    m_bHasCheckboxes = bHas;
}

void TreeDICOMDIR::build()
{
    dataDICOMDIR = std::make_shared<NSDataDICOMDIR>();
    pArrayPatient = std::make_shared<NSPatientArray>();
    // Labels count the records actually shown, while the content keeps the record's own index. If
    // the record at index 1 of three is null, the one at index 2 is labelled "Patient 2" and still
    // has nPatient 2; with none missing it would be "Patient 3".
    int nPatientShown = 0;
    // The count is asked again after every patient: the model may report fewer than before.
    for (unsigned long p = 0; p < dicomDir->GetPatientCount(); ++p)
    {
        CDicomDirPatient* pPatient = dicomDir->GetPatient(p);
        if (pPatient == nullptr)
            continue;
        auto patient = std::make_shared<NSPatientNode>();
        pArrayPatient->push_back(patient);
        CDicomHeader* pRecord = pPatient->GetRecordHeader();
        // The name is decoded with the character set of the record header; without a header an
        // empty one is passed.
        const CStringA charset = pRecord != nullptr ? pRecord->GetCodePageString() : CStringA();
        const std::string name =
            NSDicomString::getString(static_cast<const char*>(pPatient->GetPatientName()), charset);
        patient->setName("Patient " + std::to_string(++nPatientShown) + ": " + name);
        patient->setContent(Content(kTreePatient, p, 0, 0, 0, pPatient));

        NSPatientNode::Children studies;
        int nStudyShown = 0;
        for (unsigned long s = 0; s < pPatient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* pStudy = pPatient->GetStudy(s);
            if (pStudy == nullptr)
                continue;
            auto study = std::make_shared<NSStudyNode>();
            studies.push_back(study);
            study->setName("Study " + std::to_string(++nStudyShown) + ": " + Bytes(pStudy->GetStudyDescription()) +
                           " (" + Bytes(pStudy->GetStudyDate()) + ", " + Bytes(pStudy->GetPath()) + ")");
            study->setContent(Content(kTreeStudy, p, s, 0, 0, pStudy));

            NSStudyNode::Children seriesNodes;
            int nSeriesShown = 0;
            // The flag stands in the loop condition, so with series hidden the study gets an empty
            // child list and becomes a leaf.
            for (unsigned long r = 0; showSeries && r < pStudy->GetSeriesCount(); ++r)
            {
                CDicomDirSeries* pSeries = pStudy->GetSeries(r);
                if (pSeries == nullptr)
                    continue;
                auto series = std::make_shared<NSSeriesNode>();
                seriesNodes.push_back(series);
                const std::string folder = FolderPart(*pSeries);
                // The study's description, as every series of the study shows it.
                series->setName("Series " + std::to_string(++nSeriesShown) + ": " +
                                Bytes(pSeries->GetStudyDescription()) + " (" + Bytes(pSeries->GetModality()) + ", " +
                                std::to_string(pSeries->GetFileCount()) + (folder.empty() ? "" : ", " + folder) + ")");
                series->setContent(Content(kTreeSeries, p, s, r, 0, pSeries));

                NSSeriesNode::Children images;
                int nImageShown = 0;
                for (unsigned long i = 0; showFiles && i < pSeries->GetFileCount(); ++i)
                {
                    CDicomDirImage* pImage = pSeries->GetImage(i);
                    if (pImage == nullptr)
                        continue;
                    auto image = std::make_shared<NSImageNode>();
                    images.push_back(image);
                    const std::string file = Bytes(pImage->GetFileName());
                    image->setName("Image " + std::to_string(++nImageShown) + ": " + file);
                    image->setPath(Bytes(pStudy->GetPath()) + file);
                    image->setContent(Content(kTreeImage, p, s, r, i, pImage));
                }
                series->setImage(std::move(images));
            }
            study->setSeries(std::move(seriesNodes));
        }
        patient->setStudy(std::move(studies));
    }
    dataDICOMDIR->setPatient(pArrayPatient);
}

// Null stands for the invisible top level, whose one child is the DICOMDIR row. Images also answer
// 1, so rowCount asks isItemExpandable before it uses this number.
long TreeDICOMDIR::numberOfChildrenOfItem(const NSTreeItem* item) const
{
    if (item == nullptr || !dataDICOMDIR)
        return 1;
    if (const auto* root = As<NSDataDICOMDIR>(item))
        return static_cast<long>(root->patientCount());
    if (const auto* patient = As<NSPatientNode>(item))
        return static_cast<long>(patient->children().size());
    if (const auto* study = As<NSStudyNode>(item))
        return static_cast<long>(study->children().size());
    if (const auto* series = As<NSSeriesNode>(item))
        return static_cast<long>(series->children().size());
    return 1;
}

NSTreeItem* TreeDICOMDIR::child(long index, const NSTreeItem* item) const
{
    if (!dataDICOMDIR || index < 0)
        return nullptr;
    const auto at = [index](const auto& children) -> NSTreeItem*
    { return static_cast<size_t>(index) < children.size() ? children[static_cast<size_t>(index)].get() : nullptr; };
    if (item == nullptr)
        return index == 0 ? dataDICOMDIR.get() : nullptr;
    if (const auto* root = As<NSDataDICOMDIR>(item))
        return root->getPatient() ? at(*root->getPatient()) : nullptr;
    if (const auto* patient = As<NSPatientNode>(item))
        return at(patient->children());
    if (const auto* study = As<NSStudyNode>(item))
        return at(study->children());
    if (const auto* series = As<NSSeriesNode>(item))
        return at(series->children());
    return nullptr;
}

bool TreeDICOMDIR::isItemExpandable(const NSTreeItem* item) const
{
    if (const auto* root = As<NSDataDICOMDIR>(item))
        return root->patientCount() > 0;
    if (const auto* patient = As<NSPatientNode>(item))
        return !patient->children().empty();
    if (const auto* study = As<NSStudyNode>(item))
        return !study->children().empty();
    if (const auto* series = As<NSSeriesNode>(item))
        return !series->children().empty();
    return false;
}

// Null for the root, whose selected flag is read from the root node itself.
NSTreeContent* TreeDICOMDIR::contentOf(const NSTreeItem* item)
{
    if (const auto* patient = As<NSPatientNode>(item))
        return patient->getContent();
    if (const auto* study = As<NSStudyNode>(item))
        return study->getContent();
    if (const auto* series = As<NSSeriesNode>(item))
        return series->getContent();
    if (const auto* image = As<NSImageNode>(item))
        return image->getContent();
    return nullptr;
}

// The title "Selected" asks for the flag as 1 or 0; another title gives the label. A null item
// means the root, and before a first build, when there is no root either, the answer is an empty
// string.
QVariant TreeDICOMDIR::objectValue(const QString& columnTitle, const NSTreeItem* item) const
{
    if (item == nullptr)
        item = dataDICOMDIR.get();
    const auto* root = As<NSDataDICOMDIR>(item);
    if (columnTitle == "Selected")
    {
        if (root != nullptr)
            return root->patientCount() > 0 && root->getSelected() ? 1 : 0;
        if (As<NSPatientNode>(item) || As<NSStudyNode>(item) || As<NSSeriesNode>(item) || As<NSImageNode>(item))
        {
            const NSTreeContent* content = contentOf(item);
            return content != nullptr && content->bSelected ? 1 : 0;
        }
        return QString();
    }
    if (root != nullptr)
        return QString(root->patientCount() > 0 ? "DICOMDIR" : "DICOMDIR (empty)");
    if (const auto* patient = As<NSPatientNode>(item))
        return QString::fromStdString(patient->getName());
    if (const auto* study = As<NSStudyNode>(item))
        return QString::fromStdString(study->getName());
    if (const auto* series = As<NSSeriesNode>(item))
        return QString::fromStdString(series->getName());
    if (const auto* image = As<NSImageNode>(item))
        return QString::fromStdString(image->getName());
    return QString();
}

// The pointer has to go in as NSTreeItem*, as child and indexOf supply it, because a cast back
// from void* makes no adjustment between base and derived class.
NSTreeItem* TreeDICOMDIR::itemOf(const QModelIndex& index)
{
    return index.isValid() ? static_cast<NSTreeItem*>(index.internalPointer()) : nullptr;
}

// Needs a view that already has a model, since the selection model comes with it. With several
// rows selected, the first in the list is taken.
NSTreeItem* TreeDICOMDIR::selectedItem(const QTreeView& view)
{
    const QModelIndexList rows = view.selectionModel()->selectedRows();
    return rows.isEmpty() ? nullptr : itemOf(rows.front());
}

// The row comes from the item itself, so the index is made without a search. It must match the
// position child uses, or the view would treat one node as two.
QModelIndex TreeDICOMDIR::indexOf(const NSTreeItem* item) const
{
    if (item == nullptr)
        return {};
    return createIndex(item->rowInParent(), 0, const_cast<NSTreeItem*>(item));
}

QModelIndex TreeDICOMDIR::index(int row, int column, const QModelIndex& parent) const
{
    if (column != 0 || row < 0 || row >= rowCount(parent))
        return {};
    NSTreeItem* item = child(row, itemOf(parent));
    return item != nullptr ? createIndex(row, 0, item) : QModelIndex();
}

// A node without a parent item gives the invalid index, which Qt takes as the top level.
QModelIndex TreeDICOMDIR::parent(const QModelIndex& index) const
{
    const NSTreeItem* item = itemOf(index);
    return item != nullptr ? indexOf(item->parentItem()) : QModelIndex();
}

int TreeDICOMDIR::rowCount(const QModelIndex& parent) const
{
    if (!dataDICOMDIR)
        return 0;
    const NSTreeItem* item = itemOf(parent);
    // Without this an image would show a child row, as numberOfChildrenOfItem gives 1 for it.
    if (item != nullptr && !isItemExpandable(item))
        return 0;
    return static_cast<int>(numberOfChildrenOfItem(item));
}

int TreeDICOMDIR::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TreeDICOMDIR::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

QVariant TreeDICOMDIR::data(const QModelIndex& index, int role) const
{
    const NSTreeItem* item = itemOf(index);
    if (item == nullptr)
        return {};
    // An empty title is not "Selected", so this gets the label.
    if (role == Qt::DisplayRole)
        return objectValue(QString(), item);
    if (role == Qt::CheckStateRole && m_bHasCheckboxes)
        return objectValue("Selected", item).toInt() != 0 ? Qt::Checked : Qt::Unchecked;
    return {};
}

bool TreeDICOMDIR::setData(const QModelIndex& index, const QVariant&, int role)
{
    // Read-only: the owner hears of the click and changes the flags itself.
    if (role == Qt::CheckStateRole && m_bHasCheckboxes && checkboxClicked)
        checkboxClicked(index);
    return false;
}

Qt::ItemFlags TreeDICOMDIR::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (m_bHasCheckboxes)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant TreeDICOMDIR::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return QString("DICOMDIR");
    return {};
}

void TreeDICOMDIR::reloadData()
{
    // Every row may have changed its flag; the rows themselves stay, so do the expanded ones.
    const std::function<void(const QModelIndex&)> changed = [this, &changed](const QModelIndex& parent)
    {
        const int rows = rowCount(parent);
        if (rows == 0)
            return;
        // dataChanged spans siblings under one parent, so a separate signal goes out for the rows
        // of each expandable node. With one patient holding two studies and series hidden, that
        // makes three signals: the root row, the patient row and the two study rows.
        emit dataChanged(index(0, 0, parent), index(rows - 1, 0, parent));
        for (int row = 0; row < rows; ++row)
            changed(index(row, 0, parent));
    };
    changed(QModelIndex());
}

void TreeDICOMDIR::presentIn(QTreeView& view, bool bSelectFirstStudy)
{
    const QModelIndex root = index(0, 0);
    if (isItemExpandable(itemOf(root)))
        view.expandRecursively(root);
    if (!bSelectFirstStudy)
        return;
    const QModelIndex study = index(0, 0, index(0, 0, root));
    if (study.isValid() && view.selectionModel() != nullptr)
        view.selectionModel()->setCurrentIndex(study, QItemSelectionModel::ClearAndSelect);
}

// Both objects are children of the window, which deletes them; tree hands the caller a borrowed
// pointer. setModel does not take ownership, so the model needs this parent. The view stays empty
// until setDICOMDIR is given a file set.
QTreeView* MakeOutlineView(QWidget& window, TreeDICOMDIR*& tree)
{
    tree = new TreeDICOMDIR(&window);
    auto* view = new QTreeView(&window);
    view->setModel(tree);
    view->setHeaderHidden(true);
    view->setMinimumSize(320, 260);
    return view;
}
