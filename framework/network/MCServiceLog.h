#pragma once

// The message log of an association, as the association writes it and as its activity records
// read it. The log is held once, in the text the records share; the association appends to a
// short text of its own, which each refresh moves to the end of the shared one. A refresh (one
// per send, receive and log line) therefore costs the bytes added, not the whole log, and a
// long association does not keep its log twice.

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
    friend class MCServiceLogText;
    mutable std::mutex m_lock;
    CStringA m_strText; // written only by the association's thread, under the lock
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
    // For the helpers that append to a CStringA&; they must only append: this is the text
    // written since the last refresh, not the whole log (Text).
    operator CStringA&() { return m_strNew; }
    // The whole text, for the association's own thread: what is new is handed over first.
    const CStringA& Text() const;

    // Hands what is new since the last call to the shared text and returns it.
    std::shared_ptr<MCSharedLog> Publish() const;

private:
    // What was written since the last refresh: appended, or (replaced) the whole text.
    mutable CStringA m_strNew;
    mutable bool m_bReplaced = false;
    std::shared_ptr<MCSharedLog> m_pShared;
};
