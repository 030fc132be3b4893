#include "NSOpenSeries.h"

#include "shell/AppDelegate.h"

#include "file/CDicomDir.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace
{
QString Text(const CStringA& value)
{
    return QString::fromUtf8(static_cast<const char*>(value)).trimmed();
}
} // namespace

NSOpenSeries::NSOpenSeries(AppDelegate& delegate, Level level)
    : PlatformWindowController(level == Level::Series ? "NSOpenSeries" : "NSOpenStudy"), m_delegate(delegate),
      m_level(level)
{
}

void NSOpenSeries::buildWindow(QDialog& window)
{
    window.setWindowTitle(m_level == Level::Series ? "Open Series" : "Open Study");
    auto* layout = new QVBoxLayout(&window);
    tableSeries = new QListWidget(&window);
    tableSeries->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(tableSeries);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton("Open", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    setStandardButtons(ok, cancel);
}

void NSOpenSeries::windowDidLoad()
{
    setCloseCode(CloseCancel);
    m_rows.clear();
    tableSeries->clear();
    if (m_pDir == nullptr)
        return;
    for (unsigned long p = 0; p < m_pDir->GetPatientCount(); ++p)
    {
        CDicomDirPatient* pPatient = m_pDir->GetPatient(p);
        for (unsigned long s = 0; pPatient != nullptr && s < pPatient->GetStudyCount(); ++s)
        {
            CDicomDirStudy* pStudy = pPatient->GetStudy(s);
            if (pStudy == nullptr)
                continue;
            const QString head = Text(pPatient->GetPatientName()) + " / " + Text(pStudy->GetStudyDescription());
            if (m_level == Level::Study)
            {
                m_rows.push_back({p, s, -1});
                tableSeries->addItem(head + QString(" (%1 series)").arg(pStudy->GetSeriesCount()));
                continue;
            }
            for (unsigned long se = 0; se < pStudy->GetSeriesCount(); ++se)
                if (CDicomDirSeries* pSeries = pStudy->GetSeries(se))
                {
                    m_rows.push_back({p, s, static_cast<long>(se)});
                    tableSeries->addItem(head + " / " + Text(pSeries->GetModality()) + " " +
                                         Text(pSeries->GetSeriesDescription()) +
                                         QString(" (%1 files)").arg(pSeries->GetFileCount()));
                }
        }
    }
    if (tableSeries->count() > 0)
        tableSeries->setCurrentRow(0);
}

void NSOpenSeries::onButtonOK()
{
    std::vector<Row> chosen;
    for (int i = 0; i < tableSeries->count(); ++i)
        if (tableSeries->item(i)->isSelected() && static_cast<size_t>(i) < m_rows.size())
            chosen.push_back(m_rows[static_cast<size_t>(i)]);
    if (chosen.empty())
        return;
    closeWindow(CloseOK);
    for (const Row& row : chosen)
    {
        if (row.series >= 0)
        {
            m_delegate.openSeriesOfDICOMDIR(m_pDir, row.patient, row.study, static_cast<unsigned long>(row.series));
            continue;
        }
        CDicomDirStudy* pStudy = m_pDir->GetPatient(row.patient)->GetStudy(row.study);
        for (unsigned long se = 0; pStudy != nullptr && se < pStudy->GetSeriesCount(); ++se)
            m_delegate.openSeriesOfDICOMDIR(m_pDir, row.patient, row.study, se);
    }
}
