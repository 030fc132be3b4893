/*
 * Keeps a copy of the bytes in m_vData and passes it to the hex view, the size label and, through
 * the view's cursor, the value table. Bytes set before the window loads wait in m_vData until
 * windowDidLoad hands them over; later calls of setData update the view at once. The table model
 * stores no readings but asks the view for each cell, so it must be told to reload when the cursor
 * or bytes change. hexValueChanged is empty in this class, which leaves that to a subclass.
 */
#include "ui/editors/NSHexViewerBase.h"

#include "ui/editors/NSHexViewHeader.h"

#include "PlatformPanels.h"
#include "UserDefaults.h"
#include "ui/common/NSUtilities.h"

#include <QDialog>

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

QColor HexTableRowColour(int row)
{
    // An unset style counts as light. Odd rows get the lighter shade in both styles, so row 0
    // starts with the darker one.
    const bool dark = UserDefaults::GetString("AppleInterfaceStyle").value_or("") == "Dark";
    if (row % 2 == 1)
        return dark ? QColor::fromRgbF(0.14f, 0.16f, 0.18f) : QColor(Qt::white);
    return dark ? QColor::fromRgbF(0.10f, 0.12f, 0.14f) : QColor::fromRgbF(0.8f, 0.83f, 0.8f);
}

void TableHexValue::reload()
{
    // Nothing changes between the two calls, as the model holds no values; the reset alone makes
    // attached views ask data() again.
    beginResetModel();
    endResetModel();
}

QString TableHexValue::rowLabel(int row)
{
    // The order must match the cases in rowValue. Row 11 is the blank separator, so Position is
    // row 12 in both.
    static const char* const labels[kRowCount] = {"HEX Value",    "Char",           "Signed Byte", "Unsigned Byte",
                                                  "Signed Short", "Unsigned Short", "Signed Long", "Unsigned Long",
                                                  "Float",        "Double",         "String",      "",
                                                  "Position"};
    return row >= 0 && row < kRowCount ? QString(labels[row]) : QString();
}

std::optional<QString> TableHexValue::rowValue(int row) const
{
    if (theHexView == nullptr)
        return std::nullopt;
    const NSHexView& view = *theHexView;
    switch (row)
    {
        case 0: return view.getHEXValue();
        case 1: return view.getChar();
        case 2: return view.getSignedByte();
        case 3: return view.getUnsignedByte();
        case 4: return view.getSignedShort();
        case 5: return view.getUnsignedShort();
        case 6: return view.getSignedLong();
        case 7: return view.getUnsignedLong();
        case 8: return view.getFloat();
        case 9: return view.getDouble();
        case 10: return view.getString();
        case 12: return view.getPosition();
        default: return std::nullopt;
    }
}

QVariant TableHexValue::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::BackgroundRole)
        return HexTableRowColour(index.row());
    if (role != Qt::DisplayRole)
        return {};
    if (index.column() == 0)
        return rowLabel(index.row());
    // A missing reading becomes an invalid QVariant, which leaves the cell blank while column 0
    // still shows its label.
    const std::optional<QString> value = rowValue(index.row());
    return value ? QVariant(*value) : QVariant();
}

QVariant TableHexValue::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return section == 0 ? QString("Type") : QString("Value");
}

NSHexViewerBase::NSHexViewerBase(std::string layoutName) : PlatformWindowController(std::move(layoutName))
{
    // Created here rather than with the window, so that buildValueTable already has a model to
    // attach.
    tableHexValue = new TableHexValue;
}

NSHexViewerBase::~NSHexViewerBase()
{
    // QTableView does not take ownership of its model and this one has no parent, so it is deleted
    // here.
    delete tableHexValue;
}

void NSHexViewerBase::initialize()
{
    // Drops the stored bytes only; the view and the size label are not updated here.
    m_vData.clear();
}

void NSHexViewerBase::setData(const uint8_t* data, uint64_t size)
{
    // Input beyond kMaximumSize is cut off, and null or empty input clears the buffer. The label
    // later shows the stored size, not the size passed in.
    if (data != nullptr && size > 0)
        m_vData.assign(data, data + std::min(size, NSHexViewData::kMaximumSize));
    else
        m_vData.clear();
    if (!isWindowLoaded() || hexView == nullptr)
        return;
    hexView->setEditorData(m_vData.data(), m_vData.size(), false);
    hexValueChanged();
    showSize(m_vData.size());
}

QWidget* NSHexViewerBase::buildHexPane(QWidget* parent)
{
    auto* pane = new QWidget(parent);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    hexHeader = new NSHexViewHeader(pane);
    hexView = new NSHexView(pane);
    // The header needs the view for its scroll value and frame width, without which its columns
    // would not line up.
    hexHeader->setHexView(hexView);
    textFieldSize = new QLabel(pane);
    textFieldSize->setObjectName("textFieldSize");
    column->addWidget(hexHeader);
    // The stretch of 1 gives the view the spare height; header and label keep theirs.
    column->addWidget(hexView, 1);
    column->addSpacing(4);
    column->addWidget(textFieldSize);
    return pane;
}

QTableView* NSHexViewerBase::buildValueTable(QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(tableHexValue);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMinimumWidth(220);
    return table;
}

void NSHexViewerBase::windowDidLoad()
{
    PlatformWindowController::windowDidLoad();
    // A subclass that did not call buildHexPane has no view, and then the stored bytes stay
    // unshown.
    if (hexView == nullptr)
        return;
    hexView->initialize();
    hexView->setEditorData(m_vData.data(), m_vData.size(), true);
    hexView->enableEditing(false);
    hexView->setResponder(this);
    // Until this call rowValue has no view to ask and the table shows only its labels.
    tableHexValue->setHexView(hexView);
    showSize(m_vData.size());
}

void NSHexViewerBase::showSize(uint64_t size)
{
    if (textFieldSize != nullptr)
        textFieldSize->setText(QString::asprintf("%llu (Bytes)", static_cast<unsigned long long>(size)));
}

void NSHexViewerBase::windowWillClose()
{
    PlatformWindowController::windowWillClose();
}

void NSHexViewerBase::exportViewToFile()
{
    // Needs buildHexPane to have run, since hexView is used without a null check.
    if (hexView->getDataSize() == 0)
    {
        NSUtilities::showInformationMessage("There are no data for writing!");
        return;
    }
    PanelRequest request;
    request.kind = PanelKind::Save;
    request.allowedTypes = {"bin"};
    const PanelResult result = PlatformPanels::Run(request);
    // The bytes come from the view's own data, not from m_vData. A cancelled panel stops the chain
    // before writeTo, so it gives no warning.
    if (result.ok && !result.Path().empty() && !hexView->editorData().writeTo(result.Path()))
        NSUtilities::showWarningMessage("The file could not be created!");
    bringToFront();
}

void NSHexViewerBase::bringToFront()
{
    if (QDialog* shown = window())
    {
        shown->raise();
        shown->activateWindow();
    }
}
