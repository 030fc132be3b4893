/*
 * Builds a small dialog that makes a DICOM UID of one of three kinds, shows it in a line field and
 * copies it on request. The chosen kind is held in selectedRadio; the three buttons only mirror
 * it. A click on a radio button goes through select, which stores the number, sets the buttons and
 * generates at once, so the kind and the UID change together. Generate repeats just the last step.
 */
#include "ui/editors/NSUIDGenerator.h"

#include "dicom/CDicom.h"
#include "ui/common/HelpBook.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

NSUIDGenerator::NSUIDGenerator() : PlatformWindowController("NSUIDGenerator") {}

void NSUIDGenerator::buildWindow(QDialog& window)
{
    window.setWindowTitle("UID Generator");
    auto* layout = new QVBoxLayout(&window);
    radioSOPInstanceUID = new QRadioButton("SOP Instance UID", &window);
    radioSeriesInstanceUID = new QRadioButton("Series Instance UID", &window);
    radioStudyInstanceUID = new QRadioButton("Study Instance UID", &window);
    // The buttons are set by adjustRadioButtons only, so they need no group of their own.
    for (QRadioButton* radio : {radioSOPInstanceUID, radioSeriesInstanceUID, radioStudyInstanceUID})
    {
        // Without auto-exclusion a click on the checked button switches it off. The clicked signal
        // comes after that change, and its handler leads to adjustRadioButtons, which checks the
        // button again.
        radio->setAutoExclusive(false);
        layout->addWidget(radio);
    }
    QObject::connect(radioSOPInstanceUID, &QRadioButton::clicked, [this] { onRadioSOPInstanceUID(); });
    QObject::connect(radioSeriesInstanceUID, &QRadioButton::clicked, [this] { onRadioSeriesInstanceUID(); });
    QObject::connect(radioStudyInstanceUID, &QRadioButton::clicked, [this] { onRadioStudyInstanceUID(); });
    textFieldUID = new QLineEdit(&window);
    textFieldUID->setMinimumWidth(420);
    layout->addWidget(textFieldUID);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QPushButton* generate = buttons->addButton("Generate", QDialogButtonBox::ActionRole);
    QPushButton* copy = buttons->addButton("Copy to Pasteboard", QDialogButtonBox::ActionRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter could press one
    // of these instead of OK.
    for (QPushButton* button : {help, generate, copy})
        button->setAutoDefault(false);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(generate, &QPushButton::clicked, [this] { onButtonGenerate(); });
    QObject::connect(copy, &QPushButton::clicked, [this] { onButtonCopyToPasteboard(); });
    layout->addWidget(buttons);
    setStandardButtons(ok, nullptr);
}

void NSUIDGenerator::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // Needs the widgets from buildWindow. It also generates, so the window opens with an instance
    // UID in the field.
    select(0);
}

void NSUIDGenerator::select(long long radio)
{
    // Stored first, because both calls below read it.
    selectedRadio = radio;
    adjustRadioButtons();
    onButtonGenerate();
}

void NSUIDGenerator::onRadioSOPInstanceUID()
{
    select(0);
}

void NSUIDGenerator::onRadioSeriesInstanceUID()
{
    select(1);
}

void NSUIDGenerator::onRadioStudyInstanceUID()
{
    select(2);
}

void NSUIDGenerator::adjustRadioButtons()
{
    radioSOPInstanceUID->setChecked(selectedRadio == 0);
    radioSeriesInstanceUID->setChecked(selectedRadio == 1);
    radioStudyInstanceUID->setChecked(selectedRadio == 2);
}

void NSUIDGenerator::onButtonGenerate()
{
    const CStringA& root = selectedRadio == 1   ? CDicom::m_strSeriesUIDRoot
                           : selectedRadio == 2 ? CDicom::m_strStudyUIDRoot
                                                : CDicom::m_strSOPInstanceUIDRoot;
    // The call passes no length, so the buffer must hold whatever comes back: a DICOM UID has at
    // most 64 characters, which fit with their terminator.
    char uid[128] = {};
    GenerateDICOMUniqueIdentifier(uid, root);
    textFieldUID->setText(QString::fromLatin1(uid));
}

void NSUIDGenerator::onButtonCopyToPasteboard()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
    {
        clipboard->clear();
        // Takes the field as it stands, so a UID changed by hand is copied in its changed form.
        clipboard->setText(textFieldUID->text());
    }
}

void NSUIDGenerator::onButtonHelp()
{
    HelpBook::Open("utilities_uid_generator");
}
