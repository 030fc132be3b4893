// JPEG baseline, extended and lossless pixel data. Placeholder until the codec lands:
// every entry reports failure.
#include "file/CDicomFile.h"

bool CDicomFile::CreateImagesJPEG(uint32_t, uint32_t, int8_t) { return false; }
bool CDicomFile::CreateImagesJPEGLossless(uint32_t, uint32_t, int8_t) { return false; }
void CDicomFile::CreateImageJPEG(uint32_t, uint32_t, uint32_t, int8_t) {}
void CDicomFile::CreateImageJPEGLossless(uint32_t, uint32_t, uint32_t, int8_t) {}
bool CDicomFile::DecompressJPEG() { return false; }
bool CDicomFile::DecompressJPEGFrame(uint32_t, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    nSize = 0;
    return false;
}
CDicomTag7FE0* CDicomFile::CompressJPEG(CDicomFile*, std::vector<MCImage*>&, uint8_t) { return nullptr; }
bool CDicomFile::InsertJPEGFrame(CDicomTag7FE0*, uint32_t, MCImage*, bool, bool) { return false; }
bool CDicomFile::InsertJPEGLosslessFrame(CDicomTag7FE0*, uint32_t, MCImage*, bool, bool) { return false; }
