#include "PlatformDisc.h"

#include <libburn/libburn.h>
#include <libisofs/libisofs.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
// In C++ libburn declares itself in a namespace; libisofs names the same stream type at global
// scope, so its streams are handed over with a cast.
using namespace burn;
using BurnSource = burn::burn_source;

namespace
{
constexpr int kBlock = 2048;

// A library started once for the process and finished at its end: libburn does not come back
// to life after burn_finish, so a drive scan followed by a burn needs one start for both.
template <int (*Start)(), void (*Stop)(), int (*Severities)(char*, char*, char*)> class Library
{
public:
    static bool Started()
    {
        static Library library;
        return library.m_ok;
    }

private:
    Library() : m_ok(Start() > 0)
    {
        // Failures are kept for the image's maker to read (FailureOfLibraries); nothing is printed.
        if (m_ok)
            Severities(const_cast<char*>("FAILURE"), const_cast<char*>("NEVER"), const_cast<char*>("vistrel: "));
    }
    ~Library()
    {
        if (m_ok)
            Stop();
    }
    bool m_ok;
};
int IsoStart()
{
    return iso_init() >= 0 ? 1 : 0;
}
using IsoLibrary = Library<IsoStart, iso_finish, iso_set_msgs_severities>;
using BurnLibrary = Library<burn_initialize, burn_finish, burn_msgs_set_severities>;

// Both, for making an image.
bool LibrariesStarted(std::string& error)
{
    if (IsoLibrary::Started() && BurnLibrary::Started())
        return true;
    error = "The disc libraries could not be started.";
    return false;
}

// The first failure either library reported since the last call, "" when none; the queues are
// emptied. A library may report a failure and still hand on a stream, padded or cut short (a file
// of the folder that could not be read, say): such an image is not the folder's.
std::string FailureOfLibraries()
{
    std::string first;
    char text[BURN_MSGS_MESSAGE_LEN > ISO_MSGS_MESSAGE_LEN ? BURN_MSGS_MESSAGE_LEN : ISO_MSGS_MESSAGE_LEN];
    char severity[80];
    int code = 0;
    int other = 0;
    while (burn_msgs_obtain(const_cast<char*>("FAILURE"), &code, text, &other, severity) == 1)
        if (first.empty())
            first = text;
    while (iso_obtain_msgs(const_cast<char*>("FAILURE"), &code, &other, text, severity) == 1)
        if (first.empty())
            first = text;
    return first;
}

struct ImageDeleter
{
    void operator()(IsoImage* image) const { iso_image_unref(image); }
};
struct OptsDeleter
{
    void operator()(IsoWriteOpts* opts) const { iso_write_opts_free(opts); }
};
struct SourceDeleter
{
    void operator()(BurnSource* source) const { burn_source_free(source); }
};
using SourcePtr = std::unique_ptr<BurnSource, SourceDeleter>;

// The stream of the folder's image; null with a reason.
SourcePtr MakeSource(const std::string& folder, const std::string& volumeName, off_t& size, std::string& error)
{
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
    {
        error = "The folder does not exist.";
        return nullptr;
    }
    const std::string volume = PlatformDisc::VolumeId(volumeName);
    IsoImage* raw = nullptr;
    if (iso_image_new(volume.c_str(), &raw) < 0)
    {
        error = "The disc image could not be made.";
        return nullptr;
    }
    std::unique_ptr<IsoImage, ImageDeleter> image(raw);
    iso_tree_set_follow_symlinks(raw, 0);
    iso_tree_set_ignore_special(raw, 1);
    // The image library takes only full paths of the folders it reads.
    const std::string full = fs::absolute(folder, ec).lexically_normal().string();
    if (ec || iso_tree_add_dir_rec(raw, iso_image_get_root(raw), full.c_str()) < 0)
    {
        error = "The files of the folder could not be added to the disc image.";
        return nullptr;
    }
    IsoWriteOpts* rawOpts = nullptr;
    if (iso_write_opts_new(&rawOpts, 0) < 0)
    {
        error = "The disc image could not be made.";
        return nullptr;
    }
    std::unique_ptr<IsoWriteOpts, OptsDeleter> opts(rawOpts);
    iso_write_opts_set_iso_level(rawOpts, 2);
    iso_write_opts_set_rockridge(rawOpts, 1);
    iso_write_opts_set_joliet(rawOpts, 1);
    // Joliet names as the files are named (ISO 9660 keeps its ";1").
    iso_write_opts_set_omit_version_numbers(rawOpts, 2);
    iso_write_opts_set_no_force_dots(rawOpts, 2);
    ::burn_source* isoSource = nullptr;
    if (iso_image_create_burn_source(raw, rawOpts, &isoSource) < 0 || isoSource == nullptr)
    {
        error = "The disc image could not be made.";
        return nullptr;
    }
    auto* source = reinterpret_cast<BurnSource*>(isoSource);
    size = source->get_size(source);
    return SourcePtr(source);
}

int ReadSource(BurnSource* source, unsigned char* buffer, int size)
{
    return source->read_xt != nullptr ? source->read_xt(source, buffer, size) : source->read(source, buffer, size);
}
} // namespace

std::string PlatformDisc::VolumeId(const std::string& name)
{
    std::string out;
    for (unsigned char c : name)
    {
        if (out.size() == 32)
            break;
        if (std::isalnum(c) && c < 0x80)
            out += static_cast<char>(std::toupper(c));
        else if (c == '_' || c == ' ' || c == '-' || c == '.')
            out += '_';
    }
    return out.empty() ? "DICOM" : out;
}

bool PlatformDisc::CreateImage(const std::string& folder, const std::string& imagePath, const std::string& volumeName,
                               std::string& error, const Progress& progress)
{
    if (!LibrariesStarted(error))
        return false;
    FailureOfLibraries();
    off_t size = 0;
    SourcePtr source = MakeSource(folder, volumeName, size, error);
    if (!source)
        return false;

    const fs::path target(imagePath);
    std::string temporary = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
    {
        error = "The disc image file could not be created.";
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool ok = true;
    off_t done = 0;
    // One block a read: at the end of the stream a longer read answers 0 and drops its part.
    std::vector<unsigned char> buffer(kBlock);
    for (;;)
    {
        const int n = ReadSource(source.get(), buffer.data(), kBlock);
        if (n < 0)
        {
            error = "The disc image could not be made.";
            ok = false;
            break;
        }
        if (n == 0)
            break;
        for (int written = 0; written < n;)
        {
            const ssize_t w = write(fd, buffer.data() + written, static_cast<size_t>(n - written));
            if (w <= 0)
            {
                error = "The disc image file could not be written.";
                ok = false;
                break;
            }
            written += static_cast<int>(w);
        }
        if (!ok)
            break;
        done += n;
        if (progress && !progress(size > 0 ? static_cast<double>(done) / static_cast<double>(size) : 0.0))
        {
            error = "Cancelled.";
            ok = false;
            break;
        }
    }
    // The image's writer thread ends only when its stream is read to the end or cancelled.
    if (!ok && source->cancel != nullptr)
        source->cancel(source.get());
    source.reset();
    // A stream that ended early, or whose maker failed on the way, is not the folder's image.
    if (ok && size > 0 && done != size)
    {
        error = "The disc image came out short: " + std::to_string(done) + " of " + std::to_string(size) + " bytes.";
        ok = false;
    }
    if (const std::string failure = FailureOfLibraries(); ok && !failure.empty())
    {
        error = "The disc image could not be made: " + failure;
        ok = false;
    }
    if (fsync(fd) != 0 && ok)
    {
        error = "The disc image file could not be written.";
        ok = false;
    }
    close(fd);
    std::error_code ec;
    if (ok)
        fs::rename(temporary, target, ec);
    if (!ok || ec)
    {
        if (ok)
            error = "The disc image file could not be written.";
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

std::vector<std::string> PlatformDisc::ListDrives()
{
    // The kernel's optical drives by name: a libburn scan would leave its drive list behind and
    // spoil the grab of the drive that the burn then asks for.
    std::vector<std::string> drives;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/dev", error))
    {
        const std::string name = entry.path().filename().string();
        if (name.size() > 2 && name.rfind("sr", 0) == 0 && name.find_first_not_of("0123456789", 2) == std::string::npos)
            drives.push_back(entry.path().string());
    }
    std::sort(drives.begin(), drives.end());
    return drives;
}

bool PlatformDisc::Burn(const std::string& folder, const std::string& driveAddress, const std::string& volumeName,
                        std::string& error, const Progress& progress)
{
    if (!LibrariesStarted(error))
        return false;
    if (driveAddress.empty() || driveAddress.size() >= BURN_DRIVE_ADR_LEN)
    {
        error = "No drive was chosen.";
        return false;
    }
    FailureOfLibraries();
    off_t size = 0;
    SourcePtr source = MakeSource(folder, volumeName, size, error);
    if (!source)
        return false;

    burn_drive_info* info = nullptr;
    std::string address = driveAddress;
    if (burn_drive_scan_and_grab(&info, address.data(), 1) <= 0 || info == nullptr)
    {
        error = "The drive " + driveAddress + " could not be used.";
        if (source->cancel != nullptr)
            source->cancel(source.get());
        return false;
    }
    burn_drive* drive = info[0].drive;
    bool ok = true;
    const burn_disc_status status = burn_disc_get_status(drive);
    if (status != BURN_DISC_BLANK)
    {
        error = status == BURN_DISC_EMPTY ? "There is no disc in the drive." : "The disc in the drive is not blank.";
        ok = false;
    }
    burn_disc* disc = ok ? burn_disc_create() : nullptr;
    burn_session* session = ok ? burn_session_create() : nullptr;
    burn_track* track = ok ? burn_track_create() : nullptr;
    SourcePtr fifo;
    burn_write_opts* opts = nullptr;
    if (ok)
    {
        burn_disc_add_session(disc, session, BURN_POS_END);
        burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
        fifo.reset(burn_fifo_source_new(source.get(), kBlock, 2048, 0));
        if (!fifo || burn_track_set_source(track, fifo.get()) != BURN_SOURCE_OK)
        {
            error = "The disc image could not be made.";
            ok = false;
        }
        burn_session_add_track(session, track, BURN_POS_END);
    }
    if (ok)
    {
        opts = burn_write_opts_new(drive);
        burn_write_opts_set_perform_opc(opts, 0);
        burn_write_opts_set_multi(opts, 0);
        burn_write_opts_set_underrun_proof(opts, 1);
        char reasons[BURN_REASONS_LEN] = {};
        if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE)
        {
            error = std::string("The disc cannot be written: ") + reasons;
            ok = false;
        }
    }
    if (ok)
    {
        burn_drive_set_speed(drive, 0, 0);
        burn_disc_write(opts, disc);
        burn_progress state{};
        bool cancelled = false;
        while (burn_drive_get_status(drive, &state) == BURN_DRIVE_SPAWNING)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (burn_drive_get_status(drive, &state) != BURN_DRIVE_IDLE)
        {
            const double share = state.sectors > 0 ? static_cast<double>(state.sector) / state.sectors : 0.0;
            if (!cancelled && progress && !progress(share))
            {
                burn_drive_cancel(drive);
                cancelled = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (cancelled)
        {
            error = "Cancelled.";
            ok = false;
        }
        else if (!burn_drive_wrote_well(drive))
        {
            error = "The drive did not write the disc well.";
            ok = false;
        }
        if (ok)
        {
            // The drive pads a track whose stream ends early, and says it wrote well: the image's
            // maker must have ended without a failure too.
            int fifoSize = 0;
            int fifoFree = 0;
            char* status = nullptr;
            const int state = burn_fifo_inquire_status(fifo.get(), &fifoSize, &fifoFree, &status);
            const std::string failure = FailureOfLibraries();
            if (state == 3 || state == 7 || !failure.empty())
            {
                error = "The disc image could not be made" + (failure.empty() ? std::string(".") : ": " + failure);
                ok = false;
            }
        }
        if (ok && progress)
            progress(1.0);
    }
    else if (source->cancel != nullptr)
        source->cancel(source.get());
    if (opts != nullptr)
        burn_write_opts_free(opts);
    if (track != nullptr)
        burn_track_free(track);
    if (session != nullptr)
        burn_session_free(session);
    if (disc != nullptr)
        burn_disc_free(disc);
    fifo.reset();
    source.reset();
    burn_drive_release(drive, 0);
    burn_drive_info_free(info);
    return ok;
}
