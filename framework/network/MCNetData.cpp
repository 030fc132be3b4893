/*
 * Manages one malloc'd buffer that is replaced, released or filled from a file.
 */
#include "network/MCNetData.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

MCNetData::~MCNetData()
{
    Free();
}

void MCNetData::SetData(unsigned char* data, uint64_t size)
{
    // Setting the same pointer again merely changes the size; freeing it would leave m_pData
    // dangling.
    if (data != m_pData)
        std::free(m_pData);
    m_pData = data;
    m_nDataSize = size;
}

void MCNetData::Free()
{
    std::free(m_pData);
    m_pData = nullptr;
    m_nDataSize = 0;
}

bool MCNetData::ReadFile(const char* path)
{
    struct stat info = {};
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0)
        return false;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    // Up to here a failure leaves the old contents in place; from here on they are gone, even when
    // the read fails.
    Free();
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    m_pData = static_cast<unsigned char*>(std::calloc(size, 1));
    if (!m_pData)
    {
        std::fclose(file);
        return false;
    }
    m_nDataSize = size;
    const size_t read = std::fread(m_pData, 1, size, file);
    std::fclose(file);
    if (read != size)
    {
        Free(); // the file changed under us: no half-read buffer
        return false;
    }
    return true;
}
