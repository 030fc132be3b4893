/*
 * Keeps copies of Cobb angles in a list that owns them: entries are copied in, handed out by
 * position as borrowed pointers and deleted on removal.
 */
#include "series/CCobbAngles.h"

CCobbAngles::~CCobbAngles()
{
    DeleteAllCobbAngles();
}

bool CCobbAngles::AddCobbAngle(CCobbAngle* angle)
{
    if (angle == nullptr)
        return false;
    CCobbAngle* copy = new CCobbAngle(angle);
    // A copy that lost a line (no points) is not kept.
    if (copy->GetLineCount() != angle->GetLineCount())
    {
        delete copy;
        return false;
    }
    m_vCobbAngles.push_back(copy);
    return true;
}

void CCobbAngles::DeleteCobbAngle(long long i)
{
    // The sign is tested first, as the cast would turn -1 into a huge index. Entries after i move
    // down by one.
    if (i < 0 || static_cast<unsigned long long>(i) >= m_vCobbAngles.size())
        return;
    delete m_vCobbAngles[i];
    m_vCobbAngles.erase(m_vCobbAngles.begin() + i);
}

CCobbAngle* CCobbAngles::GetCobbAngle(long long i) const
{
    if (i < 0 || static_cast<unsigned long long>(i) >= m_vCobbAngles.size())
        return nullptr;
    return m_vCobbAngles[i];
}

void CCobbAngles::DeleteAllCobbAngles()
{
    for (CCobbAngle* angle : m_vCobbAngles)
        delete angle;
    m_vCobbAngles.clear();
}
