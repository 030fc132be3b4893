#pragma once

// Printing: the shared print information (printer, paper, orientation and margins that the
// page set-up changes and every print starts from), Qt's page set-up and print dialogs, and a
// printer that paints pages. A PDF file is a printer like any other, so printing works without
// one. The dialogs run through the interaction seam (PlatformInteraction.h), so a script
// answers them; tests may also install a panel runner that answers them (a PDF file as the
// output) ahead of the seam.
//
// UI code only (this header includes Qt). Main thread only.

#include <QPrinter>

#include <memory>
#include <string>

class PrintPanelRunner
{
public:
    virtual ~PrintPanelRunner();
    // The page set-up of the printer; true on OK.
    virtual bool RunPageLayout(QPrinter& printer) = 0;
    // The print dialog: the printer, copies, range; true on Print.
    virtual bool RunPrintPanel(QPrinter& printer) = 0;
};

class PlatformPrint
{
public:
    // The print information shared by every print of the run.
    static QPrinter& SharedPrinter();
    // Runs the page set-up on the shared print information.
    static bool RunPageLayout();
    // A printer for one print, set up from the shared print information; null when the person
    // cancelled the print dialog.
    static std::unique_ptr<QPrinter> BeginPrint(const std::string& title);

    // Installs a runner (not owned); null returns to the interaction seam.
    static void SetRunner(PrintPanelRunner* runner);
};

// Answers every print dialog with a PDF file at the path (a new name per print when the path
// holds "%1", the print's number from 1), and every page set-up with OK; counts both.
// Installs itself while it lives.
class PdfPrintRunner : public PrintPanelRunner
{
public:
    explicit PdfPrintRunner(std::string path, bool accept = true);
    ~PdfPrintRunner() override;
    PdfPrintRunner(const PdfPrintRunner&) = delete;
    PdfPrintRunner& operator=(const PdfPrintRunner&) = delete;

    bool RunPageLayout(QPrinter& printer) override;
    bool RunPrintPanel(QPrinter& printer) override;
    int prints() const { return m_nPrints; }
    int pageLayouts() const { return m_nPageLayouts; }
    // The file of the last print.
    const std::string& lastFile() const { return m_strLast; }

private:
    std::string m_strPath;
    bool m_bAccept;
    int m_nPrints = 0;
    int m_nPageLayouts = 0;
    std::string m_strLast;
};
