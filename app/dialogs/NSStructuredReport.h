#pragma once

// The structured report of the series' current file as read-only formatted text: the patient,
// study and report sections, the report's title and its content tree, one line per content item
// indented by its depth. The text can be copied and the file's header viewed.

#include "PlatformWindowController.h"

#include "core/CStringA.h"

#include <functional>
#include <string>

class CDicomFile;
class CDicomHeader;
class CDicomSeries;
class CDicomTag;
class QTextEdit;

class NSStructuredReport : public PlatformWindowController
{
public:
    NSStructuredReport();

    // Borrowed; before the window loads.
    void setDicomSeries(CDicomSeries* series) { pSeries = series; }

    void onButtonCopyToPasteboard();
    void onButtonViewFileHeader();
    void onButtonHelp();

    // The header viewer of a file for tests; without one the file header window opens.
    using HeaderViewer = std::function<void(CDicomFile* file)>;
    static void setHeaderViewer(HeaderViewer viewer);

    // "yyyymmdd" or "yyyy.mm.dd" (any separator) as "y/mm/dd"; anything else as it is.
    static std::string formatDate(const std::string& date);
    // "hhmmss" and "hhmmss.f..." as "hh:mm:ss" and "hh:mm:ss.f..."; anything else as it is.
    static std::string formatTime(const std::string& time);

    // The plain text shown, lines ending with CR LF.
    std::string text() const;

    QTextEdit* textViewSR = nullptr;
    QPushButton* buttonCopyToPasteboard = nullptr;
    QPushButton* buttonViewFileHeader = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    enum class Style
    {
        Plain,
        Bold,
        Heading,
        Title,
    };
    void append(const std::string& text, Style style);
    // The text with every line after the first indented as the first.
    void insertText(const std::string& indent, const std::string& text, Style style);
    void label(const char* name, const std::string& value);
    void insertPatientInformation(CDicomHeader& header);
    void insertStudyInformation(CDicomHeader& header);
    void insertStructuredReportInformation(CDicomHeader& header);
    void insertStructuredReportBody(const std::string& indent, CDicomHeader& header);
    void insertStructuredReportGroup(const std::string& indent, CDicomHeader& header, CDicomTag* item);

    CDicomSeries* pSeries = nullptr;
};
