// libFuzzer target of the external dictionary reader: the input is the dictionary text file,
// loaded over the built-in table and then looked up.
#include "dicom/CDicomDictionary.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = "/tmp/lumora_fuzz_dictionary_" + std::to_string(getpid()) + ".txt";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    CDicomDictionary dictionary;
    dictionary.InitializeDictionary(path.c_str());
    CDicomDictionary::CDictionaryData record;
    for (uint32_t tag : {0x00100010u, 0x00090010u, 0x7FE00010u, 0xFFFFFFFFu, 0x00000000u, 0x00291010u})
    {
        const unsigned short g = static_cast<unsigned short>(tag >> 16), e = static_cast<unsigned short>(tag);
        dictionary.GetVR(g, e);
        dictionary.GetDescription(g, e);
        dictionary.GetRecord(g, e, record);
    }
    dictionary.SetRecord(0x0029, 0x1010, CStringA("LO"), CStringA("Fuzz"));
    remove(path.c_str());
    return 0;
}
