#pragma once

// ZIP archives over libzip: packing the contents of a folder into an archive, and unpacking an
// archive into a folder. No passwords, no nested archives. Main thread or any one thread at a
// time per archive.

#include <cstdint>
#include <functional>
#include <string>

class PlatformZip
{
public:
    // Packs every file and folder below folder (the folder itself is not a level of the
    // archive) with the default compression. The archive is written beside zipPath under a
    // temporary name and renamed over it, so a failure leaves an existing file at zipPath as it
    // was. Symbolic links are left out. False on any failure.
    static bool CreateFromFolder(const std::string& folder, const std::string& zipPath);
    // As above; goOn is asked, with the share of the archive written so far (0 to 1), before
    // each entry and often within one, and a false ends the writing as a failure does: a file
    // at zipPath stays as it was, and nothing is left beside it.
    static bool CreateFromFolder(const std::string& folder, const std::string& zipPath,
                                 const std::function<bool(double)>& goOn);

    // Unpacks the archive into the existing folder, replacing files of the same names. Entries
    // whose names would leave the folder (absolute, "..", empty components) are skipped; each
    // file goes through a temporary file and a rename. False when the archive cannot be read or
    // an entry could not be written; the entries written so far stay.
    static bool ExtractToFolder(const std::string& zipPath, const std::string& folder);
    // As above; goOn is asked before each entry with the entries dealt with and their count,
    // and a false ends the unpacking there (false is answered): the entries written before stay
    // whole, and the one it stopped at is not begun.
    static bool ExtractToFolder(const std::string& zipPath, const std::string& folder,
                                const std::function<bool(uint64_t nDone, uint64_t nCount)>& goOn);

    // The entry name as a path below a folder, or "" when it would leave the folder.
    static std::string SafeEntryPath(const std::string& entryName);
};
