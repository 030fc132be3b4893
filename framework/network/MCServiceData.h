#pragma once

// A snapshot of one association for the activity and report windows: ids, state strings,
// log, when it started, bytes moved and how long it ran. Owns its copies of the state; the log
// it shares with the association and its other records (MCServiceLog.h) and copies when read.
// Safe to hand to the main thread while the association goes on.

#include "core/CStringA.h"
#include "network/MCServiceLog.h"

#include <cstdint>
#include <ctime>
#include <memory>

class MCService;

class MCServiceData
{
public:
    MCServiceData();
    MCServiceData(const MCServiceData& other) = default;
    explicit MCServiceData(const MCService* service);
    explicit MCServiceData(const MCService& service);
    MCServiceData& operator=(const MCServiceData& other) = default;
    virtual ~MCServiceData() = default;

    // Copies the association's state; a null association gives an empty record stamped now.
    void SetServiceData(const MCService* service);
    // The marks of a terminated association: "Failed", "Disconnected", no action and the
    // interruption line in the log (once).
    void MarkTerminated(const CStringA& strLogLine);

    unsigned int GetServiceID() const { return m_nServiceID; }
    CStringA GetService() const { return m_strService; }
    CStringA GetRole() const { return m_strRole; }
    CStringA GetAETitle() const { return m_strAETitle; }
    CStringA GetConnectionStatus() const { return m_strConnectionStatus; }
    CStringA GetAction() const { return m_strAction; }
    CStringA GetServiceResult() const { return m_strServiceResult; }
    CStringA GetFailureReason() const { return m_strFailureReason; }
    // The result as a person reads it: a failure with its reason ("Failed: Connection refused
    // (nothing listens on that port)"), else the result alone.
    CStringA GetResultText() const { return ResultText(m_strServiceResult, m_strFailureReason); }
    static CStringA ResultText(const CStringA& strResult, const CStringA& strReason);
    CStringA GetLogMessage() const;
    // A log of the record's own, shared with nothing else.
    void SetLogMessage(const CStringA& strText);
    uint64_t GetDataReceived() const { return m_nDataReceived; }
    uint64_t GetDataSent() const { return m_nDataSent; }
    uint64_t GetDuration() const { return m_nDuration; }
    void GetDateTime(struct tm& dateTime) const { dateTime = m_tmDateTime; }

    unsigned int m_nServiceID = 0;
    CStringA m_strService;
    CStringA m_strRole;
    CStringA m_strAETitle;
    CStringA m_strConnectionStatus;
    CStringA m_strAction;
    CStringA m_strServiceResult;
    CStringA m_strFailureReason;
    std::shared_ptr<MCSharedLog> m_pLog = std::make_shared<MCSharedLog>();
    CStringA m_strTerminateLine; // shown behind the log when the log does not hold it yet
    struct tm m_tmDateTime = {};
    uint64_t m_nDataReceived = 0;
    uint64_t m_nDataSent = 0;
    uint64_t m_nDuration = 0;
};
