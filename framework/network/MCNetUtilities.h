#pragma once

// The base of every association and message builder: byte swaps for the big-endian fields of
// the upper layer, the UID root and a text copy.

#include "core/CStringA.h"

class MCNetUtilities
{
public:
    MCNetUtilities();
    virtual ~MCNetUtilities() = default;

    static void SwapEndianShort(short& value);
    static void SwapEndianShort(unsigned short& value);
    static void SwapEndianInt(int& value);
    static void SwapEndianInt(unsigned int& value);
    static void SwapEndianFloat(float& value);
    static void SwapEndianDouble(double& value);

    // A new UID of at most 64 characters below m_strUIDRoot.
    CStringA UIDGenerator();
    // Copies text with its NUL into buffer, which must hold it all.
    static void WstrToMstr(char* buffer, const char* text);

    CStringA m_strUIDRoot;
};

// Shuts a socket down in both directions and closes it; the result of the close.
int closesocket(int socket);
