/*
 * Packs a folder into a zip archive and unpacks one, using libzip. Both directions write to a
 * temporary file beside the target and rename it into place once it is complete, so a failed write
 * leaves an earlier target as it was. CreateFromFolder collects the entries, queues them and lets
 * zip_close do the reading and compressing. ExtractToFolder passes each name through
 * SafeEntryPath, checks the folder with Inside and writes files with WriteEntry.
 */
#include "PlatformZip.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// A new empty file beside target, made with the umask's mode; "" when none can be made.
std::string TemporaryBeside(const fs::path& target)
{
    // For /a/b.zip the pattern is /a/.b.zip.XXXXXX, and mkstemp fills in the X's in place. Staying
    // in the target's folder keeps the later rename on one file system.
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0)
        return {};
    close(fd);
    // mkstemp makes the file 0600; the final file gets the mode the umask gives.
    const mode_t mask = umask(0);
    // The umask can only be read by setting it, so the old value goes back at once. With 022 the
    // file gets mode 0644.
    umask(mask);
    chmod(pattern.c_str(), 0666 & ~mask);
    return pattern;
}

// True when path is the folder itself or lies below it, after links are resolved; parts that do
// not exist yet are accepted. Whole components are compared, so /a/bc is not inside /a/b. A path
// that cannot be resolved gives false.
bool Inside(const fs::path& folder, const fs::path& path)
{
    std::error_code error;
    const fs::path root = fs::weakly_canonical(folder, error);
    if (error)
        return false;
    const fs::path full = fs::weakly_canonical(path, error);
    if (error)
        return false;
    auto r = root.begin();
    auto p = full.begin();
    for (; r != root.end(); ++r, ++p)
        if (p == full.end() || *r != *p)
            return false;
    return true;
}

bool WriteEntry(zip_t* archive, zip_uint64_t index, const fs::path& target)
{
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (entry == nullptr)
        return false;
    const std::string temporary = TemporaryBeside(target);
    bool ok = !temporary.empty();
    FILE* out = ok ? std::fopen(temporary.c_str(), "wb") : nullptr;
    ok = out != nullptr;
    std::vector<char> buffer(64 * 1024);
    while (ok)
    {
        // Answers the bytes read, 0 at the end and a negative value on error. An entry of 150,000
        // bytes needs at least three reads of up to 65,536.
        const zip_int64_t n = zip_fread(entry, buffer.data(), buffer.size());
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else if (std::fwrite(buffer.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n))
            ok = false;
    }
    zip_fclose(entry);
    // fclose writes out the last buffered bytes, so a full disk may show only here.
    if (out != nullptr && std::fclose(out) != 0)
        ok = false;
    std::error_code error;
    if (ok)
        fs::rename(temporary, target, error);
    if (!ok || error)
    {
        if (!temporary.empty())
            fs::remove(temporary, error);
        return false;
    }
    return true;
}
} // namespace

namespace
{
// What the archive's writing tells its caller: the share written so far, asked whether to go on.
struct Writing
{
    const std::function<bool(double)>* goOn = nullptr;
    // From 0 to 1; stored by the progress callback and read by the cancel callback.
    double fraction = 0.0;
};
} // namespace

bool PlatformZip::CreateFromFolder(const std::string& folder, const std::string& zipPath)
{
    return CreateFromFolder(folder, zipPath, {});
}

bool PlatformZip::CreateFromFolder(const std::string& folder, const std::string& zipPath,
                                   const std::function<bool(double)>& goOn)
{
    std::error_code error;
    if (folder.empty() || zipPath.empty() || !fs::is_directory(folder, error))
        return false;
    const fs::path root(folder);
    // Folders and regular files; links are left out, and the iterator does not descend into linked
    // folders.
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        if (!it->is_symlink(error) && (it->is_directory(error) || it->is_regular_file(error)))
            entries.push_back(it->path());
    if (error)
        return false;
    // Directory order is unspecified. Sorting makes the entry order repeatable and puts a folder
    // ahead of its contents.
    std::sort(entries.begin(), entries.end());

    // Made absolute so that even a bare name such as out.zip has a parent folder for the temporary
    // file.
    const fs::path target = fs::absolute(zipPath, error);
    if (error || Inside(root, target))
        return false; // an archive inside the folder would pack itself
    const std::string temporary = TemporaryBeside(target);
    if (temporary.empty())
        return false;
    int code = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    bool ok = archive != nullptr;
    // Declared outside the block below because the callbacks use its address until zip_close has
    // run.
    Writing writing{&goOn};
    if (ok && goOn)
    {
        // libzip asks before each entry and each block it compresses; a "no" fails the close.
        zip_register_progress_callback_with_state(
            archive, 0.001,
            [](zip_t*, double fraction, void* state) { static_cast<Writing*>(state)->fraction = fraction; }, nullptr,
            &writing);
        zip_register_cancel_callback_with_state(
            archive,
            [](zip_t*, void* state)
            {
                const Writing& w = *static_cast<Writing*>(state);
                return (*w.goOn)(w.fraction) ? 0 : 1;
            },
            nullptr, &writing);
    }
    for (const fs::path& path : entries)
    {
        if (!ok)
            break;
        // Below the root /data/set, the file /data/set/a/x.txt is stored as a/x.txt.
        const std::string name = fs::relative(path, root, error).generic_string();
        if (error || name.empty())
        {
            ok = false;
            break;
        }
        if (fs::is_directory(path, error))
        {
            // Folders get entries of their own, so empty ones survive the round trip.
            ok = zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
            continue;
        }
        // Offset 0 and length 0 mean the whole file. It is read during zip_close, so it must still
        // exist then.
        zip_source_t* source = zip_source_file(archive, path.c_str(), 0, 0);
        if (source == nullptr)
            ok = false;
        else if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0)
        {
            // A successful zip_file_add takes over the source; after a failure it is still ours to
            // free.
            zip_source_free(source);
            ok = false;
        }
    }
    if (archive != nullptr)
    {
        if (ok && entries.empty())
            ok = false; // libzip writes no file for an empty archive
        if (ok)
            ok = zip_close(archive) == 0;
        // A failed zip_close leaves the archive allocated, while a successful one has already
        // freed it.
        if (!ok)
            zip_discard(archive);
    }
    if (ok)
        fs::rename(temporary, target, error);
    if (!ok || error)
    {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// Answers the name as a relative path without its trailing slash, or an empty string to refuse it.
// "a/b/" gives "a/b"; "/x", "../x", "a//b" and names with a backslash or control character are
// refused.
std::string PlatformZip::SafeEntryPath(const std::string& entryName)
{
    if (entryName.empty() || entryName.front() == '/' || entryName.find('\\') != std::string::npos ||
        entryName.find('\0') != std::string::npos)
        return {};
    std::string out;
    size_t start = 0;
    // The <= also visits the empty part after a trailing slash: for "a/" start goes 0, 2, 3.
    while (start <= entryName.size())
    {
        size_t end = entryName.find('/', start);
        if (end == std::string::npos)
            end = entryName.size();
        const std::string part = entryName.substr(start, end - start);
        if (part == "." || part == "..")
            return {};
        if (part.empty() && end != entryName.size())
            return {}; // "a//b"
        // Unsigned, so UTF-8 bytes from 0x80 up do not turn negative and count as control
        // characters.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F)
                return {};
        if (!part.empty())
            out += (out.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return out;
}

bool PlatformZip::ExtractToFolder(const std::string& zipPath, const std::string& folder)
{
    return ExtractToFolder(zipPath, folder, {});
}

// A failed entry does not stop the others; they are still unpacked and the answer is false at the
// end. Only a "no" from goOn breaks off, and files already written stay. Entries with a refused
// name are passed over without changing the answer.
bool PlatformZip::ExtractToFolder(const std::string& zipPath, const std::string& folder,
                                  const std::function<bool(uint64_t nDone, uint64_t nCount)>& goOn)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return false;
    int code = 0;
    zip_t* archive = zip_open(zipPath.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr)
        return false;
    const fs::path root(folder);
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
    {
        // Asked before each entry with the number already handled: 0, 1 and 2 for an archive of
        // three.
        if (goOn && !goOn(static_cast<uint64_t>(i), static_cast<uint64_t>(count)))
        {
            ok = false;
            break;
        }
        const char* raw = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        const std::string name = raw != nullptr ? raw : "";
        const std::string relative = SafeEntryPath(name);
        if (relative.empty())
            continue;
        const fs::path target = root / relative;
        // back() is valid because SafeEntryPath has already refused an empty name.
        const bool isFolder = name.back() == '/';
        fs::create_directories(isFolder ? target : target.parent_path(), error);
        // A folder of the tree that is a link must not carry a file out of it.
        if (error || !Inside(root, isFolder ? target : target.parent_path()))
        {
            ok = false;
            continue;
        }
        if (!isFolder && (fs::is_symlink(target, error) || !WriteEntry(archive, static_cast<zip_uint64_t>(i), target)))
            ok = false;
    }
    // The archive was opened read-only, so discarding it just frees it.
    zip_discard(archive);
    return ok;
}
