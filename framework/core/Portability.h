#pragma once

// Windows-style system calls over POSIX, and small helpers for paths, DICOM dates and
// times, byte order, point rotation, code pages and whole files.

#include "core/CChar.h"
#include "core/CPoint.h"
#include "core/CStringA.h"

#include <cstdint>
#include <pthread.h>
#include <string>

// A mutex handle: a heap block holding one plain (non-recursive) POSIX mutex.
typedef void* HANDLE;

int stricmp(const char* a, const char* b);
int _tmkdir(const char* path);
void PeekMessage();
// Milliseconds since boot, in whole seconds.
unsigned long long GetTickCount();
unsigned long long GetTickCount64();
void Sleep(unsigned int ms);

// The first two arguments are ignored; callers pass null, false and null.
HANDLE CreateMutex(void* security, int initialOwner, const pthread_mutexattr_t* attr);
// Waits as long as needed; the time-out is ignored. A null handle returns 0 at once.
int WaitForSingleObject(HANDLE handle, int timeout);
int ReleaseMutex(HANDLE handle);
void CloseHandle(HANDLE handle);

// Copy the text into a process-wide buffer (4095 bytes at most, longer texts are cut) and
// return it; valid until the next call, main thread only.
char* WstrToANSI(const char* text);
char* WstrToMstr(const char* text);

CChar CStringToUTF8(const CStringA& text);
CChar CStringToANSI(const CStringA& text);
CStringA CharToCStringSimple(const char* text, const CStringA& codePage);
CStringA CharToCString(const char* text, CStringA codePage);
// The Windows code page of a DICOM Specific Character Set value.
unsigned int CStringCodePageToUINTCodePage(const CStringA& characterSet);

bool IsNumeric(const char* text);
void RemoveDots(char* text);

CStringA GetCurrentDirectory();
CStringA GetPathFromFullName(CStringA path);
CStringA GetFilenameFromFullName(CStringA path);
void AnalizePath(CStringA path, CStringA& level1, CStringA& level2, CStringA& level3, CStringA& level4);

void SwapEndianShort(short& value);
void SwapEndianShort(unsigned short& value);
void SwapEndianInt(int& value);
void SwapEndianInt(unsigned int& value);
void SwapEndianFloat(float& value);
void SwapEndianDouble(double& value);

// Rotate mirrors the vertical component (for distance marks); RotateTextPoint is a plain rotation.
void Rotate(CPoint& p, const CPoint& centre, double angle);
void RotateTextPoint(CPoint& p, const CPoint& centre, double angle);

CStringA FormatDate(CStringA date);
CStringA DateAddDelimiters(CStringA date);
CStringA FormatTime(CStringA time, bool withFraction);
CStringA FormatDateTime(CStringA& dateTime);
int GetDateComponents(CStringA date, int& year, int& month, int& day);

// atof in the C locale: DICOM decimal strings use a point whatever the user's locale says.
double AtofC(const char* text);

// On success the block holds size bytes and a NUL behind them; once allocated it belongs to
// the caller (free) whatever the result.
bool ReadBinaryFile(const char* path, unsigned char*& data, unsigned long& size);
bool ReadBinaryObject(const char* path, unsigned char* buffer, unsigned long capacity);
// Writes a temporary file beside the target and renames it over the target, so a failed
// write never loses the old file. A new file gets the umask's mode, a replaced one keeps its own.
bool WriteBinaryFile(CStringA path, const void* data, unsigned long size);
bool IsFolderWritable(const CStringA& folder);

// One path component made from an outside value (a UID, a name): separators and control
// characters become '_', leading dots go, at most 255 bytes of whole UTF-8 characters, never
// empty. The result can never name a parent folder or leave the folder it is put in.
std::string SafeFileName(const std::string& text);

// Makes the pages of a fresh block present and writable in one call, instead of one page fault
// a page as the block is first written; the contents are not touched. Older kernels refuse,
// which is harmless. A block whose pages are all present already (memory the allocator had
// freed and gives again) is left alone: populating it would only walk its pages once more.
void PrefaultWrite(void* p, uint64_t nSize);
