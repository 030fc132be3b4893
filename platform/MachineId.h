#pragma once

// The machine's identifier, read from the system's machine-id file; no process is started.

#include <string>
#include <vector>

class MachineId
{
public:
    // The files tried in order: /etc/machine-id, then /var/lib/dbus/machine-id.
    static const std::vector<std::string>& DefaultFiles();
    // The first file's 32 hexadecimal digits as an upper-case UUID text
    // (XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX); "" when no file holds an identifier.
    static std::string Read(const std::vector<std::string>& files = DefaultFiles());
};
