/*
 * Serves dictionary entries to a Qt view. data() turns a column number into its name and passes it
 * to objectValue(), which fetches the row through the subclass's entryAt() and formats the field
 * of that name.
 */
#include "DictionaryTable.h"

QString DictionaryTable::objectValue(const QString& identifier, uint64_t row) const
{
    Entry entry;
    if (!entryAt(row, entry))
        return {};
    // Padded to four upper-case digits: group 0x28 shows as 0x0028.
    if (identifier == "Group")
        return QString::asprintf("0x%04X", entry.group);
    if (identifier == "Element")
        return QString::asprintf("0x%04X", entry.element);
    if (identifier == "VR")
        return entry.vr;
    if (identifier == "Description")
        return entry.description;
    return {};
}

QVariant DictionaryTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole || index.column() < 0 || index.column() >= 4)
        return {};
    return objectValue(m_columns[index.column()], static_cast<uint64_t>(index.row()));
}

QVariant DictionaryTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= 4)
        return {};
    return QString(m_columns[section]);
}
