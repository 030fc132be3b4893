#pragma once

// An ordered list that owns its shapes and stores copies of what it is given. A copy that lost
// a line (one without points) is not kept.

#include <vector>

template <typename T> class COwnedList
{
public:
    COwnedList() = default;
    COwnedList(const COwnedList&) = delete;
    COwnedList& operator=(const COwnedList&) = delete;
    ~COwnedList() { Clear(); }

    bool AddCopy(T* source)
    {
        if (source == nullptr)
            return false;
        T* copy = new T(source);
        if (copy->GetLineCount() != source->GetLineCount())
        {
            delete copy;
            return false;
        }
        m_vItems.push_back(copy);
        return true;
    }
    void Delete(long long i)
    {
        if (!InRange(i))
            return;
        delete m_vItems[i];
        m_vItems.erase(m_vItems.begin() + i);
    }
    T* Get(long long i) const { return InRange(i) ? m_vItems[i] : nullptr; }
    unsigned long Count() const { return static_cast<unsigned long>(m_vItems.size()); }
    void Clear()
    {
        for (T* item : m_vItems)
            delete item;
        m_vItems.clear();
    }

private:
    bool InRange(long long i) const { return i >= 0 && static_cast<unsigned long long>(i) < m_vItems.size(); }

    std::vector<T*> m_vItems;
};
