// libFuzzer target of the data set reader: every reading mode on the input, then a
// serialisation of what was read and a second read of those bytes.
#include "dicom/CDicomHeader.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Copied because fmemopen takes a non-const buffer, while the fuzzer's input must stay
    // unmodified.
    std::vector<unsigned char> bytes(data, data + size);
    {
        CDicomHeader h;
        if (h.ReadFile(bytes.data(), static_cast<unsigned long>(bytes.size())))
        {
            unsigned char* out = nullptr;
            unsigned long n = 0;
            if (h.SerializeFile(out, n))
            {
                h.CalculateFileSize();
                CDicomHeader again;
                again.ReadFile(out, static_cast<unsigned long>(h.CalculateFileSize()));
            }
            // Freed outside the success branch: out starts as null, and free accepts null when
            // nothing was allocated.
            free(out);
            // Implicit little endian, then explicit big endian; this output is freed without a
            // second read.
            for (const char* syntax : {"1.2.840.10008.1.2", "1.2.840.10008.1.2.2"})
            {
                h.SetTransferSyntax(CStringA(syntax));
                unsigned char* other = nullptr;
                unsigned long m = 0;
                h.SerializeFile(other, m);
                free(other);
            }
        }
    }
    // Gives each stream mode a new header and a new stream at offset 0, so no mode sees what
    // another left behind.
    auto withFile = [&](auto read)
    {
        // An empty input has no bytes to open as a stream, so only the memory read above runs for
        // it.
        if (size == 0)
            return;
        FILE* fp = fmemopen(bytes.data(), bytes.size(), "rb");
        if (fp == nullptr)
            return;
        CDicomHeader h;
        read(h, fp);
        fclose(fp);
    };
    withFile([](CDicomHeader& h, FILE* fp) { h.ReadHeader(fp, true); });
    withFile([](CDicomHeader& h, FILE* fp) { h.ReadFile(fp, false); });
    withFile([](CDicomHeader& h, FILE* fp) { h.PreviewFile(fp, true); });
    withFile([](CDicomHeader& h, FILE* fp) { h.ReadFileChecker(fp); });
    withFile([](CDicomHeader& h, FILE* fp) { h.IsDicomImage(fp); });
    withFile([](CDicomHeader& h, FILE* fp) { h.ReadTemplate(fp); });
    return 0;
}
