// libFuzzer target of the JPEG-LS frame entry, lossless and near-lossless.
#include "FuzzFrameEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzframes::Codec codec = {
        {"1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81", "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81"},
        "RGB"};
    return fuzzframes::Run(codec, data, size);
}
