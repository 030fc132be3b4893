#pragma once

// An owned byte buffer (malloc'd, freed with free) that message builders return and receivers
// fill; whoever receives one deletes it.

#include <cstdint>

class MCNetData
{
public:
    MCNetData() = default;
    // Takes ownership of a malloc'd buffer.
    MCNetData(unsigned char* data, uint64_t size) : m_pData(data), m_nDataSize(size) {}
    MCNetData(const MCNetData&) = delete;
    MCNetData& operator=(const MCNetData&) = delete;
    virtual ~MCNetData();

    void SetData(unsigned char* data, uint64_t size);
    unsigned char* GetData() const { return m_pData; }
    uint64_t GetDataSize() const { return m_nDataSize; }
    void Free();
    // Reads a whole file; false when it is missing, unreadable or empty.
    bool ReadFile(const char* path);

    unsigned char* m_pData = nullptr;
    uint64_t m_nDataSize = 0;
};
