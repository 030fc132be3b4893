// libFuzzer target of the settings file reader: the input is the user defaults file, read
// through every getter for keys of each kind.
#include "UserDefaults.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A new file name each time: the settings layer may cache a file it has read.
    static unsigned long s_nRun = 0;
    const std::string path =
        "/tmp/lumora_fuzz_settings_" + std::to_string(getpid()) + "_" + std::to_string(s_nRun++) + ".json";
    FILE* file = fopen(path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    UserDefaults::SetFilePath(path);
    for (const char* key : {"a", "Client AE Title", "Other Options", "Recent Files", "Network Nodes", ""})
    {
        UserDefaults::HasKey(key);
        UserDefaults::GetInteger(key);
        UserDefaults::GetString(key);
        UserDefaults::GetIntegerArray(key);
        UserDefaults::GetRecordArray(key);
    }
    UserDefaults::SetFilePath("");
    remove(path.c_str());
    return 0;
}
