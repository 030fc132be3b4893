/*
 * Collects what to print and how, and carries the choices from one run to the next through two
 * stored arrays. windowDidLoad reads the arrays into the members and then the controls, the
 * control handlers keep both in step, and onButtonOK writes the arrays back in the same order.
 * setScope and setImageChoice are the two places that decide which radio buttons are on, since
 * Qt's own exclusivity is switched off. setSeries has to run before loading, because the frame
 * lists are filled from its series.
 */
#include "dialogs/NSPrintInformation.h"

#include "commands/DiscWindows.h"

#include "UserDefaults.h"
#include "series/CDicomSeries.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstdio>

NSPrintInformation::NSPrintInformation() : PlatformWindowController("NSPrintInformation") {}

const std::array<std::string, 5>& NSPrintInformation::sampleCompanyInfo()
{
    static const std::array<std::string, 5> sample = {"Your Company Name", "Street Address, Postal Code City",
                                                      "Phone: +00 000 000000, Fax: +00 000 000001",
                                                      "www.your-company.com", "info@your-company.com"};
    return sample;
}

std::array<std::string, 5> NSPrintInformation::storedCompanyInfo()
{
    // Nothing is printed the user did not type: no sample address heads a clinical page.
    std::array<std::string, 5> info;
    // The shorter of the two lengths sets the limit: three stored lines leave the last two empty,
    // and of seven stored lines the first five are used.
    if (const auto stored = UserDefaults::GetStringArray(kCompanyInfoKey))
        for (size_t i = 0; i < info.size() && i < stored->size(); ++i)
            info[i] = (*stored)[i];
    return info;
}

std::optional<std::vector<long long>> NSPrintInformation::storedPrintContent()
{
    return UserDefaults::GetIntegerArray(kPrintContentKey);
}

void NSPrintInformation::setSeries(CDicomSeries* series)
{
    pSeries = series;
    nImageFrom = 0;
    // The count becomes signed before 1 is taken off. A series of 20 frames gives the range 0 to
    // 19, and one without frames gives -1 as the end, which setScope shows as an empty selection;
    // an unsigned count would wrap round instead.
    nImageTo = series != nullptr ? static_cast<long>(series->GetFrameCount()) - 1 : 0;
}

void NSPrintInformation::buildWindow(QDialog& window)
{
    window.setWindowTitle("Print");
    auto* layout = new QVBoxLayout(&window);

    auto* scope = new QGroupBox("Print", &window);
    auto* scopeLayout = new QVBoxLayout(scope);
    radioPrintCurrentSeries = new QRadioButton("Current series", scope);
    radioPrintCurrentStudy = new QRadioButton("Current study", scope);
    radioPrintCurrentPatient = new QRadioButton("Current patient", scope);
    for (QRadioButton* radio : {radioPrintCurrentSeries, radioPrintCurrentStudy, radioPrintCurrentPatient})
    {
        // The dialog sets the radios itself: the image radios may all be off at once.
        radio->setAutoExclusive(false);
        scopeLayout->addWidget(radio);
    }
    radioPrintCurrentSeries->setChecked(true);
    layout->addWidget(scope);

    auto* images = new QGroupBox("Images", &window);
    auto* imagesLayout = new QGridLayout(images);
    radioPrintAllImages = new QRadioButton("All images", images);
    radioPrintCurrentImage = new QRadioButton("Current image", images);
    radioPrintImageRange = new QRadioButton("Images from", images);
    comboPrintImageFrom = new QComboBox(images);
    textFieldTo = new QLabel("to", images);
    comboPrintImageTo = new QComboBox(images);
    for (QRadioButton* radio : {radioPrintAllImages, radioPrintCurrentImage, radioPrintImageRange})
        radio->setAutoExclusive(false);
    radioPrintAllImages->setChecked(true);
    imagesLayout->addWidget(radioPrintAllImages, 0, 0, 1, 4);
    imagesLayout->addWidget(radioPrintCurrentImage, 1, 0, 1, 4);
    imagesLayout->addWidget(radioPrintImageRange, 2, 0);
    imagesLayout->addWidget(comboPrintImageFrom, 2, 1);
    imagesLayout->addWidget(textFieldTo, 2, 2);
    imagesLayout->addWidget(comboPrintImageTo, 2, 3);
    layout->addWidget(images);

    auto* form = new QFormLayout;
    comboImagesPerPage = new QComboBox(&window);
    // The index of an item, not its number of images, is what gets stored, so this order must
    // match kImagesPerPage: index 3 stands for 6 images. Inserting an entry in the middle would
    // change the meaning of settings already saved.
    comboImagesPerPage->addItems(
        {"1 image per page", "2 images per page", "4 images per page", "6 images per page", "8 images per page"});
    form->addRow("Layout:", comboImagesPerPage);
    layout->addLayout(form);

    auto* company = new QGroupBox("Company information", &window);
    auto* companyLayout = new QFormLayout(company);
    checkBoxPrintCompanyInfo = new QCheckBox("Print company and patient information", company);
    companyLayout->addRow(checkBoxPrintCompanyInfo);
    textFieldCompanyName = new QLineEdit(company);
    textFieldAddress = new QLineEdit(company);
    textFieldPhone = new QLineEdit(company);
    textFieldWeb = new QLineEdit(company);
    textFieldEmail = new QLineEdit(company);
    companyLayout->addRow("Company:", textFieldCompanyName);
    companyLayout->addRow("Address:", textFieldAddress);
    companyLayout->addRow("Phone:", textFieldPhone);
    companyLayout->addRow("Web:", textFieldWeb);
    companyLayout->addRow("E-mail:", textFieldEmail);
    layout->addWidget(company);
    AddStandardButtons(*this, window, *layout);

    // The clicked and activated signals come from the user's actions only. setScope, windowDidLoad
    // and the range handlers can therefore set radio buttons and combo boxes from code without any
    // of these handlers running again.
    QObject::connect(radioPrintCurrentSeries, &QRadioButton::clicked, [this] { onRadioPrintCurrentSeries(); });
    QObject::connect(radioPrintCurrentStudy, &QRadioButton::clicked, [this] { onRadioPrintCurrentStudy(); });
    QObject::connect(radioPrintCurrentPatient, &QRadioButton::clicked, [this] { onRadioPrintCurrentPatient(); });
    QObject::connect(radioPrintAllImages, &QRadioButton::clicked, [this] { onRadioAllImages(); });
    QObject::connect(radioPrintCurrentImage, &QRadioButton::clicked, [this] { onRadioCurrentImage(); });
    QObject::connect(radioPrintImageRange, &QRadioButton::clicked, [this] { onRadioFromTo(); });
    QObject::connect(comboPrintImageFrom, &QComboBox::activated, [this] { onComboFrom(); });
    QObject::connect(comboPrintImageTo, &QComboBox::activated, [this] { onComboTo(); });
    QObject::connect(comboImagesPerPage, &QComboBox::activated, [this] { onComboImagesPerPage(); });
    QObject::connect(checkBoxPrintCompanyInfo, &QCheckBox::clicked, [this] { onCheckPrintCompanyAndPatientInfo(); });
}

void NSPrintInformation::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // Without a series both lists stay empty, and setScope then selects nothing in them.
    const long frames = pSeries != nullptr ? static_cast<long>(pSeries->GetFrameCount()) : 0;
    for (long i = 0; i < frames; ++i)
    {
        char item[32];
        // An item's position equals its 0-based frame number, which lets the handlers use
        // currentIndex as the frame. The number is padded to four places, so frame 7 reads as
        // three spaces and a 7.
        std::snprintf(item, sizeof(item), "%4zu", static_cast<size_t>(i));
        comboPrintImageFrom->addItem(item);
        comboPrintImageTo->addItem(item);
    }

    // These defaults stand when nothing is stored, and also for each entry that a shorter stored
    // array lacks.
    bPrintCompanyInfo = true;
    nPrintType = nImagesPerPage = nImagesToPrint = 0;
    if (const auto content = storedPrintContent())
    {
        // The entries are the company switch, scope, layout index and image choice. For example,
        // 1, 2, 3, 0 means company lines on, current patient, 6 images per page and all images.
        // Each entry has its own size check, so an array of two sets the first two and leaves the
        // rest at their defaults. The image choice must be read before setScope is called below,
        // which checks the image radio buttons from it.
        const std::vector<long long>& items = *content;
        if (items.size() > 0)
            bPrintCompanyInfo = items[0] != 0;
        if (items.size() > 1)
            nPrintType = static_cast<long>(items[1]);
        if (items.size() > 2)
            nImagesPerPage = static_cast<long>(items[2]);
        if (items.size() > 3)
            nImagesToPrint = static_cast<long>(items[3]);
    }
    checkBoxPrintCompanyInfo->setChecked(bPrintCompanyInfo);
    // A scope outside the three leaves the radios as they were built.
    if (nPrintType >= 0 && nPrintType <= 2)
        setScope(nPrintType);
    // An index the list does not have, such as 7, shows as an empty selection instead of some
    // other layout.
    comboImagesPerPage->setCurrentIndex(
        nImagesPerPage >= 0 && nImagesPerPage < comboImagesPerPage->count() ? static_cast<int>(nImagesPerPage) : -1);

    const std::array<std::string, 5> info = storedCompanyInfo();
    strCompanyName = info[0];
    strAddress = info[1];
    strPhone = info[2];
    strWeb = info[3];
    strEmail = info[4];
    textFieldCompanyName->setText(QString::fromStdString(strCompanyName));
    textFieldAddress->setText(QString::fromStdString(strAddress));
    textFieldPhone->setText(QString::fromStdString(strPhone));
    textFieldWeb->setText(QString::fromStdString(strWeb));
    textFieldEmail->setText(QString::fromStdString(strEmail));
    // The samples are set as placeholders, which Qt shows in empty fields but leaves out of
    // text(), so onButtonOK cannot store them as the user's own lines.
    const auto& sample = sampleCompanyInfo();
    textFieldCompanyName->setPlaceholderText(QString::fromStdString(sample[0]));
    textFieldAddress->setPlaceholderText(QString::fromStdString(sample[1]));
    textFieldPhone->setPlaceholderText(QString::fromStdString(sample[2]));
    textFieldWeb->setPlaceholderText(QString::fromStdString(sample[3]));
    textFieldEmail->setPlaceholderText(QString::fromStdString(sample[4]));
}

// Switches between series (0), study (1) and patient (2). Only a series has a choice of images, so
// the other two scopes grey out and blank the image controls. The members for image choice and
// range are left alone here, and going from series to study and back brings the same choice into
// view.
void NSPrintInformation::setScope(long type)
{
    nPrintType = type;
    radioPrintCurrentSeries->setChecked(type == 0);
    radioPrintCurrentStudy->setChecked(type == 1);
    radioPrintCurrentPatient->setChecked(type == 2);
    const bool series = type == 0;
    for (QWidget* control :
         std::initializer_list<QWidget*>{radioPrintAllImages, radioPrintCurrentImage, radioPrintImageRange,
                                         comboPrintImageFrom, comboPrintImageTo, textFieldTo})
        control->setEnabled(series);
    if (series)
    {
        // The stored image choice shows again; it was kept while another scope was chosen.
        radioPrintAllImages->setChecked(nImagesToPrint == 0);
        radioPrintCurrentImage->setChecked(nImagesToPrint == 1);
        radioPrintImageRange->setChecked(nImagesToPrint == 2);
        // The end of the range may lie outside the list, as with no series at all, where both
        // indexes are 0 and the lists are empty. Index -1 then clears the selection.
        comboPrintImageFrom->setCurrentIndex(nImageFrom < comboPrintImageFrom->count() ? static_cast<int>(nImageFrom)
                                                                                       : -1);
        comboPrintImageTo->setCurrentIndex(nImageTo < comboPrintImageTo->count() ? static_cast<int>(nImageTo) : -1);
    }
    else
    {
        // The radio buttons are cleared directly, not through setImageChoice, which would
        // overwrite nImagesToPrint and lose the choice that has to come back with the series
        // scope.
        for (QRadioButton* radio : {radioPrintAllImages, radioPrintCurrentImage, radioPrintImageRange})
            radio->setChecked(false);
        comboPrintImageFrom->setCurrentIndex(-1);
        comboPrintImageTo->setCurrentIndex(-1);
    }
}

// Sets all three radio buttons each time, including the one just clicked. With exclusivity off, a
// click on a button that is already on turns it off, and this turns it back on. setScope does the
// same for the scope buttons.
void NSPrintInformation::setImageChoice(long choice)
{
    nImagesToPrint = choice;
    radioPrintAllImages->setChecked(choice == 0);
    radioPrintCurrentImage->setChecked(choice == 1);
    radioPrintImageRange->setChecked(choice == 2);
}

void NSPrintInformation::onRadioPrintCurrentSeries()
{
    setScope(0);
}

void NSPrintInformation::onRadioPrintCurrentStudy()
{
    setScope(1);
}

void NSPrintInformation::onRadioPrintCurrentPatient()
{
    setScope(2);
}

void NSPrintInformation::onRadioAllImages()
{
    setImageChoice(0);
}

void NSPrintInformation::onRadioCurrentImage()
{
    setImageChoice(1);
}

void NSPrintInformation::onRadioFromTo()
{
    setImageChoice(2);
}

// Moves the start of the range and pulls the end along when needed: with 3 to 5 selected, a start
// of 8 gives 8 to 8.
void NSPrintInformation::onComboFrom()
{
    if (comboPrintImageFrom->currentIndex() < 0)
        return;
    nImageFrom = comboPrintImageFrom->currentIndex();
    // The range never runs backwards.
    if (nImageTo < nImageFrom)
    {
        nImageTo = nImageFrom;
        comboPrintImageTo->setCurrentIndex(static_cast<int>(nImageTo));
    }
}

// Mirror of onComboFrom, with the start giving way: with 3 to 5 selected, an end of 1 gives 1 to
// 1.
void NSPrintInformation::onComboTo()
{
    if (comboPrintImageTo->currentIndex() < 0)
        return;
    nImageTo = comboPrintImageTo->currentIndex();
    if (nImageTo < nImageFrom)
    {
        nImageFrom = nImageTo;
        comboPrintImageFrom->setCurrentIndex(static_cast<int>(nImageFrom));
    }
}

void NSPrintInformation::onComboImagesPerPage()
{
    // Keeps the list index; kImagesPerPage turns it into a number of images.
    nImagesPerPage = comboImagesPerPage->currentIndex();
}

void NSPrintInformation::onCheckPrintCompanyAndPatientInfo()
{
    bPrintCompanyInfo = checkBoxPrintCompanyInfo->isChecked();
}

// Saves the four numbers in the order windowDidLoad reads them by position, so a new entry belongs
// at the end of the array, where older stored arrays simply lack it.
void NSPrintInformation::onButtonOK()
{
    UserDefaults::SetIntegerArray(kPrintContentKey,
                                  {bPrintCompanyInfo ? 1 : 0, nPrintType, nImagesPerPage, nImagesToPrint});
    strCompanyName = textFieldCompanyName->text().toStdString();
    strAddress = textFieldAddress->text().toStdString();
    strPhone = textFieldPhone->text().toStdString();
    strWeb = textFieldWeb->text().toStdString();
    strEmail = textFieldEmail->text().toStdString();
    // The order is that of sampleCompanyInfo and of the fields filled in windowDidLoad; the lines
    // have no keys of their own, only positions.
    UserDefaults::SetStringArray(kCompanyInfoKey, {strCompanyName, strAddress, strPhone, strWeb, strEmail});
    closeWindow(CloseOK);
}

void NSPrintInformation::onButtonCancel()
{
    // The handlers have already changed the members by now, so after a cancel the getters can
    // differ from what is stored; the close code tells the two cases apart.
    closeWindow(CloseCancel);
}
