// JPEG-LS pixel data. Placeholder until the codec lands: every entry reports failure.
#include "file/CDicomFile.h"

bool CDicomFile::CreateImagesJPEG_LS_Lossless(uint32_t, uint32_t, int8_t) { return false; }
bool CDicomFile::CreateImagesJPEG_LS_Lossy(uint32_t, uint32_t, int8_t) { return false; }
void CDicomFile::CreateImageJPEG_LS_Lossless(uint32_t, uint32_t, uint32_t, int8_t) {}
void CDicomFile::CreateImageJPEG_LS_Lossy(uint32_t, uint32_t, uint32_t, int8_t) {}
bool CDicomFile::DecompressJPEG_LS() { return false; }
bool CDicomFile::DecompressJPEG_LSFrame(uint32_t, unsigned char*& pBuffer, uint32_t& nSize)
{
    pBuffer = nullptr;
    nSize = 0;
    return false;
}
CDicomTag7FE0* CDicomFile::CompressJPEG_LS(CDicomFile*, std::vector<MCImage*>&, uint8_t) { return nullptr; }
bool CDicomFile::InsertJPEG_LS_LosslessFrame(CDicomTag7FE0*, uint32_t, MCImage*, bool, bool) { return false; }
bool CDicomFile::InsertJPEG_LSFrame(CDicomTag7FE0*, uint32_t, MCImage*, bool, bool) { return false; }
