/*
 * Fills a record from an association and turns it into text for display. Strings and numbers are
 * copied, while the log is held through a shared pointer, so its text can still grow after a
 * refresh. A pending termination is laid over the copied state, and its log line is joined on only
 * when the log is read.
 */
#include "network/MCServiceData.h"

#include "network/MCService.h"

namespace
{
// A refresh mostly changes counts and the log: texts that stay the same are not copied again.
void Keep(CStringA& held, const CStringA& now)
{
    if (held != now)
        held = now;
}

struct tm LocalNow()
{
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    return local;
}
} // namespace

MCServiceData::MCServiceData() : m_tmDateTime(LocalNow()) {}

MCServiceData::MCServiceData(const MCService* service)
{
    SetServiceData(service);
}

MCServiceData::MCServiceData(const MCService& service)
{
    SetServiceData(&service);
}

CStringA MCServiceData::ResultText(const CStringA& strResult, const CStringA& strReason)
{
    // The prefix test also catches longer results: "Failed (time out)" with the reason "No answer
    // within 12 s" gives "Failed (time out): No answer within 12 s".
    if (strResult.Left(6) == "Failed" && !strReason.IsEmpty())
        return strResult + ": " + strReason;
    return strResult;
}

void MCServiceData::SetServiceData(const MCService* service)
{
    if (!service)
    {
        *this = MCServiceData();
        return;
    }
    m_nServiceID = service->GetServiceID();
    Keep(m_strService, service->m_strService);
    Keep(m_strRole, service->m_strRole);
    Keep(m_strAETitle, service->m_strPeerAETitle);
    Keep(m_strConnectionStatus, service->m_strConnectionStatus);
    Keep(m_strAction, service->m_strAction);
    Keep(m_strServiceResult, service->m_strServiceResult);
    Keep(m_strFailureReason, service->m_strFailureReason);
    m_pLog = service->PublishLog();
    service->GetDateTime(m_tmDateTime);
    m_nDataReceived = service->GetDataReceived();
    m_nDataSent = service->GetDataSent();
    m_nDuration = service->GetDuration();
    // A terminate that the association's thread has not taken in yet still shows.
    CStringA line;
    // Must come last, since the marks overwrite the result, connection status and action copied
    // above.
    if (service->GetPendingTermination(line))
        MarkTerminated(line);
}

void MCServiceData::MarkTerminated(const CStringA& strLogLine)
{
    m_strServiceResult = "Failed";
    m_strConnectionStatus = "Disconnected";
    m_strAction.Empty();
    m_strTerminateLine = strLogLine;
}

CStringA MCServiceData::GetLogMessage() const
{
    CStringA text = m_pLog ? m_pLog->Text() : CStringA();
    if (!m_strTerminateLine.IsEmpty() && text.Find(m_strTerminateLine) < 0)
        text += m_strTerminateLine;
    return text;
}

void MCServiceData::SetLogMessage(const CStringA& strText)
{
    // Takes a new log object, because Replace on the old one would change the text for everything
    // sharing it.
    m_pLog = std::make_shared<MCSharedLog>(strText);
}
