/*
 * Each line of the mount table is split into fields, its source device is looked up in the
 * kernel's block folder, and the mounts whose disk carries the removable flag are listed. Ejecting
 * builds that list afresh and matches the folder against it, so a folder where no removable volume
 * is mounted starts no program. Nothing is kept between calls.
 */
#include "EjectableMedia.h"

#include "PlatformLauncher.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{

// The mount table writes blanks, tabs, newlines and backslashes as three octal digits.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i)
    {
        // The first digit stops at 3 so that the value fits one byte: \377 is 255. "\040" gives 0
        // * 64 + 4 * 8 + 0 = 32, a blank. A backslash without three such digits after it is copied
        // as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7')
        {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        }
        else
            out += field[i];
    }
    return out;
}

bool IsRemovable(const std::string& sysBlock, const std::string& deviceName)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // A whole disk has its own folder; a partition sits in the folder of its disk.
    std::string disk;
    if (fs::is_directory(fs::path(sysBlock) / deviceName, ec))
        disk = deviceName;
    else
    {
        // For "sdb1" there is no folder directly under sysBlock, so the disks are searched until
        // "sdb/sdb1" exists, and "sdb" supplies the flag.
        for (const fs::directory_entry& entry : fs::directory_iterator(sysBlock, ec))
        {
            if (fs::exists(entry.path() / deviceName, ec))
            {
                disk = entry.path().filename().string();
                break;
            }
        }
    }
    if (disk.empty())
        return false;
    std::ifstream flag(fs::path(sysBlock) / disk / "removable");
    std::string value;
    // A flag file that is missing or empty fails the read and counts as not removable.
    return flag >> value && value == "1";
}

} // namespace

std::vector<EjectableMedia::Volume> EjectableMedia::List(const std::string& mountInfo, const std::string& sysBlock)
{
    std::vector<Volume> volumes;
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line))
    {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        // The optional fields vary in number, so the "-" is searched for from index 6, the first
        // place it can stand. In "36 35 8:17 / /media/usb rw - vfat /dev/sdb1 rw" it is at 6 and
        // the source at 6 + 2 = 8.
        size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-")
            ++separator;
        // Without a "-" the separator ends at or past the end of the parts, so this test drops the
        // line too.
        if (parts.size() < 5 || separator + 2 >= parts.size())
            continue;
        // Decoding comes after the split, or a blank inside a name would break it into two fields.
        const std::string source = Unescape(parts[separator + 2]);
        if (source.rfind("/dev/", 0) != 0)
            continue;
        const std::string name = std::filesystem::path(source).filename().string();
        if (name.empty() || name == "." || name == "..")
            continue;
        if (IsRemovable(sysBlock, name))
            volumes.push_back({Unescape(parts[4]), source});
    }
    return volumes;
}

bool EjectableMedia::Eject(const std::string& mountPoint, const std::string& mountInfo, const std::string& sysBlock)
{
    for (const Volume& volume : List(mountInfo, sysBlock))
    {
        // The texts must match exactly: a trailing slash on the folder finds nothing.
        if (volume.mountPoint != mountPoint)
            continue;
        // udisksctl unmounts without root rights; eject is the fallback where it is missing.
        const std::string eject = PlatformLauncher::FindProgram({"eject"});
        // When neither program is found, udisksctl is still tried, and the answer of Start is the
        // result.
        if (PlatformLauncher::FindProgram({"udisksctl"}).empty() && !eject.empty())
            return PlatformLauncher::Start(eject, {volume.device});
        return PlatformLauncher::Start("udisksctl", {"unmount", "-b", volume.device});
    }
    return false;
}
