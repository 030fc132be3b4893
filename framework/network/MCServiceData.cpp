#include "network/MCServiceData.h"

#include "network/MCService.h"

namespace
{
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

void MCServiceData::SetServiceData(const MCService* service)
{
    if (!service)
    {
        *this = MCServiceData();
        return;
    }
    m_nServiceID = service->GetServiceID();
    m_strService = service->GetService();
    m_strRole = service->GetRole();
    m_strAETitle = service->GetPeerAETitle();
    m_strConnectionStatus = service->GetConnectionStatus();
    m_strAction = service->GetAction();
    m_strServiceResult = service->GetServiceResult();
    m_pLog = service->PublishLog();
    service->GetDateTime(m_tmDateTime);
    m_nDataReceived = service->GetDataReceived();
    m_nDataSent = service->GetDataSent();
    m_nDuration = service->GetDuration();
    // A terminate that the association's thread has not taken in yet still shows.
    CStringA line;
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
    m_pLog = std::make_shared<MCSharedLog>(strText);
}
