#pragma once

#include "core/CStringA.h"

#include <cstdio>
#include <string>

class CDicomHeader;
class CDicomTag;

// The toolkit's library object: at process exit it empties the element clipboard. It
// also holds the header text dump (one line per element, nesting by tabs) behind the
// export of NSDicomString.
class CDicomLib
{
public:
    CDicomLib() = default;
    virtual ~CDicomLib();

    // Writes the byte order mark and one line per element; nothing for a null header or
    // a file that cannot be created.
    static void saveAsText(CDicomHeader* lpHeader, const std::string& strPath);
    static void writeTagInTextFile(CDicomTag* lpTag, const CStringA& strCharacterSet, CDicomHeader* lpHeader, FILE* fp,
                                   int nDepth);
};

extern CDicomLib g_clDicomLib;

// The same line layout for callers holding an open stream; values in their own bytes.
void WriteDicomTag(FILE* fp, CDicomHeader* lpHeader, CDicomTag* lpTag, int nLevel, CStringA strCharacterSet);

// Unpacks 12-bit packed samples into a new malloc block of width x height 16-bit samples.
unsigned short* Convert12To16Bits(const unsigned char* pPacked, unsigned int nWidth, unsigned int nHeight);
