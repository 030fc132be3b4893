/*
 * Steps through the files of a series and shows one at a time as an annotated picture and a table
 * of its DICOM elements. The source is a DICOMDIR series or a loaded series; each init call sets
 * one and clears the other, and fileCount and pathOf hide the difference. Slider and stepper
 * mirror each other and both lead to setActiveFile, which reads the file, draws it and refills the
 * table. pDicomFile holds the file just read, or null, and the text methods take their values from
 * it.
 */
#include "ui/dialogs/NSPreviewSeries.h"

#include "dicom/CDicomTag.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/DicomImage.h"
#include "ui/common/NSUtilities.h"

#include "PlatformImageQt.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

NSPreviewSeries::NSPreviewSeries() : PlatformWindowController("NSPreviewSeries") {}

NSPreviewSeries::~NSPreviewSeries() = default;

void NSPreviewSeries::buildWindow(QDialog& window)
{
    window.setWindowTitle("Preview Series");
    auto* layout = new QVBoxLayout(&window);
    auto* body = new QHBoxLayout;
    imageView = new QLabel(&window);
    imageView->setMinimumSize(256, 256);
    imageView->setAlignment(Qt::AlignCenter);
    body->addWidget(imageView, 1);
    tableView = new QTableWidget(&window);
    tableView->setColumnCount(6);
    tableView->setHorizontalHeaderLabels({"Group", "Element", "Description", "VR", "Size", "Value"});
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView->horizontalHeader()->setStretchLastSection(true);
    body->addWidget(tableView, 1);
    layout->addLayout(body, 1);
    auto* controls = new QHBoxLayout;
    sliderFile = new QSlider(Qt::Horizontal, &window);
    sliderFile->setTickPosition(QSlider::TicksBelow);
    controls->addWidget(sliderFile, 1);
    editFile = new QLineEdit(&window);
    editFile->setReadOnly(true);
    editFile->setMaximumWidth(80);
    controls->addWidget(editFile);
    stepperFile = new QSpinBox(&window);
    controls->addWidget(stepperFile);
    auto* ok = new QPushButton("OK", &window);
    controls->addWidget(ok);
    layout->addLayout(controls);
    // Connected once both controls exist, since each handler writes to the other control.
    QObject::connect(sliderFile, &QSlider::valueChanged, [this] { sliderChanged(); });
    QObject::connect(stepperFile, &QSpinBox::valueChanged, [this] { stepperChanged(); });
    QObject::connect(ok, &QPushButton::clicked, [this] { onButtonOK(); });
    setStandardButtons(ok, nullptr);
    window.resize(900, 560);
}

void NSPreviewSeries::windowDidLoad()
{
    // setUpControls runs with signals blocked and so loads nothing; the explicit sliderChanged
    // shows the first file. This is needed even when an init call has already read it, because the
    // table and label did not exist then.
    setUpControls();
    sliderChanged();
}

void NSPreviewSeries::windowWillClose()
{
    // The code is set before the base class handles the close, so a close without the OK button
    // reports OK too.
    setCloseCode(CloseOK);
    PlatformWindowController::windowWillClose();
}

uint32_t NSPreviewSeries::fileCount() const
{
    if (pdSeries != nullptr)
        return pdSeries->GetFileCount();
    if (pSeries != nullptr)
        return static_cast<uint32_t>(pSeries->GetDicomFileCount());
    return 0;
}

// Gives an empty string for a position outside the series or a missing file, which setActiveFile
// takes as nothing to read.
std::string NSPreviewSeries::pathOf(uint32_t position) const
{
    if (pdSeries != nullptr && position < pdSeries->GetFileCount())
    {
        // A DICOMDIR's records name their files below the file set's folder; a folder scan's
        // records hold the whole path.
        std::string path = static_cast<const char*>(CDicomSeries::SeriesFilePath(pdSeries, position));
        // DICOMDIR records separate folders with backslashes: "IMAGES\A1" becomes "IMAGES/A1". The
        // path of a loaded series is returned as it is.
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    if (pSeries != nullptr)
        if (CDicomFile* file = pSeries->GetDicomFile(position))
            return static_cast<const char*>(file->GetPathFileName());
    return {};
}

// Works before the window is built: setUpControls returns at once, and setActiveFile reads the
// file but skips the table and label.
void NSPreviewSeries::initWithDicomDirSeries(CDicomDirSeries* series)
{
    pdSeries = series;
    pSeries = nullptr;
    theActiveFile = 0;
    setUpControls();
    if (series != nullptr)
        setActiveFile(0);
}

void NSPreviewSeries::initWithDicomSeries(CDicomSeries* series)
{
    pSeries = series;
    // fileCount and pathOf look at pdSeries first, so it must be cleared for the new source to
    // count.
    pdSeries = nullptr;
    theActiveFile = 0;
    setUpControls();
    if (series != nullptr)
        setActiveFile(0);
}

void NSPreviewSeries::setUpControls()
{
    if (sliderFile == nullptr)
        return;
    // Unblocked, a change of range or value could send valueChanged and load a file while the
    // controls are half set up.
    const QSignalBlocker blockSlider(sliderFile);
    const QSignalBlocker blockStepper(stepperFile);
    const uint32_t n = fileCount();
    const bool source = pSeries != nullptr || pdSeries != nullptr;
    // n is unsigned, so n - 1 would wrap round for an empty series.
    const int last = n > 0 ? static_cast<int>(n - 1) : 0;
    sliderFile->setMinimum(0);
    sliderFile->setMaximum(source ? last : 0);
    // At most 20 tick marks; with 20 files or fewer the slider stops on them only.
    const int ticks = static_cast<int>(std::min<uint32_t>(std::max<uint32_t>(n, 1), 20));
    // The division rounds up: 100 files give (99 + 19) / 20 = 5, and 10 files give (9 + 9) / 10 =
    // 1. A single file gives 0, which is raised to 1.
    sliderFile->setTickInterval(std::max(1, (last + ticks - 1) / ticks));
    sliderFile->setSingleStep(1);
    sliderFile->setValue(0);
    stepperFile->setMaximum(source ? last : 0);
    stepperFile->setValue(0);
    editFile->setText("0");
    for (QWidget* each : std::initializer_list<QWidget*>{sliderFile, stepperFile, editFile})
        each->setEnabled(source);
}

void NSPreviewSeries::sliderChanged()
{
    const int value = sliderFile->value();
    editFile->setText(QString::number(value));
    {
        // Blocked so that the stepper does not answer with stepperChanged and load the same file a
        // second time.
        const QSignalBlocker block(stepperFile);
        stepperFile->setValue(value);
    }
    setActiveFile(static_cast<uint32_t>(value));
}

void NSPreviewSeries::stepperChanged()
{
    const int value = stepperFile->value();
    editFile->setText(QString::number(value));
    {
        const QSignalBlocker block(sliderFile);
        sliderFile->setValue(value);
    }
    // The position is read back from the slider, so it lies within the slider's range.
    setActiveFile(static_cast<uint32_t>(sliderFile->value()));
}

void NSPreviewSeries::setActiveFile(uint32_t position)
{
    const std::string path = pathOf(position);
    // The previous file is dropped before the new one is read, so after a failure pDicomFile is
    // null rather than stale.
    pDicomFile.reset();
    if (!path.empty())
    {
        if (strPassword.IsEmpty())
        {
            auto file = std::make_unique<CDicomFile>();
            if (file->PreviewFile(CStringA(path.c_str())))
                pDicomFile = std::move(file);
        }
        else
        {
            // A plain file or a container opened with the password; too few elements is no file.
            std::unique_ptr<CDicomFile> file(CDicomFile::ReadFile(CStringA(path.c_str()), strPassword));
            if (file && file->GetTagCount() >= 8)
                pDicomFile = std::move(file);
        }
    }
    // An unreadable file leaves the picture that was shown.
    if (pDicomFile)
    {
        imageDicom = DicomImage::getImage(0u, pDicomFile.get());
        if (!imageDicom.IsNull())
        {
            // Annotations and rulers are painted into the picture, so they go on a copy and not on
            // the image getImage returned.
            imageDicom = imageDicom.Copy();
            NSUtilities::drawDefaultAnnotations(pDicomFile.get(), 0, imageDicom, 0, {patientLine(), frameLine()});
            NSUtilities::drawRulers(pDicomFile.get(), 0, imageDicom);
        }
    }
    // Called even when nothing could be read, so the table empties although the earlier picture
    // stays.
    fillHeaderTable();
    if (imageView != nullptr)
    {
        // A file that was read but gives no picture leaves imageDicom null, and the label is then
        // cleared.
        if (imageDicom.IsNull())
            imageView->clear();
        else
            imageView->setPixmap(QPixmap::fromImage(ToQImage(imageDicom))
                                     .scaled(imageView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
}

namespace
{
// Cuts blanks, tabs and line ends from both ends: "  Doe " has its first letter at 2 and its last
// at 4, so 3 characters are kept. Text of blanks alone is handled first, because substr throws
// when it starts at npos.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// "a, b"; either alone when the other is empty.
std::string JoinedByComma(const std::string& first, const std::string& second)
{
    return first.empty() ? second : second.empty() ? first : first + ", " + second;
}
} // namespace

// The name is trimmed before the test, so one made of blanks alone also gives the substitute text.
std::string NSPreviewSeries::getPatientName() const
{
    const std::string name =
        pDicomFile ? Trimmed(NSDicomString::getString(pDicomFile->GetPatientName(), pDicomFile->GetCodePageString()))
                   : std::string();
    return name.empty() ? std::string("No patient name") : name;
}

// Stays empty without a file, unlike the name; patientLine relies on this to leave the part out.
std::string NSPreviewSeries::getPatientSex() const
{
    return pDicomFile ? NSDicomString::getString(pDicomFile->GetPatientSex(), pDicomFile->GetCodePageString())
                      : std::string();
}

// Joins name, sex and birth date and leaves out empty parts: "Doe" and "M" without a date give
// "Doe, M". The name part is not empty, as getPatientName supplies a substitute.
std::string NSPreviewSeries::patientLine() const
{
    std::string line = getPatientName();
    const std::string sex = getPatientSex();
    if (!sex.empty())
        line = JoinedByComma(Trimmed(line), sex);
    const CStringA birthDate = pDicomFile ? pDicomFile->GetPatientBirthDate() : CStringA();
    if (!birthDate.IsEmpty())
        line = JoinedByComma(Trimmed(line), std::string(NSUtilities::formatDate(birthDate)));
    return line;
}

// Reads the window values at index 0, the same index setActiveFile uses for the picture.
std::string NSPreviewSeries::frameLine() const
{
    if (!pDicomFile)
        return std::string();
    return "WL: " + std::to_string(pDicomFile->GetWindowCenter(0)) +
           ", WW: " + std::to_string(pDicomFile->GetWindowWidth(0));
}

void NSPreviewSeries::fillHeaderTable()
{
    if (tableView == nullptr)
        return;
    // Dropping all rows first removes the old items, so nothing of the previous file shows in a
    // row left blank below.
    tableView->setRowCount(0);
    if (!pDicomFile)
        return;
    const CStringA charset = pDicomFile->GetCodePageString();
    const unsigned long n = pDicomFile->GetTagCount();
    // Row i stands for tag i; a null tag leaves its row blank instead of moving the later ones up.
    tableView->setRowCount(static_cast<int>(n));
    for (unsigned long i = 0; i < n; ++i)
    {
        CDicomTag* tag = pDicomFile->GetTag(i);
        if (tag == nullptr)
            continue;
        char group[8], element[8];
        // Padded to four hexadecimal digits, so group 0x10 reads 0010.
        std::snprintf(group, sizeof(group), "%04X", tag->GetGroup());
        std::snprintf(element, sizeof(element), "%04X", tag->GetElement());
        const QString texts[] = {group,
                                 element,
                                 QString::fromUtf8(static_cast<const char*>(tag->GetDescription())),
                                 QString::fromUtf8(static_cast<const char*>(tag->GetVR())),
                                 QString::number(tag->GetDataSize()),
                                 QString::fromUtf8(static_cast<const char*>(tag->DataToCString(charset)))};
        // The six texts follow the column order set in buildWindow, so a new column has to be
        // added in both places. The table takes ownership of each item.
        for (int c = 0; c < 6; ++c)
            tableView->setItem(static_cast<int>(i), c, new QTableWidgetItem(texts[c]));
    }
}
