/*
 * Keeps one shared printer for the page set-up and derives a fresh printer from it for each print.
 * Both dialogs go through Runner, which picks the installed PrintPanelRunner or else the panels of
 * the interaction seam. PdfPrintRunner installs itself on construction and answers without showing
 * a dialog, sending an accepted print to a PDF file.
 */
#include "PlatformPrint.h"

#include "PlatformInteraction.h"

namespace
{
// Not owned; while it is null, Runner falls back to SeamPanels.
PrintPanelRunner* g_runner = nullptr;

// The dialogs go through the interaction seam, as every modal run does.
class SeamPanels : public PrintPanelRunner
{
public:
    bool RunPageLayout(QPrinter& printer) override
    {
        return Interaction::Provider().RunPrintPanel({PrintPanelKind::PageSetup, "Page Setup", &printer});
    }
    bool RunPrintPanel(QPrinter& printer) override
    {
        return Interaction::Provider().RunPrintPanel(
            {PrintPanelKind::Print, printer.docName().toStdString(), &printer});
    }
};

PrintPanelRunner& Runner()
{
    static SeamPanels panels;
    return g_runner != nullptr ? *g_runner : panels;
}
} // namespace

PrintPanelRunner::~PrintPanelRunner() = default;

QPrinter& PlatformPrint::SharedPrinter()
{
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

bool PlatformPrint::RunPageLayout()
{
    return Runner().RunPageLayout(SharedPrinter());
}

std::unique_ptr<QPrinter> PlatformPrint::BeginPrint(const std::string& title)
{
    QPrinter& shared = SharedPrinter();
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // Only the printer name and page layout carry over. What the dialog changes on this printer
    // does not reach the shared one.
    printer->setPrinterName(shared.printerName());
    printer->setPageLayout(shared.pageLayout());
    printer->setDocName(QString::fromStdString(title));
    if (!Runner().RunPrintPanel(*printer))
        return nullptr;
    return printer;
}

void PlatformPrint::SetRunner(PrintPanelRunner* runner)
{
    g_runner = runner;
}

PdfPrintRunner::PdfPrintRunner(std::string path, bool accept) : m_strPath(std::move(path)), m_bAccept(accept)
{
    PlatformPrint::SetRunner(this);
}

PdfPrintRunner::~PdfPrintRunner()
{
    PlatformPrint::SetRunner(nullptr);
}

bool PdfPrintRunner::RunPageLayout(QPrinter&)
{
    ++m_nPageLayouts;
    return m_bAccept;
}

bool PdfPrintRunner::RunPrintPanel(QPrinter& printer)
{
    // Counted before the answer, so refused prints count too.
    ++m_nPrints;
    if (!m_bAccept)
        return false;
    const QString path = QString::fromStdString(m_strPath);
    // With out%1.pdf the first print goes to out1.pdf and the second to out2.pdf; a path without
    // the marker is used again each time.
    m_strLast = (path.contains("%1") ? path.arg(m_nPrints) : path).toStdString();
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(m_strLast));
    return true;
}
