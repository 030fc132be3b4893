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
    m_strText += text;
    return *this;
}

MCServiceLogText& MCServiceLogText::operator+=(const char* text)
{
    m_strText += text;
    return *this;
}

MCServiceLogText& MCServiceLogText::operator=(const CStringA& text)
{
    m_strText = text;
    m_bReplaced = true;
    return *this;
}

MCServiceLogText& MCServiceLogText::operator=(const char* text)
{
    m_strText = text;
    m_bReplaced = true;
    return *this;
}

std::shared_ptr<MCSharedLog> MCServiceLogText::Publish() const
{
    const size_t length = static_cast<size_t>(m_strText.GetLength());
    if (m_bReplaced || length < m_nPublished)
        m_pShared->Replace(m_strText);
    else if (length > m_nPublished)
        m_pShared->Append(static_cast<const char*>(m_strText) + m_nPublished);
    m_nPublished = length;
    m_bReplaced = false;
    return m_pShared;
}
