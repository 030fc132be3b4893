/*
 * The candidate files are tried in turn, and the first whose opening line is exactly 32
 * hexadecimal digits, trailing blanks aside, becomes the identifier; an unreadable or malformed
 * file passes the turn to the next.
 */
#include "MachineId.h"

#include <cctype>
#include <fstream>

const std::vector<std::string>& MachineId::DefaultFiles()
{
    static const std::vector<std::string> files = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return files;
}

std::string MachineId::Read(const std::vector<std::string>& files)
{
    for (const std::string& path : files)
    {
        std::ifstream in(path);
        std::string line;
        if (!in || !std::getline(in, line))
            continue;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.pop_back();
        if (line.size() != 32)
            continue;
        std::string uuid;
        bool valid = true;
        for (size_t i = 0; i < line.size() && valid; ++i)
        {
            const unsigned char c = static_cast<unsigned char>(line[i]);
            valid = std::isxdigit(c) != 0;
            // Hyphens go in ahead of digits 8, 12, 16 and 20, which gives groups of 8, 4, 4, 4 and
            // 12.
            if (i == 8 || i == 12 || i == 16 || i == 20)
                uuid += '-';
            uuid += static_cast<char>(std::toupper(c));
        }
        if (valid)
            return uuid;
    }
    return std::string();
}
