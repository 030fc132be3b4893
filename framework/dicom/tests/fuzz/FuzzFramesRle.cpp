// libFuzzer target of the RLE frame entry.
#include "FuzzFrameEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fuzzframes::Codec codec = {
        {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.5", "1.2.840.10008.1.2.5"}, "RGB"};
    return fuzzframes::Run(codec, data, size);
}
