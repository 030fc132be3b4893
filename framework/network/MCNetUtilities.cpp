/*
 * Holds small helpers for the network classes: byte swaps that forward to global functions, UID
 * creation below a configurable root, a text copy, and closesocket, the Winsock name on top of
 * POSIX calls.
 */
#include "network/MCNetUtilities.h"

#include "core/Portability.h"
#include "dicom/CDicom.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

MCNetUtilities::MCNetUtilities() : m_strUIDRoot(CDicom::m_strSOPInstanceUIDRoot) {}

// The leading :: here and in the overloads below is essential: without it the member would call
// itself without end.
void MCNetUtilities::SwapEndianShort(short& value)
{
    ::SwapEndianShort(value);
}

void MCNetUtilities::SwapEndianShort(unsigned short& value)
{
    ::SwapEndianShort(value);
}

void MCNetUtilities::SwapEndianInt(int& value)
{
    ::SwapEndianInt(value);
}

void MCNetUtilities::SwapEndianInt(unsigned int& value)
{
    ::SwapEndianInt(value);
}

void MCNetUtilities::SwapEndianFloat(float& value)
{
    ::SwapEndianFloat(value);
}

void MCNetUtilities::SwapEndianDouble(double& value)
{
    ::SwapEndianDouble(value);
}

CStringA MCNetUtilities::UIDGenerator()
{
    char uid[128] = {};
    GenerateDICOMUniqueIdentifier(uid, m_strUIDRoot);
    return uid;
}

// A null text leaves an empty string in buffer, and a null buffer is ignored.
void MCNetUtilities::WstrToMstr(char* buffer, const char* text)
{
    if (!buffer)
        return;
    buffer[0] = '\0';
    if (text)
        std::memcpy(buffer, text, std::strlen(text) + 1);
}

int closesocket(int socket)
{
    // Shutting down first ends the connection for a thread still blocked on the socket, which
    // close alone does not ensure.
    shutdown(socket, SHUT_RDWR);
    return close(socket);
}
