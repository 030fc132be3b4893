/*
 * Collects log text without locking and moves it in batches into a text that other threads can
 * read. Appending and assigning touch only the pending text, and publishing hands that over under
 * the shared text's lock and empties it.
 */
#include "network/MCServiceLog.h"

CStringA MCSharedLog::Text() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_strText;
}

void MCSharedLog::Replace(const CStringA& text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_strText = text;
}

void MCSharedLog::Append(const char* text)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_strText += text;
}

MCServiceLogText& MCServiceLogText::operator+=(const CStringA& text)
{
    m_strNew += text;
    return *this;
}

MCServiceLogText& MCServiceLogText::operator+=(const char* text)
{
    m_strNew += text;
    return *this;
}

MCServiceLogText& MCServiceLogText::operator=(const CStringA& text)
{
    m_strNew = text;
    m_bReplaced = true;
    return *this;
}

MCServiceLogText& MCServiceLogText::operator=(const char* text)
{
    m_strNew = text;
    m_bReplaced = true;
    return *this;
}

const CStringA& MCServiceLogText::Text() const
{
    Publish();
    // Only this thread writes the shared text: reading it here needs no lock.
    return m_pShared->m_strText;
}

std::shared_ptr<MCSharedLog> MCServiceLogText::Publish() const
{
    // The flag is tested before emptiness, so assigning "" still clears the shared log. Assigning
    // "A" and then appending "B" replaces it with "AB".
    if (m_bReplaced)
        m_pShared->Replace(m_strNew);
    else if (!m_strNew.IsEmpty())
        m_pShared->Append(m_strNew);
    m_strNew.Empty();
    m_bReplaced = false;
    return m_pShared;
}
