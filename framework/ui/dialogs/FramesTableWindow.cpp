/*
 * Builds a table of frames beside a preview label and holds the picture on show. A change of
 * selection runs onTableSelectionChanged, which the derived window supplies. addFramesTable must
 * have run before selectRows or showPreview, since it creates the widgets they use.
 */
#include "ui/dialogs/FramesTableWindow.h"

#include "ui/dialogs/TableRowSelection.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

void FramesTableWindow::addFramesTable(QDialog& window, QVBoxLayout& layout, QAbstractItemModel& rows)
{
    auto* body = new QHBoxLayout;
    tableView = NewRowsTable(window, rows);
    // Qt gives a view a new selection model with each setModel, so this connection lasts only
    // while rows stays the table's model.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged,
                     [this] { onTableSelectionChanged(); });
    body->addWidget(tableView, 1);
    imageView = new QLabel(&window);
    imageView->setMinimumSize(256, 256);
    imageView->setAlignment(Qt::AlignCenter);
    body->addWidget(imageView, 1);
    layout.addLayout(body);
}

std::vector<long> FramesTableWindow::selectedRows() const
{
    return SelectedTableRows(tableView);
}

void FramesTableWindow::selectRows(const std::vector<long>& rows)
{
    window();
    SelectTableRows(*tableView, rows);
}

void FramesTableWindow::showPreview(PlatformImage picture)
{
    imageDicom = std::move(picture);
    ShowPreview(*imageView, imageDicom);
}
