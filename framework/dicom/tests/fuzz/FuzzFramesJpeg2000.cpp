// libFuzzer target of the JPEG 2000 frame entry, lossless and lossy.
#include "FuzzFrameEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzframes::Codec codec = {
        {"1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91", "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91"},
        "RGB"};
    return fuzzframes::Run(codec, data, size);
}
