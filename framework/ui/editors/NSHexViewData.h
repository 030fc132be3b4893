#pragma once

// The bytes a hex view shows and edits: a list of pieces over an original (a memory block or
// a file on disk, read through a small window, never wholly loaded) and a block of bytes added
// by edits. Overwriting, inserting zeros and deleting change only the piece list, so a large
// file stays on disk until it is written out; revert returns to the original at no cost.
// Sizes stay below 4 GiB (the hex view's limit). Main thread only.

#include <cstdint>
#include <string>
#include <vector>

class NSHexViewData
{
public:
    // The largest size served: positions and counts stay below the view's "none" value.
    static constexpr uint64_t kMaximumSize = 0xFFFFFFFEull;

    NSHexViewData() = default;
    ~NSHexViewData();
    NSHexViewData(const NSHexViewData&) = delete;
    NSHexViewData& operator=(const NSHexViewData&) = delete;

    // The bytes become the original and the content.
    void setOriginal(std::vector<uint8_t> bytes);
    // The file becomes the original and the content; false (nothing changes) when it cannot be
    // opened for reading, is not a regular file or is too large.
    bool openFile(const std::string& path);
    // The content becomes these bytes; the original stays.
    void setContent(const std::vector<uint8_t>& bytes);
    // No original and no content.
    void clear();

    uint64_t size() const { return m_nSize; }
    bool empty() const { return m_nSize == 0; }
    uint64_t originalSize() const;
    // Copies up to count bytes from position into target; answers how many were copied (fewer
    // at the end, or when the file cannot be read any more).
    uint64_t read(uint64_t position, uint64_t count, uint8_t* target) const;
    std::vector<uint8_t> read(uint64_t position, uint64_t count) const;
    // The whole content as one block.
    std::vector<uint8_t> bytes() const { return read(0, m_nSize); }

    bool overwrite(uint64_t position, uint8_t value);
    // count zero bytes before position (position == size appends); false when too large.
    bool insertZeros(uint64_t position, uint64_t count);
    // Removes count bytes from position (clipped at the end).
    void erase(uint64_t position, uint64_t count);
    // Back to the original.
    void revert();

    // Writes the content to path through a temporary file in the same folder, renamed over the
    // old file when complete, so a failed write leaves the old file whole (also when path is the
    // file being shown). False when it cannot be written.
    bool writeTo(const std::string& path) const;

private:
    enum class Source : uint8_t
    {
        Original,
        Added
    };
    struct Piece
    {
        Source source;
        uint64_t offset; // in its source
        uint64_t length;
    };

    uint64_t readOriginal(uint64_t offset, uint64_t count, uint8_t* target) const;
    // Index of the piece holding position (position < size), and the position's offset in it.
    size_t findPiece(uint64_t position, uint64_t& within) const;
    // Splits pieces so that one begins at position (position <= size); answers its index.
    size_t splitAt(uint64_t position);
    void recount();
    void closeFile();

    std::vector<uint8_t> m_vOriginal; // a memory original
    int m_nFile = -1;                 // a file original
    uint64_t m_nFileSize = 0;
    std::vector<uint8_t> m_vAdded;
    std::vector<Piece> m_vPieces;
    std::vector<uint64_t> m_vStarts; // content position of each piece
    uint64_t m_nSize = 0;

    // The window over the file: one aligned block, kept between reads.
    static constexpr uint64_t kBlockSize = 64 * 1024;
    mutable std::vector<uint8_t> m_vBlock;
    mutable uint64_t m_nBlockStart = UINT64_MAX;
};
