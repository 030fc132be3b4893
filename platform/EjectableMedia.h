#pragma once

// Mounted removable volumes (USB sticks, card readers, optical discs), found from the mount
// table (/proc/self/mountinfo) and the kernel's removable flags (/sys/block/<disk>/removable),
// and their ejection through udisksctl or eject, started with an argument list, never a shell.

#include <string>
#include <vector>

class EjectableMedia
{
public:
    struct Volume
    {
        std::string mountPoint; // as mounted, escapes of the mount table decoded
        std::string device;     // "/dev/sdb1"
    };

    // The mounted volumes whose block device (or the disk it is a partition of) is removable.
    // The roots can be redirected for tests.
    static std::vector<Volume> List(const std::string& mountInfo = "/proc/self/mountinfo",
                                    const std::string& sysBlock = "/sys/block");
    // Unmounts the removable volume mounted at the folder: "udisksctl unmount -b <device>", or
    // "eject <device>" when udisksctl is not installed. False when no removable volume is
    // mounted there or no tool starts.
    static bool Eject(const std::string& mountPoint, const std::string& mountInfo = "/proc/self/mountinfo",
                      const std::string& sysBlock = "/sys/block");
};
