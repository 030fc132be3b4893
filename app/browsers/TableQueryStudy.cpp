/*
 * Shows query answers as table cells by looking up a DICOM element for each column. objectValue
 * finds the column by its identifier, DecodedValue fetches and decodes the element, and the
 * column's Shown kind decides the final format. The subclasses supply the column list and the
 * storage behind results(), whose size is also the row count. New answers go through
 * replaceResults, so that the list changes only during a model reset.
 */
#include "TableQueryStudy.h"

#include "UserDefaults.h"
#include "core/Portability.h"
#include "dicom/NSDicomString.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cstring>

namespace
{
// The form and the tables keep values in 512-byte buffers: longer values are cut.
constexpr size_t kMaximumValue = 511;

// A missing field, a field without data and one of undefined length all give an empty string. The
// stored bytes need not end in NUL, so strnlen is bounded by the field size: a 600-byte value
// without a NUL yields its first 511 bytes.
std::string RawValue(const MCNetField* field)
{
    if (field == nullptr || field->m_pData == nullptr || field->GetDataSize() == MCNetField::UNDEFINED_LENGTH)
        return std::string();
    const char* data = reinterpret_cast<const char*>(field->m_pData);
    const size_t size = std::min<size_t>(field->GetDataSize(), kMaximumValue);
    return std::string(data, strnlen(data, size));
}

// Only the end is trimmed: " DOE " becomes " DOE", as leading spaces may belong to the value.
std::string TrimmedPadding(std::string text)
{
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

QStringList Identifiers(const std::vector<TableQueryResults::Column>& columns)
{
    QStringList identifiers;
    for (const TableQueryResults::Column& column : columns)
        identifiers.append(column.identifier);
    return identifiers;
}
} // namespace

// The base class is initialised before m_vColumns, so Identifiers reads the columns before they
// are moved away.
TableQueryResults::TableQueryResults(std::vector<Column> columns, QObject* parent)
    : DBResultTable(Identifiers(columns), parent), m_vColumns(std::move(columns))
{
}

std::string TableQueryResults::DecodedValue(const MCNetFieldArray& result, unsigned short group, unsigned short element)
{
    // The character set is read from the same answer, as each may use another one. Its padding is
    // removed so that the decoder gets the bare name; an answer without the element passes an
    // empty name.
    const std::string characterSet = TrimmedPadding(RawValue(result.GetField(0x0008, 0x0005)));
    const std::string raw = RawValue(result.GetField(group, element));
    return TrimmedPadding(NSDicomString::getString(raw.c_str(), characterSet.c_str()));
}

QString TableQueryResults::objectValue(const QString& identifier, int row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return QString();
    const MCNetFieldArray& result = results()[static_cast<size_t>(row)];
    for (const Column& column : m_vColumns)
    {
        if (identifier != column.identifier)
            continue;
        // Handled before any decoding, because the tag 0,0 of a number column stands for no
        // element. Row 0 shows "   1".
        if (column.shown == Shown::Number)
            return QString::asprintf("%4ld", static_cast<long>(row) + 1);
        const std::string text = DecodedValue(result, column.group, column.element);
        if (column.shown == Shown::Date)
            return QString::fromStdString(static_cast<const char*>(DateAddDelimiters(text.c_str())));
        if (column.shown == Shown::Time)
            return QString::fromStdString(static_cast<const char*>(FormatTime(text.c_str(), false)));
        return QString::fromStdString(text);
    }
    return QString();
}

QColor TableQueryResults::willDisplayCell(int row)
{
    // Read at every call, so a changed appearance takes effect at the next repaint; a missing
    // setting counts as light.
    const bool bDark = UserDefaults::GetString("AppleInterfaceStyle").value_or("") == "Dark";
    const bool bEven = row % 2 == 0;
    if (bDark)
        return bEven ? QColor::fromRgbF(0.14f, 0.24f, 0.18f, 1.0f) : QColor::fromRgbF(0.14f, 0.16f, 0.18f, 1.0f);
    return bEven ? QColor::fromRgbF(0.8f, 1.0f, 0.85f, 1.0f) : QColor(Qt::white);
}

std::vector<long> TableQueryResults::selectedRowIndexes() const
{
    std::vector<long> rows;
    for (const int row : selectedRows())
        rows.push_back(row);
    return rows;
}

QVariant TableQueryResults::data(const QModelIndex& index, int role) const
{
    if (index.isValid() && role == Qt::BackgroundRole)
        return willDisplayCell(index.row());
    // Once the partial flag is off, tool tips fall through to the base class like the other roles.
    if (index.isValid() && role == Qt::ToolTipRole && m_bPartial)
        return QString(PARTIAL_TIP);
    return DBResultTable::data(index, role);
}

// Birth Date is a Text column, so it appears as the node sent it, for example "19700131", while
// Study Date gets its delimiters.
TableQueryStudy::TableQueryStudy(QObject* parent)
    : TableQueryResults({{"#", 0, 0, Shown::Number},
                         {"Patient Name", 0x0010, 0x0010, Shown::Text},
                         {"Patient ID", 0x0010, 0x0020, Shown::Text},
                         {"Sex", 0x0010, 0x0040, Shown::Text},
                         {"Birth Date", 0x0010, 0x0030, Shown::Text},
                         {"Institution", 0x0008, 0x0080, Shown::Text},
                         {"Referring Physician", 0x0008, 0x0090, Shown::Text},
                         {"Accession Number", 0x0008, 0x0050, Shown::Text},
                         {"Study ID", 0x0020, 0x0010, Shown::Text},
                         {"Study Date", 0x0008, 0x0020, Shown::Date},
                         {"Study Time", 0x0008, 0x0030, Shown::Time},
                         {"Study Description", 0x0008, 0x1030, Shown::Text},
                         {"Modalities", 0x0008, 0x0061, Shown::Text},
                         {"Files", 0x0020, 0x1208, Shown::Text}},
                        parent)
{
}

void TableQueryStudy::setResults(const std::vector<MCNetFieldArray>* results)
{
    replaceResults([&] { vcResultsStudy = results != nullptr ? *results : std::vector<MCNetFieldArray>(); });
}

const MCNetFieldArray* TableQueryStudy::getSelectedItem() const
{
    const std::vector<int> rows = selectedRows();
    if (rows.empty())
        return nullptr;
    // Points into vcResultsStudy: the next setResults makes it invalid, so a caller that needs the
    // answer longer must copy it.
    return &vcResultsStudy[static_cast<size_t>(rows.back())];
}
