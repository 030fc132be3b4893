#pragma once

// The print options dialog and the print view: the header pages of a series (one line per
// element) and one page per printed image, painted onto a printer (a PDF file works as well).

#include "PlatformWindowController.h"

#include <memory>
#include <string>
#include <vector>

class CDicomSeries;
class DICOMSeries;
class QComboBox;
class QPrinter;
class QSpinBox;

// What to print: 0 the current series, 1 its study, 2 its patient; the images from..to,
// counted from 1.
class NSPrintInformation : public PlatformWindowController
{
public:
    NSPrintInformation();
    void setSeries(CDicomSeries* series);
    int getPrintType() const;
    long getImageFrom() const;
    long getImageTo() const;
    void setPrintType(int type);
    void setImageRange(long from, long to);

    QComboBox* popupType = nullptr;
    QSpinBox* fieldFrom = nullptr;
    QSpinBox* fieldTo = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    long m_nFrames = 1;
};

class NSViewPrint
{
public:
    // Class-wide settings; they stay as the last command left them.
    static void setForcePrintTitle(bool force);
    static bool getForcePrintTitle();
    static void setImageFrom(long from);
    static void setImageTo(long to);
    static long getImageFrom();
    static long getImageTo();

    // The header pages of a series on the printer's pages.
    static long calculatePagesForHeaderOfSeries(CDicomSeries* series, QPrinter& printer);
    // The header's lines as printed.
    static std::vector<std::string> headerLinesOfSeries(CDicomSeries* series);

    void setSeries(const std::vector<std::shared_ptr<DICOMSeries>>& series);
    void setHeaderPages(long pages) { m_nHeaderPages = pages; }
    void setPrintHeader(bool print) { m_bPrintHeader = print; }
    void setPrintImages(bool print) { m_bPrintImages = print; }

    // Paints the pages: the header pages of the first series, then each series' images of the
    // range, one a page. False when nothing could be painted.
    bool print(QPrinter& printer);

private:
    std::vector<std::shared_ptr<DICOMSeries>> m_vSeries;
    long m_nHeaderPages = 0;
    bool m_bPrintHeader = false;
    bool m_bPrintImages = false;
};
