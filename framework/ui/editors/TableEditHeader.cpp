/*
 * Adds editing rules to the read-only element table and shows them as cell colours. The row forms
 * look the element up with tagAtRow and apply the rules to its numbers or VR, so a row without an
 * element answers no to each question. data works the answers out whenever a cell's colour is
 * asked for; no colour is stored, and a changed lock shows at the next repaint.
 */
#include "ui/editors/TableEditHeader.h"

#include "UserDefaults.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include <QColor>
#include <QItemSelectionModel>
#include <QTableView>

TableEditHeader::TableEditHeader(QObject* parent) : TableHeader(parent) {}

void TableEditHeader::setHeader(CDicomHeader* header)
{
    TableHeader::setHeader(header);
}

CStringA TableEditHeader::codePage() const
{
    // Asked at every showing: an edit of (0008,0005) re-encodes the texts at once. A data set
    // without its own (an item) is shown in the character set it was given.
    if (dicomHeader != nullptr && dicomHeader->GetTag(0x0008, 0x0005) != nullptr)
        return dicomHeader->GetCodePageString();
    return strCodePage;
}

bool TableEditHeader::isEditableTag(unsigned short group, unsigned short element) const
{
    // Transfer Syntax UID says how the data set is encoded, and the two group 0004 elements are
    // byte offsets into a DICOMDIR; a typed value would no longer match the file.
    if ((group == 0x0002 && element == 0x0010) || (group == 0x0004 && (element == 0x1200 || element == 0x1202)))
        return false;
    // The lock only takes elements away: while it is on, (0028,0010), Rows, is refused, but
    // (0028,1050) still goes to the general rule below.
    if (isImageNonEditable && group == 0x0028 && describesStoredPixels(group, element))
        return false;
    return CDicomHeader::IsEditableTag(group, element);
}

bool TableEditHeader::describesStoredPixels(unsigned short group, unsigned short element)
{
    if (group == 0x7FE0)
        return element == 0x0010;
    if (group != 0x0028)
        return false;
    switch (element)
    {
        case 0x0002:
        case 0x0004:
        case 0x0006:
        case 0x0008:
        case 0x0010:
        case 0x0011:
        case 0x0100:
        case 0x0101:
        case 0x0102:
        case 0x0103: return true;
        default: return false;
    }
}

bool TableEditHeader::isEditableTag(int row) const
{
    const CDicomTag* tag = tagAtRow(row);
    return tag != nullptr && isEditableTag(tag->GetGroup(), tag->GetElement());
}

bool TableEditHeader::canTagDeleted(int row) const
{
    const CDicomTag* tag = tagAtRow(row);
    return tag != nullptr && CDicomHeader::TagCanDeleted(tag->GetGroup(), tag->GetElement());
}

bool TableEditHeader::isUnknownVRTag(int row) const
{
    const CDicomTag* tag = tagAtRow(row);
    // Empty means no VR at all; an element whose VR is UN does not count.
    return tag != nullptr && tag->GetVR().IsEmpty();
}

bool TableEditHeader::isGroupLengthTag(int row) const
{
    const CDicomTag* tag = tagAtRow(row);
    return tag != nullptr && tag->GetElement() == 0x0000;
}

QVariant TableEditHeader::data(const QModelIndex& index, int role) const
{
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return TableHeader::data(index, role);
    if (!index.isValid())
        return QVariant();
    const int row = index.row();
    // A selected row keeps the selection's own look.
    if (tableView != nullptr && tableView->selectionModel() != nullptr &&
        tableView->selectionModel()->isRowSelected(row, QModelIndex()))
        return role == Qt::ForegroundRole ? QVariant(QColor(Qt::white)) : QVariant();
    const bool bDark = UserDefaults::GetString("AppleInterfaceStyle").value_or("") == "Dark";
    const QColor darkBackground = QColor::fromRgbF(0.14f, 0.16f, 0.18f);
    const bool bEditable = isEditableTag(row);
    const bool bDeletable = canTagDeleted(row);
    if (role == Qt::BackgroundRole)
    {
        // Dark mode has one background for both kinds of row, so only the text colour tells them
        // apart there.
        if (bDark)
            return darkBackground;
        return bEditable ? QColor(Qt::white) : QColor::fromRgbF(0.9f, 0.9f, 0.9f);
    }
    // The first rule that fits wins: red for an element that may not be edited, blue for one that
    // may be edited but not deleted, then red in the VR cell alone when the VR is empty.
    if (!bEditable)
        return QColor(Qt::red);
    if (!bDeletable)
        return bDark ? QColor::fromRgbF(0.3f, 0.5f, 1.0f) : QColor::fromRgbF(0.0f, 0.0f, 0.8f);
    if (isUnknownVRTag(row) && QString::fromLatin1(kColumns[index.column()]) == "VR")
        return QColor(Qt::red);
    return bDark ? QColor(Qt::white) : QColor(Qt::black);
}
