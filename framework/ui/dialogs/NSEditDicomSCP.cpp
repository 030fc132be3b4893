/*
 * Carries a remote node's title, address and port from the caller into the dialog and back.
 * insertServer stores them, windowDidLoad shows them in the fields, and onButtonOK reads the
 * fields into the same members, the only place here where typed values reach them.
 */
#include "ui/dialogs/NSEditDicomSCP.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

NSEditDicomSCP::NSEditDicomSCP() : DicomNodeDialog("NSEditDicomSCP", "Edit DICOM Node", true) {}

void NSEditDicomSCP::insertServer(const std::string& aeTitle, const std::string& ipAddress, long long port)
{
    strAETitle = aeTitle;
    strIPAddress = ipAddress;
    nPort = port;
}

void NSEditDicomSCP::buildWindow(QDialog& window)
{
    // textPort belongs to the base class, so the base has to build the window before a validator
    // can be attached.
    DicomNodeDialog::buildWindow(window);
    // Whole numbers only; a sign is allowed, the range is not checked.
    textPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[-+]?[0-9]*"), textPort));
}

void NSEditDicomSCP::windowDidLoad()
{
    textAETitle->setText(QString::fromStdString(strAETitle));
    textIPAddress->setText(QString::fromStdString(strIPAddress));
    textPort->setText(QString::number(nPort));
    DicomNodeDialog::windowDidLoad();
}

void NSEditDicomSCP::onButtonOK()
{
    strAETitle = aeTitle();
    strIPAddress = ipAddress();
    nPort = port();
    DicomNodeDialog::onButtonOK();
}
