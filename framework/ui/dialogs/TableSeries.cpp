/*
 * Presents the series of one chosen study as two text columns for a Qt view. The study item
 * supplies the patient and study numbers, with which rows are looked up in the file set on demand,
 * so no series data is kept here. setStudyNode stores the two sources without notifying the views;
 * reloadData must follow for them to show the new rows.
 */
#include "TableSeries.h"

#include "TreeDICOMDIR.h"

#include "file/CDicomDir.h"

#include <QString>

namespace
{
const char* const kColumns[] = {"#", "Series"};
}

TableSeries::TableSeries(QObject* parent) : QAbstractTableModel(parent) {}

void TableSeries::setStudyNode(std::shared_ptr<NSStudyNode> study, CDicomDir* pDir)
{
    m_pStudy = std::move(study);
    m_pDir = pDir;
}

void TableSeries::reloadData()
{
    // The empty reset makes attached views ask for the row count and the cells again, since
    // setStudyNode may have swapped the whole content.
    beginResetModel();
    endResetModel();
}

long TableSeries::numberOfRowsInTableView() const
{
    const NSTreeContent* content = m_pStudy ? m_pStudy->getContent() : nullptr;
    if (content == nullptr || m_pDir == nullptr)
        return 0;
    CDicomDirPatient* pPatient = m_pDir->GetPatient(content->nPatient);
    CDicomDirStudy* pStudy = pPatient != nullptr ? pPatient->GetStudy(content->nStudy) : nullptr;
    return pStudy != nullptr ? static_cast<long>(pStudy->GetSeriesCount()) : 0;
}

CDicomDirSeries* TableSeries::seriesOfRow(long row) const
{
    const NSTreeContent* content = m_pStudy ? m_pStudy->getContent() : nullptr;
    // A negative row is refused before the cast, which would turn it into a huge unsigned index.
    if (content == nullptr || m_pDir == nullptr || row < 0)
        return nullptr;
    return m_pDir->GetSeries(content->nPatient, content->nStudy, static_cast<unsigned long>(row));
}

QString TableSeries::objectValue(const QString& identifier, long row) const
{
    if (!m_pStudy || m_pDir == nullptr)
        return {};
    if (identifier == "#")
        return QString::asprintf("%4ld", row + 1);
    if (identifier != "Series")
        return {};
    CDicomDirSeries* pSeries = seriesOfRow(row);
    if (pSeries == nullptr)
        return {};
    QString description = QString::fromLatin1(static_cast<const char*>(pSeries->GetStudyDescription()));
    if (description.isEmpty())
        description = "No description";
    const QString modality = QString::fromLatin1(static_cast<const char*>(pSeries->GetModality()));
    const QString first = QString::fromLatin1(static_cast<const char*>(pSeries->GetFileName(0)));
    // The path runs up to and including the last slash: "S1/IMG001" gives "S1/", so the cell may
    // read "Chest, (CT, Files: 24, Path: S1/)". Without a slash the path part is left out.
    const qsizetype slash = first.lastIndexOf('/');
    QString text = description + ", (" + modality + ", Files: " + QString::number(pSeries->GetFileCount());
    if (slash >= 0)
        text += ", Path: " + first.left(slash + 1);
    return text + ")";
}

int TableSeries::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(numberOfRowsInTableView());
}

int TableSeries::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant TableSeries::data(const QModelIndex& index, int role) const
{
    // The column check keeps the index inside kColumns.
    if (role != Qt::DisplayRole || !index.isValid() || index.column() > 1)
        return {};
    return objectValue(kColumns[index.column()], index.row());
}

QVariant TableSeries::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2)
        return QString(kColumns[section]);
    return {};
}
