/*
 * Runs a small form for one network node and keeps its buttons in step with what is typed.
 * buildWindow creates the fields and wires their edits to controlTextDidChange, which asks
 * isComplete and switches OK and Echo together. The getters read the fields directly, so the
 * completeness test, the echo and the caller all see the current text. The field pointers are null
 * until buildWindow has run.
 */
#include "ui/dialogs/DicomNodeDialog.h"

#include "ui/dialogs/DialogButtons.h"

#include "PlatformAlert.h"
#include "network/NetRequests.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <climits>
#include <cstdint>

DicomNodeDialog::DicomNodeDialog(std::string layoutName, const char* title, bool bEchoAtStart)
    : PlatformWindowController(std::move(layoutName)), m_szTitle(title), m_bEchoAtStart(bEchoAtStart)
{
}

void DicomNodeDialog::buildWindow(QDialog& window)
{
    window.setWindowTitle(m_szTitle);
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    textAETitle = new QLineEdit(&window);
    textIPAddress = new QLineEdit(&window);
    textPort = new QLineEdit(&window);
    textAETitle->setMinimumWidth(220);
    form->addRow("AE Title:", textAETitle);
    form->addRow("IP Address:", textIPAddress);
    form->addRow("Port:", textPort);
    layout->addLayout(form);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    // Asked for after AddDialogButtons has set up the row.
    buttonOK = okButton();
    buttonEcho = AddRowButton(*buttons, "Echo", QDialogButtonBox::ActionRole);
    buttonEcho->setEnabled(m_bEchoAtStart);
    QObject::connect(buttonEcho, &QPushButton::clicked, &window, [this] { onButtonEcho(); });
    // Only what the person types counts as a change, not the values filled in at load.
    for (QLineEdit* field : {textAETitle, textIPAddress, textPort})
        QObject::connect(field, &QLineEdit::textEdited, &window, [this] { controlTextDidChange(); });
}

void DicomNodeDialog::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // Judges the values present at load. Echo is left as m_bEchoAtStart set it and follows
    // completeness only from the first edit on.
    buttonOK->setEnabled(isComplete());
}

std::string DicomNodeDialog::aeTitle() const
{
    // Before the window is built this reads as empty, so isComplete is false then.
    return textAETitle != nullptr ? textAETitle->text().toStdString() : std::string();
}

std::string DicomNodeDialog::ipAddress() const
{
    return textIPAddress != nullptr ? textIPAddress->text().toStdString() : std::string();
}

long long DicomNodeDialog::port() const
{
    return textPort != nullptr ? IntegerValue(textPort->text()) : 0;
}

long long DicomNodeDialog::IntegerValue(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        bNegative = text[i++] == '-';
    // Saturates instead of overflowing, as the largest value a field can hold.
    unsigned long long nValue = 0;
    // A negative number may reach one further than LLONG_MAX, since LLONG_MIN has the larger
    // magnitude.
    const unsigned long long nLimit = bNegative ? static_cast<unsigned long long>(LLONG_MAX) + 1 : LLONG_MAX;
    // The test divides instead of multiplying, so it cannot overflow itself. Once the limit is
    // reached, further digits keep it there. Reading stops at the first other character: 104abc
    // gives 104.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        nValue = nValue > (nLimit - (text[i].unicode() - '0')) / 10 ? nLimit : nValue * 10 + (text[i].unicode() - '0');
    // LLONG_MIN is returned by name because its magnitude does not fit a positive long long that
    // could be negated.
    if (bNegative)
        return nValue == nLimit ? LLONG_MIN : -static_cast<long long>(nValue);
    return static_cast<long long>(nValue);
}

bool DicomNodeDialog::isComplete() const
{
    // The port as the node list keeps it: its low 32 bits.
    const auto nPort32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(port())));
    // A port of 4294967296 has low 32 bits of zero and counts as missing, while -1 counts as
    // present.
    return !aeTitle().empty() && !ipAddress().empty() && nPort32 != 0;
}

void DicomNodeDialog::controlTextDidChange()
{
    const bool bComplete = isComplete();
    buttonOK->setEnabled(bComplete);
    buttonEcho->setEnabled(bComplete);
}

void DicomNodeDialog::onButtonEcho()
{
    const long long nPort = port();
    // The request gets the low 32 bits of the port, but the message below shows the number as
    // read: 4294967400 is sent as 104.
    const bool bOK = DNL_RequestCEcho(aeTitle().c_str(), ipAddress().c_str(),
                                      static_cast<unsigned int>(static_cast<unsigned long long>(nPort)), false);
    // The failure text is fetched right after the request, before the alert runs.
    const std::string reason = bOK ? std::string() : "\n" + std::string(DNL_GetLastFailure());
    PlatformAlert::Run(AlertStyle::Information, bOK ? "Successful C-ECHO request" : "Failed C-ECHO request",
                       "AE Title: " + aeTitle() + "\nIP: " + ipAddress() + "\nPort: " + std::to_string(nPort) + reason);
}
