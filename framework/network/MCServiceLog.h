#pragma once

// The message log of an association, as the association writes it and as its activity records
// read it. The association appends to its own text; at each refresh only what was added since
// the last one is handed to a shared copy, which every record of the association holds and
// copies out only when it is read. A refresh (one per send, receive and log line) therefore
// costs the bytes added, not the whole log, however long the association runs.

#include "core/CStringA.h"

#include <cstddef>
#include <memory>
#include <mutex>

// The text the records share; its own lock guards it.
class MCSharedLog
{
public:
    MCSharedLog() = default;
    explicit MCSharedLog(const CStringA& text) : m_strText(text) {}
    MCSharedLog(const MCSharedLog&) = delete;
    MCSharedLog& operator=(const MCSharedLog&) = delete;

    CStringA Text() const;
    void Replace(const CStringA& text);
    void Append(const char* text);

private:
    mutable std::mutex m_lock;
    CStringA m_strText;
};

// The association's own log text: read and written by the association's thread only.
class MCServiceLogText
{
public:
    MCServiceLogText() : m_pShared(std::make_shared<MCSharedLog>()) {}
    MCServiceLogText(const MCServiceLogText&) = delete;
    MCServiceLogText& operator=(const MCServiceLogText&) = delete;

    MCServiceLogText& operator+=(const CStringA& text);
    MCServiceLogText& operator+=(const char* text);
    MCServiceLogText& operator=(const CStringA& text);
    MCServiceLogText& operator=(const char* text);
    // For the helpers that append to a CStringA&; they must only append.
    operator CStringA&() { return m_strText; }
    operator const CStringA&() const { return m_strText; }

    // Hands what is new since the last call to the shared copy and returns that copy.
    std::shared_ptr<MCSharedLog> Publish() const;

private:
    CStringA m_strText;
    mutable size_t m_nPublished = 0;
    mutable bool m_bReplaced = false;
    std::shared_ptr<MCSharedLog> m_pShared;
};
