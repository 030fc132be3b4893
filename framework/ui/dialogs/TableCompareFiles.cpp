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
        default:
            if (bSecondColumns)
                return pale;
            return bDark ? QColor::fromRgbF(0.0f, 0.25f, 0.1f) : QColor::fromRgbF(0.7f, 1.0f, 0.7f);
    }
}

TableCompareFiles::TableCompareFiles(QObject* parent) : QAbstractTableModel(parent) {}

void TableCompareFiles::awakeFromNib()
{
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
    return row < theArray.size() ? &theArray[row] : nullptr;
}

std::optional<QString> TableCompareFiles::objectValue(const QString& identifier, long row) const
{
    const NSCompareItem* item = row >= 0 ? getSelectedItem(static_cast<unsigned long>(row)) : nullptr;
    if (item == nullptr)
        return std::nullopt;
    const auto text = [](const std::optional<std::string>& value) -> std::optional<QString>
    {
        if (!value)
            return std::nullopt;
        return QString::fromStdString(*value);
    };
    if (identifier == "Tag")
        return QString::fromStdString(item->tag);
    if (identifier == "VR")
        return QString::fromStdString(item->vr);
    if (identifier == "Description")
        return QString::fromStdString(item->description);
    if (identifier == "First Length")
        return text(item->firstLength);
    if (identifier == "First Value")
        return text(item->firstValue);
    if (identifier == "Second Length")
        return text(item->secondLength);
    if (identifier == "Second Value")
        return text(item->secondValue);
    return std::nullopt;
}

int TableCompareFiles::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(theArray.size());
}

int TableCompareFiles::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columnIdentifiers().size());
}

QVariant TableCompareFiles::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= columnCount() || index.row() >= rowCount())
        return {};
    const QString& identifier = columnIdentifiers()[static_cast<size_t>(index.column())];
    if (role == Qt::BackgroundRole)
        return cellColor(theArray[static_cast<size_t>(index.row())].result, identifier, isDarkAppearance());
    if (role != Qt::DisplayRole)
        return {};
    return objectValue(identifier, index.row()).value_or(QString());
}

QVariant TableCompareFiles::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return columnIdentifiers()[static_cast<size_t>(section)];
}
