/*
 * Presents a data set as a Qt table model whose rows hold only group and element numbers.
 * reloadData walks the header, keeps what passes lets through and stores those numbers; each cell
 * is then looked up again through tagAtRow and turned into text by objectValueForTableColumn. A
 * changed value therefore shows at the next repaint, while an added element or a changed filter
 * needs reloadData. The header is held by plain pointer and must stay alive while it is set here.
 */
#include "ui/editors/TableHeader.h"

#include "core/Portability.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <optional>

namespace
{
// Values of the binary VRs as their bytes or words in hexadecimal, as dump tools show them
// ("00\01" for OB); a long value is cut after its first values. Pixel Data keeps its own text.
std::optional<QString> BinaryValueText(const CDicomTag& tag)
{
    // There are two empty answers: no result means the VR is not handled here and the caller makes
    // the text itself, an empty string means a binary element with no bytes to show.
    const CStringA vr = tag.GetVR();
    unsigned int nWidth = 0;
    if (vr == "OB" || vr == "UN")
        nWidth = 1;
    else if (vr == "OW")
        nWidth = 2;
    else if (vr == "OL")
        nWidth = 4;
    else if (vr == "OV")
        nWidth = 8;
    if (nWidth == 0 || (tag.GetGroup() == 0x7FE0 && tag.GetElement() == 0x0010))
        return std::nullopt;
    const unsigned int nSize = tag.GetDataSize();
    const unsigned char* data = tag.GetData();
    // Must come before the reads: 0xFFFFFFFF marks an undefined length, not a byte count.
    if (nSize == 0 || nSize == 0xFFFFFFFFu || data == nullptr || tag.IsSequence())
        return QString();
    constexpr unsigned int kShownValues = 64;
    // Counts whole values only: 5 bytes of OW give 2 values and the last byte is not shown.
    const unsigned int nValues = nSize / nWidth;
    QString text;
    for (unsigned int i = 0; i < std::min(nValues, kShownValues); ++i)
    {
        // Little endian in memory, whatever the file's byte order.
        uint64_t value = 0;
        // Runs from the highest byte down: the OW bytes 34 12 give 0x12 first, then (0x12 << 8) |
        // 0x34 = 0x1234, shown as "1234".
        for (unsigned int b = nWidth; b-- > 0;)
            value = (value << 8) | data[static_cast<size_t>(i) * nWidth + b];
        if (i > 0)
            text += '\\';
        text += QString::number(value, 16).rightJustified(static_cast<int>(2 * nWidth), '0');
    }
    if (nValues > kShownValues)
        text += "...";
    return text;
}
} // namespace

const char* const TableHeader::kColumns[kColumnCount] = {"Group", "Element", "Description", "VR", "Size", "Value"};

TableHeader::TableHeader(QObject* parent) : QAbstractTableModel(parent) {}

QTableView* TableHeader::createView(QWidget* parent, bool extendedSelection)
{
    auto* view = new QTableView(parent);
    view->setModel(this);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(extendedSelection ? QAbstractItemView::ExtendedSelection
                                             : QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setMinimumSize(720, 360);
    // The table remembers one view, so after a second call selecting and scrolling act on the
    // newer one.
    setTableView(view);
    return view;
}

QHBoxLayout* TableHeader::createFilterRow(QWidget* parent, QCheckBox*& hideZeroLength, QCheckBox*& hidePrivate)
{
    auto* row = new QHBoxLayout;
    hideZeroLength = new QCheckBox("Hide zero length fields", parent);
    hidePrivate = new QCheckBox("Hide private fields", parent);
    row->addWidget(hideZeroLength);
    row->addWidget(hidePrivate);
    row->addStretch();
    return row;
}

void TableHeader::setHeader(CDicomHeader* header)
{
    // Rows made from the former header stay until reloadData; until then their numbers are looked
    // up in the new one.
    dicomHeader = header;
}

CStringA TableHeader::codePage() const
{
    return dicomHeader != nullptr ? dicomHeader->GetCodePageString() : CStringA();
}

bool TableHeader::passes(const CDicomTag& tag) const
{
    // A content number outside 1 to 4 lets every element on to the two filters below.
    switch (headerContent)
    {
        case 1:
            if (!tag.IsPatientTag())
                return false;
            break;
        case 2:
            if (!tag.IsStudyTag())
                return false;
            break;
        case 3:
            if (!tag.IsPhysicianTag())
                return false;
            break;
        case 4:
            if (!tag.IsImageTag())
                return false;
            break;
        default: break;
    }
    // An undefined length is not zero: sequences of undefined length stay listed.
    if (hideZeroLengthFields && tag.GetDataSize() == 0)
        return false;
    // Odd group numbers are private in DICOM: 0x0009 & 1 is 1, 0x0008 & 1 is 0.
    return !(hidePrivateFields && (tag.GetGroup() & 1) != 0);
}

void TableHeader::reloadData()
{
    // The reset pair tells attached views to drop their indexes and selection, which would
    // otherwise refer to rows of the old list.
    beginResetModel();
    m_vRows.clear();
    if (dicomHeader != nullptr)
        for (unsigned long i = 0; i < dicomHeader->GetTagCount(); ++i)
        {
            const CDicomTag* tag = dicomHeader->GetTag(i);
            // Numbers are kept rather than pointers, so a row whose element has been deleted finds
            // nothing instead of a dangling pointer.
            if (tag != nullptr && passes(*tag))
                m_vRows.emplace_back(tag->GetGroup(), tag->GetElement());
        }
    endResetModel();
}

CDicomTag* TableHeader::tagAtRow(int row) const
{
    if (dicomHeader == nullptr || row < 0 || row >= count())
        return nullptr;
    return dicomHeader->GetTag(m_vRows[static_cast<size_t>(row)].first, m_vRows[static_cast<size_t>(row)].second);
}

int TableHeader::rowOfTag(unsigned short group, unsigned short element) const
{
    // An element hidden by a filter has no row, so -1 does not prove that the header lacks it.
    for (size_t i = 0; i < m_vRows.size(); ++i)
        if (m_vRows[i].first == group && m_vRows[i].second == element)
            return static_cast<int>(i);
    return -1;
}

bool TableHeader::tagOfRow(int row, unsigned short& group, unsigned short& element) const
{
    unsigned int g = 0;
    unsigned int e = 0;
    // Reads the numbers back from the cell text: "0x0028" gives 40. A row without an element has
    // empty text, so the scan fails and both outputs stay untouched.
    const QByteArray groupText = objectValueForTableColumn(kColumns[0], row).toLatin1();
    const QByteArray elementText = objectValueForTableColumn(kColumns[1], row).toLatin1();
    if (std::sscanf(groupText.constData(), "0x%04X", &g) != 1 ||
        std::sscanf(elementText.constData(), "0x%04X", &e) != 1)
        return false;
    group = static_cast<unsigned short>(g);
    element = static_cast<unsigned short>(e);
    return true;
}

QString TableHeader::objectValueForTableColumn(const QString& identifier, int row) const
{
    const CDicomTag* tag = tagAtRow(row);
    if (tag == nullptr)
        return QString();
    char text[32];
    if (identifier == "Group" || identifier == "Element")
    {
        std::snprintf(text, sizeof(text), "0x%04X", identifier == "Group" ? tag->GetGroup() : tag->GetElement());
        return QString::fromLatin1(text);
    }
    if (identifier == "Description")
        return QString::fromUtf8(static_cast<const char*>(tag->GetDescription()));
    if (identifier == "VR")
        return QString::fromLatin1(static_cast<const char*>(tag->GetVR()));
    if (identifier == "Size")
    {
        if (tag->GetDataSize() == 0xFFFFFFFFu)
            return "0xFFFFFFFF";
        std::snprintf(text, sizeof(text), "%u", tag->GetDataSize());
        return QString::fromLatin1(text);
    }
    if (identifier == "Value")
    {
        // Tests whether there is a result, not whether it is empty, so an OB element without data
        // ends here with an empty cell.
        if (const std::optional<QString> bytes = BinaryValueText(*tag))
            return *bytes;
        CStringA value = tag->DataToCString("ISO_IR 100");
        if (tag->GetVR() == "DA")
            value = FormatDate(value);
        else if (tag->GetVR() == "TM")
            value = FormatTime(value, false);
        // The pad of an odd-length text is not shown.
        if (tag->IsAlphaNumeric())
            value.TrimRight();
        return QString::fromStdString(NSDicomString::getString(value, codePage()));
    }
    return QString();
}

void TableHeader::ensureVisibleRow(int row)
{
    // Lets a caller pass the -1 of rowOfTag straight in.
    if (tableView == nullptr || row < 0 || row >= count())
        return;
    // Clearing first matters with extended selection, where several rows may be selected already.
    tableView->clearSelection();
    tableView->selectRow(row);
    tableView->scrollTo(index(row, 0), QAbstractItemView::PositionAtCenter);
}

int TableHeader::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent must report none.
    return parent.isValid() ? 0 : count();
}

int TableHeader::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant TableHeader::data(const QModelIndex& index, int role) const
{
    // The column is checked here because it indexes kColumns; the row is checked in tagAtRow.
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= kColumnCount)
        return QVariant();
    return objectValueForTableColumn(kColumns[index.column()], index.row());
}

QVariant TableHeader::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    return QString::fromLatin1(kColumns[section]);
}
