/*
 * Compares two DICOM files element by element and answers the text and background colour of each
 * cell. Either setter stores its borrowed pointer and rebuilds all rows through createArray, which
 * merges both sides into theArray; objectValue then reads that array by row and identifier. The
 * identifier strings are the keys that tie columnIdentifiers, cellColor and objectValue together,
 * so a renamed column has to change in all three.
 */
#include "ui/dialogs/TableCompareFiles.h"

#include "UserDefaults.h"

const std::vector<QString>& TableCompareFiles::columnIdentifiers()
{
    static const std::vector<QString> identifiers = {
        "Tag", "VR", "Description", "First Length", "First Value", "Second Length", "Second Value"};
    return identifiers;
}

bool TableCompareFiles::isDarkAppearance()
{
    return UserDefaults::GetString("AppleInterfaceStyle").value_or("") == "Dark";
}

// A row found on one side only is tinted, except in the two columns of the absent side, which turn
// pale. With kSecondOnly, "First Value" is pale while "Tag" and "Second Value" are blue.
QColor TableCompareFiles::cellColor(int result, const QString& identifier, bool bDark)
{
    const bool bFirstColumns = identifier == "First Length" || identifier == "First Value";
    const bool bSecondColumns = identifier == "Second Length" || identifier == "Second Value";
    const QColor pale = bDark ? QColor::fromRgbF(0.14f, 0.16f, 0.18f) : QColor::fromRgbF(0.95f, 0.95f, 0.9f);
    switch (result)
    {
        case NSCompareItem::kDifferent:
            return bDark ? QColor::fromRgbF(0.3f, 0.0f, 0.1f) : QColor::fromRgbF(1.0f, 0.7f, 0.7f);
        case NSCompareItem::kEqual: return bDark ? QColor::fromRgbF(0.14f, 0.16f, 0.18f) : QColor(Qt::white);
        case NSCompareItem::kSecondOnly:
            if (bFirstColumns)
                return pale;
            return bDark ? QColor::fromRgbF(0.0f, 0.15f, 0.3f) : QColor::fromRgbF(0.7f, 1.0f, 1.0f);
        // Codes other than the three above are coloured as a row only the first file has.
        default:
            if (bSecondColumns)
                return pale;
            return bDark ? QColor::fromRgbF(0.0f, 0.25f, 0.1f) : QColor::fromRgbF(0.7f, 1.0f, 0.7f);
    }
}

TableCompareFiles::TableCompareFiles(QObject* parent) : CompareTableModel(parent) {}

void TableCompareFiles::awakeFromNib()
{
    // Clears the pointers alone; theArray keeps its rows until createArray runs again.
    pFile1 = nullptr;
    pFile2 = nullptr;
}

void TableCompareFiles::setFirstFile(CDicomFile* pFile)
{
    pFile1 = pFile;
    createArray();
}

void TableCompareFiles::setSecondFile(CDicomFile* pFile)
{
    pFile2 = pFile;
    createArray();
}

void TableCompareFiles::createArray()
{
    beginResetModel();
    theArray = compare_rows::Merge(compare_rows::SideOf(pFile1), compare_rows::SideOf(pFile2));
    endResetModel();
}

const NSCompareItem* TableCompareFiles::getSelectedItem(unsigned long row) const
{
    // The pointer leads into theArray, so it must not be kept across createArray, which replaces
    // the rows.
    return row < theArray.size() ? &theArray[row] : nullptr;
}

std::optional<QString> TableCompareFiles::objectValue(const QString& identifier, long row) const
{
    const NSCompareItem* item = row >= 0 ? getSelectedItem(static_cast<unsigned long>(row)) : nullptr;
    if (item == nullptr)
        return std::nullopt;
    if (identifier == "Tag")
        return QString::fromStdString(item->tag);
    if (identifier == "VR")
        return QString::fromStdString(item->vr);
    if (identifier == "Description")
        return QString::fromStdString(item->description);
    if (identifier == "First Length")
        return CellText(item->firstLength);
    if (identifier == "First Value")
        return CellText(item->firstValue);
    if (identifier == "Second Length")
        return CellText(item->secondLength);
    if (identifier == "Second Value")
        return CellText(item->secondValue);
    return std::nullopt;
}
