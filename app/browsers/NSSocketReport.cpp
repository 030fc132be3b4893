/*
 * Shows the log of one association in a modal window. RunForRecord copies the record's service ID
 * and result text into a window of its own and runs it; from then on the engine is asked by that
 * ID and the caller's record is not read again. LogText puts together the text for the first
 * display, for a refresh and for the clipboard. Whether the kill button can be pressed is asked of
 * the engine anew on loading, on refresh and after a kill.
 */
#include "NSSocketReport.h"

#include "TableNetworkActivity.h"

#include "network/MCServiceData.h"
#include "network/NetLib.h"
#include "ui/dialogs/DialogButtons.h"

#include <QClipboard>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace
{
// The engine's record of the association, live or finished; false when it holds none.
bool RecordOf(unsigned int nServiceID, MCServiceData& record)
{
    // The live list is searched before the finished one, so an ID found in both gives its live
    // record.
    for (const bool bFinished : {false, true})
    {
        unsigned long nCount = 0;
        bFinished ? DNL_GetFinishedServiceDataSize(nCount) : DNL_GetServiceDataSize(nCount);
        for (unsigned long i = 0; i < nCount; ++i)
        {
            MCServiceData entry;
            // An entry whose fetch reports false is skipped and the search goes on.
            if ((bFinished ? DNL_GetFinishedServiceData(i, entry) : DNL_GetServiceData(i, entry)) &&
                entry.GetServiceID() == nServiceID)
            {
                record = entry;
                return true;
            }
        }
    }
    return false;
}

// The association's log; a failure whose reason the log does not tell ends with its result
// and reason, as the tables show them.
CStringA LogText(unsigned int nServiceID, const CStringA& strResult)
{
    CStringA text;
    DNL_GetLogMessage(nServiceID, text);
    // The reason is what follows the first ": ". For "Failed: timeout" the colon is at 6 and
    // Mid(8) is "timeout"; the line is added only when the log does not contain that text.
    const int colon = strResult.Find(": ");
    if (strResult.Left(6) == "Failed" && colon > 0 && text.Find(strResult.Mid(colon + 2)) < 0)
        text += "# Service Result: " + strResult + "\r\n";
    return text;
}

// UTF-8 when the bytes are valid UTF-8, else one character per byte.
QString DecodedLog(const CStringA& text)
{
    const QByteArray bytes(static_cast<const char*>(text), text.GetLength());
    // Stateless makes an incomplete sequence at the end count as an error, so a log cut off inside
    // a character also takes the fallback.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? NetworkCString(text) : decoded;
}
} // namespace

NSSocketReport::NSSocketReport() : PlatformWindowController("NSSocketReport") {}

NSSocketReport::~NSSocketReport() = default;

void NSSocketReport::RunForRecord(const MCServiceData* record)
{
    if (record == nullptr)
        return;
    NSSocketReport report;
    // Both fields have to be set before runModal, because windowDidLoad composes the text from
    // them.
    report.serviceID = record->GetServiceID();
    report.serviceResult = NetworkResultText(*record);
    report.runModal();
}

void NSSocketReport::buildWindow(QDialog& window)
{
    window.resize(720, 520);
    auto* layout = new QVBoxLayout(&window);
    textView = new QPlainTextEdit(&window);
    textView->setObjectName("textView");
    textView->setReadOnly(true);
    textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(textView, 1);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, false);
    buttonKill = AddRowButton(*buttons, "Kill Connection", QDialogButtonBox::ActionRole);
    buttonRefreshLog = AddRowButton(*buttons, "Refresh", QDialogButtonBox::ActionRole);
    buttonCopy = AddRowButton(*buttons, "Copy to Clipboard", QDialogButtonBox::ActionRole);
    QObject::connect(buttonKill, &QPushButton::clicked, &window, [this]() { buttonKillConnection(); });
    QObject::connect(buttonRefreshLog, &QPushButton::clicked, &window, [this]() { buttonRefresh(); });
    QObject::connect(buttonCopy, &QPushButton::clicked, &window, [this]() { buttonCopyToClipBoard(); });
}

void NSSocketReport::windowDidLoad()
{
    textView->setPlainText(DecodedLog(LogText(serviceID, serviceResult)));
    window()->setWindowTitle(QString::asprintf("Network Log (Service ID:%d)", static_cast<int>(serviceID)));
    enableKillButton();
}

void NSSocketReport::enableKillButton()
{
    buttonKill->setEnabled(DNL_IsActiveService(serviceID));
}

void NSSocketReport::buttonRefresh()
{
    enableKillButton();
    MCServiceData record;
    // When neither list holds the association any more, the result text known so far stays in use.
    if (RecordOf(serviceID, record))
        serviceResult = NetworkResultText(record);
    textView->setPlainText(NetworkCString(LogText(serviceID, serviceResult)));
}

void NSSocketReport::buttonCopyToClipBoard()
{
    const QString text = NetworkCString(LogText(serviceID, serviceResult));
    if (QClipboard* clipboard = QGuiApplication::clipboard())
    {
        clipboard->clear();
        clipboard->setText(text);
    }
}

void NSSocketReport::buttonKillConnection()
{
    // Asked again at the click, since the association may have ended after the button was last
    // enabled.
    if (DNL_IsActiveService(serviceID))
        DNL_TerminateServiceConnection(serviceID);
    enableKillButton();
}

void NSSocketReport::onButtonOK()
{
    closeWindow(CloseOK);
}

void NSSocketReport::windowWillClose()
{
    stopModal(CloseOK);
}
