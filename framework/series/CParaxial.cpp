/*
 * Manages the owned lines and the index of the current one. Both ways of adding a line end in
 * Append, which makes the new line current, and deletions pull the index back when it would point
 * past the end. Parent indices are only compared and shifted here; CPanoramic decides when that is
 * needed.
 */
#include "series/CParaxial.h"

CParaxial::~CParaxial()
{
    DeleteAllLines();
}

void CParaxial::DeleteAllLines()
{
    for (CLine* line : m_vpLines)
        delete line;
    m_vpLines.clear();
    m_nCurrentLine = -1;
}

// Takes ownership in either case: a line that is not kept is deleted at once, and list and current
// index stay unchanged.
bool CParaxial::Append(CLine* line, bool keep)
{
    if (!keep)
    {
        delete line;
        return false;
    }
    m_vpLines.push_back(line);
    m_nCurrentLine = static_cast<long long>(m_vpLines.size()) - 1;
    return true;
}

bool CParaxial::AddLine(_POINT start, _POINT end, double scaleX, double scaleY)
{
    CLine* line = new CLine(start, end, scaleX, scaleY);
    // A line with an unset end has no points and is refused.
    return Append(line, line->GetPointCount() > 0);
}

bool CParaxial::AddLine(CLine* line)
{
    if (line == nullptr)
        return false;
    CLine* copy = new CLine(line);
    return Append(copy, copy->GetPointCount() == line->GetPointCount());
}

CLine* CParaxial::GetLine(long long index) const
{
    return InRange(index) ? m_vpLines[static_cast<size_t>(index)] : nullptr;
}

CLine* CParaxial::ModifyLine(unsigned long index, _POINT start, _POINT end)
{
    if (index >= m_vpLines.size())
        return nullptr;
    m_vpLines[index]->ModifyPoints(start, end);
    return m_vpLines[index];
}

unsigned long CParaxial::DeleteLine(long long index)
{
    if (InRange(index))
    {
        delete m_vpLines[static_cast<size_t>(index)];
        m_vpLines.erase(m_vpLines.begin() + index);
        // Removing the only line takes the index from 0 to -1, the value for none.
        if (m_nCurrentLine >= static_cast<long long>(m_vpLines.size()))
            --m_nCurrentLine;
    }
    return GetLineCount();
}

// Deletes only the first line that has a sample exactly at the point. It returns at once because q
// and the loop bounds refer to the deleted line.
void CParaxial::DeleteLine(_POINT point)
{
    for (size_t i = 0; i < m_vpLines.size(); ++i)
        for (unsigned k = 0; k < m_vpLines[i]->GetPointCount(); ++k)
        {
            const _POINT& q = m_vpLines[i]->GetPoints()[k];
            if (q.x == point.x && q.y == point.y)
            {
                DeleteLine(static_cast<long long>(i));
                return;
            }
        }
}

void CParaxial::DeleteLinesFromParent(unsigned long parent)
{
    // The remaining lines keep their order.
    std::vector<CLine*> kept;
    for (CLine* line : m_vpLines)
        if (line->GetParentLine() == static_cast<long long>(parent))
            delete line;
        else
            kept.push_back(line);
    m_vpLines.swap(kept);
    // The current index never points past the list.
    if (m_nCurrentLine >= static_cast<long long>(m_vpLines.size()))
        m_nCurrentLine = static_cast<long long>(m_vpLines.size()) - 1;
}

// When a segment is removed, its own lines must be deleted first: with delta -1, lines of parent +
// 1 would otherwise join those of parent.
void CParaxial::ShiftParentsAbove(long long parent, int delta)
{
    for (CLine* line : m_vpLines)
        if (line->GetParentLine() > parent)
            line->SetParentLine(line->GetParentLine() + delta);
}

bool CParaxial::HasLinesOfParent(long long parent) const
{
    for (CLine* line : m_vpLines)
        if (line->GetParentLine() == parent)
            return true;
    return false;
}

void CParaxial::SetCurrentLine(long long index)
{
    if (InRange(index))
        m_nCurrentLine = index;
}

long long CParaxial::First()
{
    if (!m_vpLines.empty())
        m_nCurrentLine = 0;
    return m_nCurrentLine;
}

long long CParaxial::Previous()
{
    // Stops at the first line instead of falling to -1.
    if (m_nCurrentLine > 0 && m_nCurrentLine <= static_cast<long long>(m_vpLines.size()))
        --m_nCurrentLine;
    return m_nCurrentLine;
}

long long CParaxial::Next()
{
    if (m_nCurrentLine >= -1 && m_nCurrentLine + 1 < static_cast<long long>(m_vpLines.size()))
        ++m_nCurrentLine;
    return m_nCurrentLine;
}

long long CParaxial::Last()
{
    // On an empty list the index stays as it is.
    if (!m_vpLines.empty())
        m_nCurrentLine = static_cast<long long>(m_vpLines.size()) - 1;
    return m_nCurrentLine;
}
