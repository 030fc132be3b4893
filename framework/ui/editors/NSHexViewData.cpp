/*
 * Keeps editable content as an ordered list of pieces, each naming a range of the original or of
 * m_vAdded, and turns content positions into source bytes on demand. Edits cut the list at the
 * affected positions with splitAt, then replace, insert or drop whole pieces. Reads find the first
 * piece by binary search and walk on from there, and writeTo streams the content through the same
 * read. A change to the pieces must be followed by recount, because lookups trust m_vStarts and
 * m_nSize. No piece has length zero, so the starts rise strictly.
 */
#include "ui/editors/NSHexViewData.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

NSHexViewData::~NSHexViewData()
{
    closeFile();
}

void NSHexViewData::closeFile()
{
    if (m_nFile >= 0)
        ::close(m_nFile);
    m_nFile = -1;
    m_nFileSize = 0;
    // UINT64_MAX is not a multiple of kBlockSize, so it matches no block start; without this
    // reset, a file opened next could be served the previous file's cached block.
    m_nBlockStart = UINT64_MAX;
    m_vBlock.clear();
}

void NSHexViewData::clear()
{
    closeFile();
    m_vOriginal.clear();
    m_vAdded.clear();
    m_vPieces.clear();
    recount();
}

void NSHexViewData::setOriginal(std::vector<uint8_t> bytes)
{
    // This also closes an open file, which matters because originalSize and readOriginal choose
    // the memory block only while m_nFile is negative.
    clear();
    if (bytes.size() > kMaximumSize)
        bytes.resize(kMaximumSize);
    m_vOriginal = std::move(bytes);
    revert();
}

bool NSHexViewData::openFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaximumSize)
    {
        ::close(fd);
        return false;
    }
    // Runs only after the new descriptor has passed the checks, so a failed open leaves the
    // present content untouched.
    clear();
    m_nFile = fd;
    m_nFileSize = static_cast<uint64_t>(info.st_size);
    revert();
    return true;
}

void NSHexViewData::setContent(const std::vector<uint8_t>& bytes)
{
    m_vAdded.clear();
    m_vPieces.clear();
    const uint64_t size = std::min<uint64_t>(bytes.size(), kMaximumSize);
    if (size > 0)
    {
        m_vAdded.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        m_vPieces.push_back({Source::Added, 0, size});
    }
    recount();
}

uint64_t NSHexViewData::originalSize() const
{
    return m_nFile >= 0 ? m_nFileSize : m_vOriginal.size();
}

void NSHexViewData::revert()
{
    m_vAdded.clear();
    m_vPieces.clear();
    if (originalSize() > 0)
        m_vPieces.push_back({Source::Original, 0, originalSize()});
    recount();
}

void NSHexViewData::recount()
{
    // Rebuilds the starts as running sums: piece lengths 20, 1 and 29 give starts 0, 20 and 21 and
    // a size of 50.
    m_vStarts.resize(m_vPieces.size());
    uint64_t position = 0;
    for (size_t i = 0; i < m_vPieces.size(); ++i)
    {
        m_vStarts[i] = position;
        position += m_vPieces[i].length;
    }
    m_nSize = position;
}

// Takes the last piece whose start is not above position. With starts 0, 20 and 21, position 20
// makes upper_bound point at index 2, so the answer is index 1 with within 0. Needs position <
// m_nSize; on an empty list the subtraction would wrap.
size_t NSHexViewData::findPiece(uint64_t position, uint64_t& within) const
{
    const auto after = std::upper_bound(m_vStarts.begin(), m_vStarts.end(), position);
    const size_t index = static_cast<size_t>(after - m_vStarts.begin()) - 1;
    within = position - m_vStarts[index];
    return index;
}

uint64_t NSHexViewData::readOriginal(uint64_t offset, uint64_t count, uint8_t* target) const
{
    if (m_nFile < 0)
    {
        if (offset >= m_vOriginal.size())
            return 0;
        count = std::min<uint64_t>(count, m_vOriginal.size() - offset);
        std::memcpy(target, m_vOriginal.data() + offset, count);
        return count;
    }
    uint64_t done = 0;
    while (done < count)
    {
        const uint64_t at = offset + done;
        // Rounds down to the block boundary: offset 70000 lies in the block starting at 65536, at
        // inBlock 4464. A request crossing a boundary takes another turn of the loop.
        const uint64_t blockStart = at - at % kBlockSize;
        if (blockStart != m_nBlockStart)
        {
            m_vBlock.resize(kBlockSize);
            const ssize_t got = ::pread(m_nFile, m_vBlock.data(), kBlockSize, static_cast<off_t>(blockStart));
            if (got <= 0)
            {
                // The buffer no longer holds the block it was labelled with, so the label must go
                // too, or a later read would take its bytes as valid.
                m_nBlockStart = UINT64_MAX;
                break;
            }
            m_vBlock.resize(static_cast<size_t>(got));
            m_nBlockStart = blockStart;
        }
        const uint64_t inBlock = at - blockStart;
        if (inBlock >= m_vBlock.size())
            break; // the file became shorter than when it was opened
        const uint64_t take = std::min<uint64_t>(count - done, m_vBlock.size() - inBlock);
        std::memcpy(target + done, m_vBlock.data() + inBlock, take);
        done += take;
    }
    return done;
}

uint64_t NSHexViewData::read(uint64_t position, uint64_t count, uint8_t* target) const
{
    if (position >= m_nSize || count == 0)
        return 0;
    count = std::min(count, m_nSize - position);
    uint64_t within = 0;
    size_t index = findPiece(position, within);
    uint64_t done = 0;
    while (done < count && index < m_vPieces.size())
    {
        const Piece& piece = m_vPieces[index];
        const uint64_t take = std::min(count - done, piece.length - within);
        uint64_t got = take;
        if (piece.source == Source::Added)
            std::memcpy(target + done, m_vAdded.data() + piece.offset + within, take);
        else
            got = readOriginal(piece.offset + within, take, target + done);
        done += got;
        // A short read ends the copy here; going on to the next piece would leave a gap in target
        // that the returned count could not express.
        if (got < take)
            break;
        within = 0;
        ++index;
    }
    return done;
}

std::vector<uint8_t> NSHexViewData::read(uint64_t position, uint64_t count) const
{
    std::vector<uint8_t> result;
    if (position >= m_nSize)
        return result;
    result.resize(std::min(count, m_nSize - position));
    // Shrinks the result to what was really copied, so a failing file gives a shorter vector
    // instead of trailing zeros.
    result.resize(read(position, result.size(), result.data()));
    return result;
}

// Cutting a piece with offset 100 and length 50 at 20 bytes in leaves length 20 and adds a tail
// with offset 120 and length 30. A position already on a boundary changes nothing, and the end
// gives the index past the last piece, which suits insertion and erase ranges.
size_t NSHexViewData::splitAt(uint64_t position)
{
    if (position >= m_nSize)
        return m_vPieces.size();
    uint64_t within = 0;
    const size_t index = findPiece(position, within);
    if (within == 0)
        return index;
    Piece tail = m_vPieces[index];
    tail.offset += within;
    tail.length -= within;
    m_vPieces[index].length = within;
    m_vPieces.insert(m_vPieces.begin() + static_cast<std::ptrdiff_t>(index) + 1, tail);
    recount();
    return index + 1;
}

bool NSHexViewData::overwrite(uint64_t position, uint8_t value)
{
    if (position >= m_nSize)
        return false;
    uint64_t within = 0;
    const size_t found = findPiece(position, within);
    if (m_vPieces[found].source == Source::Added)
    {
        // Added bytes belong to one piece only, so they change in place.
        m_vAdded[m_vPieces[found].offset + within] = value;
        return true;
    }
    const size_t index = splitAt(position);
    // Cuts behind the byte, isolating it in a piece of length 1. This insertion happens after
    // index, so index stays valid.
    splitAt(position + 1);
    m_vPieces[index] = {Source::Added, m_vAdded.size(), 1};
    m_vAdded.push_back(value);
    recount();
    return true;
}

bool NSHexViewData::insertZeros(uint64_t position, uint64_t count)
{
    // Comparing with the room left avoids the overflow that adding count to m_nSize could cause;
    // m_nSize never exceeds kMaximumSize.
    if (count == 0 || position > m_nSize || count > kMaximumSize - m_nSize)
        return false;
    const size_t index = splitAt(position);
    const Piece zeros = {Source::Added, m_vAdded.size(), count};
    m_vAdded.resize(m_vAdded.size() + count, 0);
    m_vPieces.insert(m_vPieces.begin() + static_cast<std::ptrdiff_t>(index), zeros);
    recount();
    return true;
}

void NSHexViewData::erase(uint64_t position, uint64_t count)
{
    if (position >= m_nSize || count == 0)
        return;
    count = std::min(count, m_nSize - position);
    const size_t first = splitAt(position);
    const size_t last = splitAt(position + count);
    // Only pieces go; erased bytes stay in m_vAdded, because removing them would shift the offsets
    // other pieces hold.
    m_vPieces.erase(m_vPieces.begin() + static_cast<std::ptrdiff_t>(first),
                    m_vPieces.begin() + static_cast<std::ptrdiff_t>(last));
    recount();
}

namespace
{
bool WriteAll(int fd, const uint8_t* data, uint64_t size)
{
    while (size > 0)
    {
        // write may accept fewer bytes than offered, so the loop advances by the count it reports.
        const ssize_t written = ::write(fd, data, std::min<uint64_t>(size, 1u << 20));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<uint64_t>(written);
    }
    return true;
}
} // namespace

bool NSHexViewData::writeTo(const std::string& path) const
{
    if (path.empty())
        return false;
    std::error_code error;
    std::filesystem::path target = std::filesystem::path(path);
    // Replace the file a link names, not the link.
    if (std::filesystem::is_symlink(target, error))
        target = std::filesystem::weakly_canonical(target, error);
    struct stat info = {};
    const bool exists = ::stat(target.c_str(), &info) == 0;
    if (exists && (!S_ISREG(info.st_mode) || ::access(target.c_str(), W_OK) != 0))
        return false;
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // A new temporary name each try; the umask gives its mode, as it would to a new file.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt)
    {
        temporary = (folder / ("." + target.filename().string().substr(0, 64) + "." + std::to_string(::getpid()) + "-" +
                               std::to_string(std::rand()) + ".tmp"))
                        .string();
        // O_EXCL refuses an existing name, so no other file is overwritten; only that collision
        // leads to another try.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool written = true;
    std::vector<uint8_t> chunk;
    for (uint64_t position = 0; written && position < m_nSize; position += chunk.size())
    {
        chunk = read(position, 1u << 20);
        // If the source ends early, the next read starts at the missing byte and comes back empty,
        // which fails the write before the rename.
        written = !chunk.empty() && WriteAll(fd, chunk.data(), chunk.size());
    }
    if (written)
    {
        // A replaced file keeps its mode.
        if (exists)
            written = ::fchmod(fd, info.st_mode & 07777) == 0;
        // Data is flushed before the rename, so the new name should not reach the disk ahead of
        // its contents.
        written = written && ::fsync(fd) == 0;
    }
    if (::close(fd) != 0)
        written = false;
    // When the shown file is replaced, m_nFile still refers to the old one, so the pieces over it
    // remain readable.
    if (written)
        written = ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}
