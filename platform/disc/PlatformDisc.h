#pragma once

// CD/DVD images and burning: an ISO 9660 image with Rock Ridge and Joliet names made from the
// contents of a folder (libisofs), written to an image file or burned onto a drive (libburn).
// A drive address is a device ("/dev/sr0") or "stdio:<path>", a file that serves as the drive.
//
// These libraries are GPL-licensed: this service builds into its own small library that only
// the application links. Main thread; a burn blocks its caller and reports its progress.

#include <functional>
#include <string>
#include <vector>

class PlatformDisc
{
public:
    // Called while the image is produced with the share done (0 to 1); answering false cancels.
    using Progress = std::function<bool(double)>;

    // Writes the image of the folder's contents (the folder is the root) to imagePath through a
    // temporary file beside it and a rename; a failure leaves imagePath as it was. The volume
    // name is reduced to ISO 9660's letters (at most 32). False with a reason on failure.
    static bool CreateImage(const std::string& folder, const std::string& imagePath, const std::string& volumeName,
                            std::string& error, const Progress& progress = {});

    // The addresses of the optical drives of this machine ("/dev/sr0", ...).
    static std::vector<std::string> ListDrives();

    // Burns the image of the folder onto the blank medium in the drive. False with a reason when
    // the drive cannot be used, the medium is not blank, the user cancelled or the drive did not
    // write well.
    static bool Burn(const std::string& folder, const std::string& driveAddress, const std::string& volumeName,
                     std::string& error, const Progress& progress = {});

    // The volume name as it goes onto the disc: upper-case letters, digits and '_', at most 32
    // characters, "DICOM" when nothing is left.
    static std::string VolumeId(const std::string& name);
};
