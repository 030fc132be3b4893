#pragma once

// What gets printed, laid out as one long strip as wide as the paper and an exact number of
// printable pages high; the printer cuts it page by page from the top. Each page starts with
// the title block (company on one side, patient on the other) and then holds either a slice of
// one file's header table (tag, description, VR, length, value) or a 1/2/4/6/8 grid of images
// with overlays. Layout choices are read from the saved print options. Units are points.

#include "PlatformImage.h"

#include <QRectF>

#include <memory>
#include <string>
#include <vector>

class CDicomFile;
class CDicomSeries;
class DICOMSeries;
class QFont;
class QPainter;
class QPrinter;

class NSViewPrint
{
public:
    using SeriesList = std::vector<std::shared_ptr<DICOMSeries>>;

    // The paper and its printable part, in points, from the print information.
    struct PageGeometry
    {
        double paperWidth = 0;
        double paperHeight = 0;
        double width = 0;  // printable width
        double height = 0; // printable height
        // Where page p (counted from 1) begins on the strip.
        double pageTop(long page) const { return static_cast<double>(static_cast<long>((page - 1) * height)); }
    };
    static PageGeometry pageGeometry(const QPrinter& printer);

    // Process-wide settings that every print command sets before it makes a view.
    static void setForcePrintTitle(bool force);
    static bool getForcePrintTitle();
    static void setImageFrom(long from);
    static void setImageTo(long to);
    static long getImageFrom();
    static long getImageTo();

    // The title block's height: 0 without a header file, or with the title switched off and
    // not forced.
    static double calculateTitleHeightOfSeries(CDicomSeries* series, const QPrinter& printer);
    // The row height of the header listing.
    static double calculateTagHeight();
    // Header rows that fit on one page below the title block (at least one).
    static long calculateRowsPerPageOfSeries(CDicomSeries* series, const QPrinter& printer);
    static long calculatePagesForHeaderOfSeries(CDicomSeries* series, const QPrinter& printer);
    static long calculatePagesForImagesOfSeries(const SeriesList& series);
    static QRectF calculateFrameForHeaderOfSeries(CDicomSeries* series, const QPrinter& printer);
    static QRectF calculateFrameForImagesOfSeries(const SeriesList& series, const QPrinter& printer);
    static QRectF calculateFrameForHeaderOfSeries(CDicomSeries* series, const SeriesList& images,
                                                  const QPrinter& printer);
    // The series whose header and patient the pages show: that of the first printable image,
    // else the first series of the list; null for an empty list.
    static CDicomSeries* headerSeriesOfList(const SeriesList& series);
    // The images per page of the stored choice (6 when absent or unknown).
    static int imagesPerPage();

    explicit NSViewPrint(const QRectF& frame);
    const QRectF& frame() const { return m_frame; }

    // The series to print, in order; builds the flat image list and the job title.
    void setSeries(const SeriesList& series);
    void setPrintHeader(bool print) { bPrintHeader = print; }
    void setPrintImages(bool print) { bPrintImages = print; }
    void setHeaderPages(long pages) { nHeaderPages = pages; }
    const std::string& patient() const { return sPatient; }
    // The flat image list: one entry per printable image, its series and visible frame index.
    const SeriesList& imageSeries() const { return vcDicomSeries; }
    const std::vector<int>& imageFrames() const { return vcDicomFrameNumber; }

    // Runs the print panel with the patient as the job title and prints every page of the
    // frame; false when the print was cancelled or nothing could be painted.
    bool print();
    // Paints every page of the frame onto a printer that is set up.
    bool printOn(QPrinter& printer);

    // The frame's image with the overlays whose layers are switched on; null when the series,
    // the frame or its image is missing.
    static PlatformImage getImageOfSeries(DICOMSeries* series, long frame);

private:
    void getFramesForPrint();
    void drawRect(long page);
    void printSeries();
    void printHeader();
    void printImages();
    void drawTitleOnPrinter();
    void drawHeaderOnPrinter();
    void drawImagesOnPrinter(int n);
    void drawImage(const QRectF& cell, double w, double h, size_t entry);
    CDicomFile* headerFile() const;

    QRectF m_frame;
    SeriesList vcSeries;
    SeriesList vcDicomSeries;
    std::vector<int> vcDicomFrameNumber;
    std::string sPatient;
    bool bPrintHeader = false;
    bool bPrintImages = false;
    long nHeaderPages = 0;
    QRectF rectTitle;
    std::string strCompanyName, strAddress, strPhone, strWeb, strEmail;

    // The page being painted.
    QPainter* m_pPainter = nullptr;
    PageGeometry m_page;
    long m_nPage = 0;
};
