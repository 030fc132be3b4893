#pragma once

// The parts the selection statistics windows share: the read-only row table and the three
// calibration fields (pixel spacing X and Y, slice thickness in mm).

#include "ui/dialogs/DecimalFormatter.h"
#include "ui/common/DialogButtons.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

#include <functional>

// A new read-only table over rows; the window (its Qt parent) owns it.
inline QTableView* NewStatisticsTable(QDialog& window, QAbstractItemModel& rows)
{
    auto* table = new QTableView(&window);
    table->setModel(&rows);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->setMinimumSize(760, 240);
    return table;
}

struct CalibrationFields
{
    QLineEdit* x = nullptr;
    QLineEdit* y = nullptr;
    QLineEdit* t = nullptr;

    void add(QDialog& window, QFormLayout& form)
    {
        x = new QLineEdit(&window);
        y = new QLineEdit(&window);
        t = new QLineEdit(&window);
        for (QLineEdit* field : {x, y, t})
            field->setReadOnly(true);
        form.addRow("Pixel Spacing X (mm):", x);
        form.addRow("Pixel Spacing Y (mm):", y);
        form.addRow("Slice Thickness (mm):", t);
    }
    void show(double dX, double dY, double dT) const
    {
        x->setText(DecimalText(dX));
        y->setText(DecimalText(dY));
        t->setText(DecimalText(dT));
    }
};

// The pixel spacing calibration of a window: the three fields in the form and the button that
// changes them in the button row.
inline CalibrationFields AddPixelSpacingCalibration(QDialog& window, QFormLayout& form, QDialogButtonBox& buttons,
                                                    std::function<void()> onSpacing)
{
    CalibrationFields fields;
    fields.add(window, form);
    QPushButton* spacing = AddRowButton(buttons, "Pixel Spacing...", QDialogButtonBox::ActionRole);
    QObject::connect(spacing, &QPushButton::clicked, std::move(onSpacing));
    return fields;
}
