// libFuzzer target of the JPEG frame entry: baseline, extended and both lossless syntaxes.
#include "FuzzFrameEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzframes::Codec codec = {
        {"1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.57"},
        "YBR_FULL_422"};
    return fuzzframes::Run(codec, data, size);
}
