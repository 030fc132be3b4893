// Writing and memory serialisation: one element encoder behind the file writer and both
// serialisations, so that they produce the same bytes.
#include "dicom/CDicomHeader.h"

#include "core/Assert.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace
{

// The command group (0000) and the meta group (0002) are never part of a file's data set;
// every other group, the reserved odd groups 0001 to 0007 included, is kept as read.
bool IsMetaOrCommandGroup(unsigned short nGroup)
{
    return nGroup == 0x0000 || nGroup == 0x0002;
}

} // namespace

// Swaps in place, so a caller that must keep the original passes a copy: EncodeTagData swaps a
// malloc'ed duplicate, while SwapEndianTag hands over the element's own bytes on purpose.
void DicomSwapByVR(const CStringA& vr, unsigned char* p, uint64_t n);

// The encoded bytes of one file, written to its descriptor in one gathered write: the small
// pieces (tags, lengths, short values) are copied one after another into a buffer the thread
// keeps from file to file, large values are written from where the elements hold them.
class DicomGatheredWrite
{
public:
    // The descriptor is borrowed and is not closed here. The buffers belong to the thread, so two
    // of these objects alive at once on one thread would clear and mix each other's pieces.
    explicit DicomGatheredWrite(int fd) : m_fd(fd), m_buffers(TheBuffers()) { Clear(); }
    ~DicomGatheredWrite()
    {
        // Pieces still gathered are dropped, not written: whoever uses the object calls Flush and
        // checks its result before it goes out of scope.
        Clear();
        // A file with many large copied values (a swapped big-endian image) does not leave
        // its size behind on the thread.
        if (m_buffers.bytes.capacity() > kKeptCapacity)
            std::vector<unsigned char>().swap(m_buffers.bytes);
    }
    DicomGatheredWrite(const DicomGatheredWrite&) = delete;
    DicomGatheredWrite& operator=(const DicomGatheredWrite&) = delete;

    // Neighbouring copies share one piece; a new one starts only at the beginning or behind a
    // referred value. Copy of 4 bytes, Copy of 2, Refer of 5000 and Copy of 4 give three pieces: 6
    // copied bytes at offset 0, the 5000 in place, 4 copied bytes at offset 6.
    bool Copy(const void* p, uint64_t n)
    {
        std::vector<Piece>& pieces = m_buffers.pieces;
        std::vector<unsigned char>& bytes = m_buffers.bytes;
        if (pieces.empty() || pieces.back().where != nullptr)
            pieces.push_back({nullptr, bytes.size(), 0});
        const auto* from = static_cast<const unsigned char*>(p);
        bytes.insert(bytes.end(), from, from + n);
        pieces.back().size += n;
        // The copies never grow without bound: what is gathered goes out first.
        return bytes.size() < kFlushSize || Flush();
    }
    // Bytes that stay where they are until Flush.
    bool Refer(const void* p, uint64_t n)
    {
        // Only the pointer is kept, so the memory must neither move nor change until the next
        // Flush, which may come at once when this piece is the 512th.
        m_buffers.pieces.push_back({static_cast<const unsigned char*>(p), 0, n});
        return m_buffers.pieces.size() < kFlushPieces || Flush();
    }
    bool Flush()
    {
        std::vector<iovec>& vector = m_buffers.vector;
        vector.clear();
        for (const Piece& piece : m_buffers.pieces)
        {
            // Offsets become addresses only now, when nothing is appended to the copied bytes any
            // more. The const_cast is there because iovec has a non-const base; writev only reads
            // through it.
            unsigned char* base = const_cast<unsigned char*>(
                piece.where != nullptr ? piece.where : m_buffers.bytes.data() + piece.offset);
            // One iovec holds at most what one write returns.
            for (uint64_t done = 0; done < piece.size; done += kLargestWrite)
                vector.push_back({base + done, static_cast<size_t>(std::min(kLargestWrite, piece.size - done))});
        }
        const bool bWritten = WriteAll(vector);
        // The pieces go after a failed write as well, so a second Flush does not send the same
        // bytes again; a failure ends the whole output.
        Clear();
        return bWritten;
    }

private:
    bool WriteAll(std::vector<iovec>& vector) const
    {
        size_t first = 0;
        while (first < vector.size())
        {
            // writev refuses a call with more than IOV_MAX entries, so a longer list goes out in
            // several calls.
            const int count = static_cast<int>(std::min<size_t>(vector.size() - first, IOV_MAX));
            const ssize_t written = writev(m_fd, vector.data() + first, count);
            // Interrupted before anything was written: the same entries are tried again.
            if (written < 0 && errno == EINTR)
                continue;
            // Zero counts as a failure too, since repeating a call that makes no progress could
            // loop forever.
            if (written <= 0)
                return false;
            // A short write goes on where it stopped.
            for (size_t left = static_cast<size_t>(written); left != 0;)
            {
                // With entries of 10 and 20 bytes and 15 written, the first is used up and first
                // moves on; the second then starts 5 bytes further with 15 left, and the outer
                // loop goes on from there.
                iovec& next = vector[first];
                const size_t step = std::min(left, next.iov_len);
                next.iov_base = static_cast<unsigned char*>(next.iov_base) + step;
                next.iov_len -= step;
                left -= step;
                if (next.iov_len == 0)
                    ++first;
            }
            // An empty entry left at the front could make the next writev return 0, which is taken
            // as a failure above.
            while (first < vector.size() && vector[first].iov_len == 0)
                ++first;
        }
        return true;
    }

    // Limit for copied bytes, 4 MiB. Copy checks it after appending, so a single large value can
    // take the buffer past it before it is flushed.
    static constexpr uint64_t kFlushSize = 4ull << 20;
    static constexpr size_t kFlushPieces = 512;
    static constexpr size_t kKeptCapacity = 1u << 20;
    static constexpr uint64_t kLargestWrite = 1ull << 30;
    struct Piece
    {
        const unsigned char* where; // null: at offset in the copied bytes
        // An index and not a pointer, because the copied bytes may be reallocated while they grow.
        // It has no meaning when where is set.
        size_t offset;
        uint64_t size;
    };
    struct Buffers
    {
        std::vector<unsigned char> bytes;
        std::vector<Piece> pieces;
        std::vector<iovec> vector;
    };
    // One set of buffers for each thread, so no lock is needed, and the capacity reached for one
    // file serves the next.
    static Buffers& TheBuffers()
    {
        thread_local Buffers buffers;
        return buffers;
    }
    void Clear()
    {
        // clear() keeps the capacity, which is what makes the reuse between files worthwhile. The
        // iovec list is not touched here, as Flush empties it before filling it.
        m_buffers.bytes.clear();
        m_buffers.pieces.clear();
    }

    int m_fd;
    Buffers& m_buffers;
};

// The two types refer to each other, so the bodies of DicomDeflate that call DicomOutput come
// after both are defined.
struct DicomOutput;

// A raw deflate stream of everything put through it, passed on to another output as it is
// compressed: a deflated data set is never held whole in memory.
class DicomDeflate
{
public:
    explicit DicomDeflate(DicomOutput& out) : m_out(out)
    {
        // Negative window bits ask zlib for a raw stream, without the zlib header and checksum. A
        // constructor cannot return a failure, so it is kept in m_bInit and makes each later Run
        // return false.
        m_bInit = deflateInit2(&m_zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~DicomDeflate()
    {
        if (m_bInit)
            deflateEnd(&m_zs);
    }
    DicomDeflate(const DicomDeflate&) = delete;
    DicomDeflate& operator=(const DicomDeflate&) = delete;

    // May return before the bytes have reached the output, since zlib keeps input back to compress
    // it better; only Finish brings out the rest.
    bool Put(const void* p, uint64_t n);
    // Ends the stream, with a pad byte when its length is odd.
    bool Finish();

private:
    bool Run(int flush);

    // Held by reference: the receiving output must outlive this object.
    DicomOutput& m_out;
    z_stream m_zs{};
    bool m_bInit = false;
    // Compressed bytes produced so far, without the pad byte. Finish needs only whether it is odd.
    uint64_t m_nWritten = 0;
    // The 64 KiB lie inside the object, which makes it large for a stack; EncodeFile allocates it
    // on the heap.
    unsigned char m_chunk[64 * 1024];
};

// Where encoded bytes go: a file, a memory buffer, a gathered write, or nowhere (counting only);
// through a deflate stream first when one is set.
struct DicomOutput
{
    // At most one of fp, mem and gather is meant to be set; Put takes the first it finds in that
    // order. With none set the bytes are counted and Put succeeds.
    FILE* fp = nullptr;
    CDicomHeader::_MEMFILE* mem = nullptr;
    DicomGatheredWrite* gather = nullptr;
    DicomDeflate* deflate = nullptr;
    // Bytes handed to this output itself. What goes into a deflate stream is not counted here; the
    // output behind the stream counts the compressed bytes instead.
    uint64_t count = 0;

    bool Put(const void* p, uint64_t n)
    {
        // An empty put has to succeed: DicomDeflate::Run passes on zero bytes while zlib is still
        // collecting, and MemWrite returns 0 for an empty write, the value it also returns on
        // failure.
        if (n == 0)
            return true;
        if (deflate != nullptr)
            return deflate->Put(p, n);
        count += n;
        if (fp != nullptr)
            return fwrite(p, 1, n, fp) == n;
        if (mem != nullptr)
            return CDicomHeader::MemWrite(p, static_cast<unsigned long>(n), 1, mem) == n;
        if (gather != nullptr)
            return gather->Copy(p, n);
        return true;
    }
    // Bytes an element holds, unchanged until the output is done: a gathered write takes the
    // large ones from where they are instead of copying them.
    bool PutHeld(const void* p, uint64_t n)
    {
        // A deflate stream reads its input during the call, so referring to the bytes would gain
        // nothing there. Small values are cheaper to copy than to carry as an iovec entry of their
        // own.
        if (gather == nullptr || deflate != nullptr || n < kHeldMinSize)
            return Put(p, n);
        count += n;
        // From here on the caller must not free or alter the bytes before the gathered write is
        // flushed; buffers that live for one call go through Put instead.
        return gather->Refer(p, n);
    }
    static constexpr uint64_t kHeldMinSize = 4096;
};

bool DicomDeflate::Put(const void* p, uint64_t n)
{
    const auto* from = static_cast<const unsigned char*>(p);
    while (n != 0)
    {
        // avail_in is a 32-bit count, so a larger value is fed in steps of 1 GiB: 2.5 GiB goes as
        // 1, 1 and 0.5.
        const auto step = static_cast<uInt>(std::min<uint64_t>(n, 1u << 30));
        m_zs.next_in = const_cast<Bytef*>(from);
        m_zs.avail_in = step;
        // Run comes back with true only when the whole step has been taken in, so from can move on
        // by step.
        if (!Run(Z_NO_FLUSH))
            return false;
        from += step;
        n -= step;
    }
    return true;
}

bool DicomDeflate::Finish()
{
    // No new input, only what zlib still holds. Nothing may be put through the stream after this.
    m_zs.next_in = nullptr;
    m_zs.avail_in = 0;
    if (!Run(Z_FINISH))
        return false;
    const unsigned char zero = 0;
    // The pad byte goes straight to the output, behind the finished stream and not into it: 1001
    // compressed bytes are followed by one zero, which makes 1002.
    return (m_nWritten & 1) == 0 || m_out.Put(&zero, 1);
}

// Calls deflate again and again with an empty chunk and passes on what each call produced, until
// the input is used up or, with Z_FINISH, the stream has ended.
bool DicomDeflate::Run(int flush)
{
    if (!m_bInit)
        return false;
    for (;;)
    {
        m_zs.next_out = m_chunk;
        m_zs.avail_out = sizeof(m_chunk);
        const int rc = deflate(&m_zs, flush);
        // Only a stream error is fatal. Z_BUF_ERROR merely says that this call could make no
        // progress.
        if (rc == Z_STREAM_ERROR)
            return false;
        const uint64_t n = sizeof(m_chunk) - m_zs.avail_out;
        m_nWritten += n;
        if (!m_out.Put(m_chunk, n))
            return false;
        // Input fully consumed is not enough: a chunk that came back full, all 65536 bytes, may
        // mean that more output is waiting, so another round follows. When finishing, only
        // Z_STREAM_END counts as done.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (m_zs.avail_in == 0 && m_zs.avail_out != 0))
            return true;
        if (rc == Z_BUF_ERROR && m_zs.avail_in == 0 && flush != Z_FINISH)
            return true;
    }
}

namespace
{

// Looks at the VR the element holds, which may be empty, and not at the one WrittenVR would put
// into the file.
bool VRIs(CDicomTag* lpTag, const char* vr)
{
    return strcmp(lpTag->GetVR(), vr) == 0;
}

bool IsItemTag(CDicomTag* lpTag)
{
    return lpTag->GetGroup() == 0xFFFE && lpTag->GetElement() == 0xE000;
}

DicomOutput FileOutput(FILE* fp)
{
    DicomOutput out;
    out.fp = fp;
    return out;
}

DicomOutput MemOutput(CDicomHeader::_MEMFILE* mem)
{
    DicomOutput out;
    out.mem = mem;
    return out;
}

// Sets flags for the duration of a scope.
struct FlagScope
{
    // A reference to the flag itself, which must outlive the scope object.
    bool& flag;
    bool saved;
    FlagScope(bool& f, bool value) : flag(f), saved(f) { flag = value; }
    // Runs on each way out, so an encoder that returns false halfway leaves the header's flags as
    // it found them.
    ~FlagScope() { flag = saved; }
};

} // namespace

// ---------------------------------------------------------------------------------------
// Element encoder

CStringA CDicomHeader::WrittenVR(CDicomTag* lpTag, uint64_t nDataSize)
{
    // The VR held comes first, then the one the tag suggests, then SQ for an undefined length. An
    // LO value of 70000 bytes comes out as UN, one of 200 bytes stays LO. The result can still be
    // empty; the callers test for two letters. The element itself is not changed.
    CStringA vr = lpTag->GetVR();
    if (vr.IsEmpty())
        vr = lpTag->GetPossibleVR();
    if (vr.IsEmpty() && lpTag->GetLongSize() == 0xFFFFFFFF)
        vr = "SQ";
    // A 16-bit length cannot hold it: UN carries a 32-bit length.
    if (nDataSize > 0xFFFF && !CDicomTag::IsTagWithLongSizeData(vr))
        vr = "UN";
    return vr;
}

bool CDicomHeader::IsWrittenAsSequence(CDicomTag* lpTag)
{
    // Items are excluded although they may have an undefined length: EncodeSequenceEntry writes
    // them, with their own delimiter.
    if (IsItemTag(lpTag))
        return false;
    if (VRIs(lpTag, "SQ"))
        return true;
    if (lpTag->GetLongSize() != 0xFFFFFFFF)
        return false;
    // Without VRs in the file an undefined length is itself the sign of a sequence; with them,
    // only OB, UN or no VR at all is accepted. The answer depends on the current flag, so the same
    // element can be judged differently inside a UN value, where the flag is off.
    return !m_bExplicitVRFile || VRIs(lpTag, "OB") || VRIs(lpTag, "UN") || lpTag->GetVR().IsEmpty();
}

bool CDicomHeader::IsTopLevelNativePixelData(CDicomTag* lpTag)
{
    // Pixel data nested in a sequence, held as fragments or not held by the frame class takes
    // another path. EncodeNativePixelData relies on the dynamic_cast made here for its unchecked
    // static_cast.
    return lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010 && lpTag->GetParentTag() == nullptr &&
           lpTag->GetSQTagCount() == 0 && dynamic_cast<CDicomTag7FE0*>(lpTag) != nullptr && IsUncompressed();
}

bool CDicomHeader::EncodeShort(DicomOutput& out, unsigned short nValue)
{
    // The swapped value lives on the stack, so it goes through Put, which takes the bytes during
    // the call.
    unsigned short v = Swap16(nValue);
    return out.Put(&v, 2);
}

bool CDicomHeader::EncodeLong(DicomOutput& out, unsigned int nValue)
{
    unsigned int v = Swap32(nValue);
    return out.Put(&v, 4);
}

bool CDicomHeader::EncodeTags(DicomOutput& out, CDicomTag* lpTag)
{
    // Two separate 16-bit numbers, group first. Written as one 32-bit number they would change
    // places with the byte order.
    return EncodeShort(out, lpTag->GetGroup()) && EncodeShort(out, lpTag->GetElement());
}

bool CDicomHeader::EncodeVR(DicomOutput& out, CDicomTag* lpTag)
{
    // Implicit VR files have no VR field, so writing nothing is success here.
    if (!m_bExplicitVRFile)
        return true;
    CStringA vr = WrittenVR(lpTag, lpTag->GetDataSize());
    // Any other length would shift everything behind this field and make the rest of the file
    // unreadable.
    if (vr.GetLength() != 2)
        return false;
    return out.Put(static_cast<const char*>(vr), 2);
}

// Writes what stands between the tag and the value: a 4-byte length in implicit VR; the VR, two
// zero bytes and a 4-byte length for VRs with long sizes; the VR and a 2-byte length for the
// others. A US value of 2 bytes thus takes 4 bytes here, an OB value 8.
bool CDicomHeader::EncodeVRAndSizes(DicomOutput& out, CDicomTag* lpTag, uint64_t nDataSize)
{
    // 0xFFFFFFFF is the mark for an undefined length, so the largest real length is one less.
    if (nDataSize > 0xFFFFFFFEull)
        return false;
    if (!m_bExplicitVRFile)
        return EncodeLong(out, static_cast<unsigned int>(nDataSize));
    CStringA vr = WrittenVR(lpTag, nDataSize);
    if (vr.GetLength() != 2 || !out.Put(static_cast<const char*>(vr), 2))
        return false;
    if (CDicomTag::IsTagWithLongSizeData(vr))
        return EncodeShort(out, 0) && EncodeLong(out, static_cast<unsigned int>(nDataSize));
    // The cast loses nothing: WrittenVR has already turned a short-length VR with more than 0xFFFF
    // bytes into UN.
    return EncodeShort(out, static_cast<unsigned short>(nDataSize));
}

bool CDicomHeader::EncodeTagData(DicomOutput& out, CDicomTag* lpTag)
{
    uint64_t n = lpTag->GetDataSize();
    // 0xFFFFFFFF stands for an undefined length and not for a number of bytes, so there is no
    // value to write.
    if (n == 0 || n == 0xFFFFFFFF)
        return true;
    unsigned char* p = lpTag->GetData();
    if (p == nullptr)
    {
        // A length without bytes: zeros keep the file readable behind it.
        std::vector<unsigned char> zeros(std::min<uint64_t>(n, 65536), 0);
        // 150000 missing bytes go out as 65536, 65536 and 18928 zeros, so a large length does not
        // need a buffer of its size.
        for (uint64_t done = 0; done < n; done += zeros.size())
            if (!out.Put(zeros.data(), std::min<uint64_t>(zeros.size(), n - done)))
                return false;
        return true;
    }
    // Held values are little endian, so they go out as they are, and large ones may be referred to
    // until the output is flushed.
    if (m_bLittleEndianFile)
        return out.PutHeld(p, n);
    // The swap works in place and the element must keep its own order, so a copy is swapped.
    unsigned char* copy = static_cast<unsigned char*>(malloc(n));
    if (copy == nullptr)
        return false;
    memcpy(copy, p, n);
    DicomSwapByVR(lpTag->GetVR(), copy, n);
    // Put and not PutHeld: the copy is freed two lines further on, before a gathered write would
    // read it.
    bool bOk = out.Put(copy, n);
    free(copy);
    return bOk;
}

// A delimiter is a tag of group FFFE with a zero length, 8 bytes in either VR mode because it
// never carries a VR. E0DD ends a sequence, E00D an item.
bool CDicomHeader::EncodeDelimiter(DicomOutput& out, unsigned short nElement)
{
    return EncodeShort(out, 0xFFFE) && EncodeShort(out, nElement) && EncodeLong(out, 0);
}

bool CDicomHeader::EncodeSequence(DicomOutput& out, CDicomTag* lpTag)
{
    ASSERT(IsWrittenAsSequence(lpTag));
    bool bUndefined = lpTag->GetLongSize() == 0xFFFFFFFF;
    // Items of defined length take the length of what is written in them, whatever the
    // sequence's own length: a sequence of undefined length may hold items of defined length.
    CalculateSequenceSize(lpTag);
    if (!EncodeTags(out, lpTag))
        return false;
    if (m_bExplicitVRFile)
    {
        // The sequence's own header is written before the flags change below, so even a UN
        // sequence gets its VR and length in the form of the data set around it.
        CStringA vr = lpTag->GetVR().IsEmpty() ? CStringA("SQ") : lpTag->GetVR();
        if (vr.GetLength() != 2 || !out.Put(static_cast<const char*>(vr), 2) || !EncodeShort(out, 0))
            return false;
    }
    if (!EncodeLong(out, bUndefined ? 0xFFFFFFFF : lpTag->GetDataSize()))
        return false;
    // A UN value is implicit VR little endian whatever the syntax: its items and its
    // delimiter alike.
    const bool bUN = VRIs(lpTag, "UN");
    // Sequences nested in a UN value find the flag already off and stay implicit. When this call
    // returns the old value is back, so the next element is written in the file's own mode.
    FlagScope scope(m_bExplicitVRFile, bUN ? false : m_bExplicitVRFile);
    FlagScope orderScope(m_bLittleEndianFile, bUN ? true : m_bLittleEndianFile);
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
    {
        CDicomTag* lpSub = lpTag->GetSQTag(i);
        if (lpSub != nullptr && !EncodeSequenceEntry(out, lpSub))
            return false;
    }
    // Stands inside both flag scopes, because the delimiter has to follow the byte order of the
    // items and not that of the surrounding data set.
    if (bUndefined && !EncodeDelimiter(out, 0xE0DD))
        return false;
    return true;
}

bool CDicomHeader::EncodeSequenceEntry(DicomOutput& out, CDicomTag* lpSub)
{
    // An entry that is no item and has a defined length is written as an ordinary element. One of
    // undefined length gets the item tag in place of its own.
    if (!IsItemTag(lpSub) && lpSub->GetLongSize() != 0xFFFFFFFF)
        return EncodeTagItem(out, lpSub);
    bool bItemUndefined = lpSub->GetLongSize() == 0xFFFFFFFF;
    if (!EncodeShort(out, 0xFFFE) || !EncodeShort(out, 0xE000))
        return false;
    if (!EncodeLong(out, bItemUndefined ? 0xFFFFFFFF : lpSub->GetDataSize()))
        return false;
    // A defined-length item without parsed children still holds its content as raw bytes, which
    // are written unchanged in little endian. An undefined item without children is just its
    // header and its delimiter, 16 bytes.
    if (lpSub->GetSQTagCount() == 0 && !bItemUndefined)
    {
        if (!EncodeTagData(out, lpSub))
            return false;
    }
    else
    {
        for (unsigned long j = 0; j < lpSub->GetSQTagCount(); j++)
        {
            CDicomTag* lpElem = lpSub->GetSQTag(j);
            if (lpElem != nullptr && !EncodeTagItem(out, lpElem))
                return false;
        }
    }
    // Explicit VR, an undefined item with one US element of 2 bytes: 8 bytes of header, 10 of
    // element and 8 of delimiter, 26 in all.
    return !bItemUndefined || EncodeDelimiter(out, 0xE00D);
}

std::vector<uint64_t> CDicomHeader::EncodedEntryPositions(CDicomTag* lpSequence)
{
    // Counted, not written: the bytes the file write puts before each entry of the sequence.
    DicomOutput out;
    // Starts where the file starts: with a preamble the meta group begins at byte 132. The output
    // has no deflate stream, so the positions are those of the uncompressed bytes.
    if (!EncodePreable(out) || !EncodePart10Tags(out))
        return {};
    for (CDicomTag* lpTag : *this)
    {
        // Compared by pointer among the top-level elements; the sequence has to be one of them,
        // since everything in front of it is counted.
        if (lpTag == lpSequence)
            break;
        // The same choice of elements as in EncodeDataSet. If one of the two changes and the other
        // does not, the positions no longer match the file.
        if (IsMetaOrCommandGroup(lpTag->GetGroup()) || (lpTag->GetElement() == 0x0000 && !m_bHasGroupLength))
            continue;
        if (!EncodeTagItem(out, lpTag))
            return {};
    }
    if (!IsWrittenAsSequence(lpSequence))
        return {};
    CalculateSequenceSize(lpSequence);
    // The sequence's header: tag 4, VR 2, reserved 2 and length 4 bytes make 12, or tag and length
    // alone make 8.
    out.count += m_bExplicitVRFile ? 12 : 8;
    // Only the VR flag matters here, as the byte order does not alter any size.
    FlagScope scope(m_bExplicitVRFile, VRIs(lpSequence, "UN") ? false : m_bExplicitVRFile);
    std::vector<uint64_t> positions;
    for (unsigned long i = 0; i < lpSequence->GetSQTagCount(); i++)
    {
        // Taken before the null check, so that position i belongs to GetSQTag(i) even when an
        // entry is null; such an entry shares its position with the next one. An empty result can
        // mean a failure or a sequence without entries.
        positions.push_back(out.count);
        CDicomTag* lpSub = lpSequence->GetSQTag(i);
        if (lpSub != nullptr && !EncodeSequenceEntry(out, lpSub))
            return {};
    }
    return positions;
}

bool CDicomHeader::EncodeImageSequence(DicomOutput& out, CDicomTag* lpTag)
{
    ASSERT(lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010);
    if (!EncodeTags(out, lpTag))
        return false;
    if (m_bExplicitVRFile)
    {
        // Fragments are bytes, whatever the samples' width.
        if (!out.Put("OB", 2) || !EncodeShort(out, 0))
            return false;
    }
    // Fragments always end with a delimiter, so the length is undefined.
    if (!EncodeLong(out, 0xFFFFFFFF))
        return false;
    for (unsigned long i = 0; i < lpTag->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = lpTag->GetSQTag(i);
        if (lpItem == nullptr)
            continue;
        // Each fragment is an item of defined length, and its bytes are never swapped, whatever
        // the byte order of the file.
        if (!EncodeShort(out, 0xFFFE) || !EncodeShort(out, 0xE000) || !EncodeLong(out, lpItem->GetDataSize()))
            return false;
        uint64_t n = lpItem->GetDataSize();
        if (n != 0 && lpItem->GetData() != nullptr && !out.PutHeld(lpItem->GetData(), n))
            return false;
    }
    return EncodeDelimiter(out, 0xE0DD);
}

bool CDicomHeader::EncodeNativePixelData(DicomOutput& out, CDicomTag* lpTag)
{
    auto* lpPixel = static_cast<CDicomTag7FE0*>(lpTag);
    // The frames, then the bytes the value holds behind them, within the length it was read with.
    const uint64_t nSum = lpPixel->GetNativeValueLength();
    // A value must have an even length. Three frames of 5 bytes give 15, so 16 goes into the
    // header and one pad byte follows the last frame.
    bool bOdd = (nSum & 1) != 0;
    uint64_t nEven = nSum + (bOdd ? 1 : 0);
    if (!EncodeTags(out, lpTag) || !EncodeVRAndSizes(out, lpTag, nEven))
        return false;
    // A big-endian OW value is one run of 16-bit words across all frames: a frame of odd
    // size shares its last word with the next frame, and the last byte with the pad byte.
    bool bSwap = !m_bLittleEndianFile && VRIs(lpTag, "OW");
    // Reused for each frame, so no second copy of the whole image is needed while swapping. Frames
    // that need no swap do not use it.
    std::vector<unsigned char> swapped;
    // The byte left over from an odd frame waits here for its partner. Two frames a b c and d e f
    // are written as b a, then d c and f e.
    bool bCarry = false;
    unsigned char nCarry = 0;
    uint64_t nLeft = nSum;
    const std::vector<unsigned char>& beyond = lpPixel->GetBeyondFrames();
    const unsigned long nFrames = lpPixel->GetFrameCount();
    // One round more than there are frames: the last one takes the bytes held behind them. nLeft
    // cuts off whatever would go beyond the length announced in the header.
    for (unsigned long i = 0; i <= nFrames && nLeft != 0; i++)
    {
        const unsigned char* p = i < nFrames ? lpPixel->GetFrame(i) : beyond.data();
        uint64_t n = std::min<uint64_t>(i < nFrames ? lpPixel->GetFrameSize(i) : beyond.size(), nLeft);
        // Has to come before the null test, because an empty vector behind the frames may return a
        // null pointer.
        if (n == 0)
            continue;
        // A frame without its bytes is a fault, never written as zeros.
        if (p == nullptr)
            return false;
        nLeft -= n;
        if (bSwap)
        {
            swapped.clear();
            // A carried byte can make the output one byte longer than the frame.
            swapped.reserve(n + 1);
            uint64_t k = 0;
            if (bCarry)
            {
                // The waiting byte is the first of its word, so in big endian it comes after this
                // frame's first byte.
                swapped.push_back(p[0]);
                swapped.push_back(nCarry);
                bCarry = false;
                k = 1;
            }
            for (; k + 1 < n; k += 2)
            {
                swapped.push_back(p[k + 1]);
                swapped.push_back(p[k]);
            }
            if (k < n)
            {
                nCarry = p[k];
                bCarry = true;
            }
            // A one-byte frame with nothing carried only fills the carry and leaves nothing to
            // write.
            if (!swapped.empty() && !out.Put(swapped.data(), swapped.size()))
                return false;
        }
        else if (!out.PutHeld(p, n))
            return false;
    }
    if (bCarry)
    {
        // The pad byte is the second half of the last word and so comes first after the swap.
        // Frame a b c ends as b a 0 c. Returning here keeps the plain pad below from being added
        // as well.
        const unsigned char last[2] = {0, nCarry};
        return out.Put(last, 2);
    }
    unsigned char zero = 0;
    return !bOdd || out.Put(&zero, 1);
}

bool CDicomHeader::EncodeTagItem(DicomOutput& out, CDicomTag* lpTag)
{
    // Must come first: pixel data in fragments has an undefined length and often the VR OB, and
    // would otherwise pass as an ordinary sequence of items.
    if (lpTag->GetGroup() == 0x7FE0 && lpTag->GetElement() == 0x0010 && lpTag->GetSQTagCount() != 0)
        return EncodeImageSequence(out, lpTag);
    if (IsWrittenAsSequence(lpTag))
    {
        // Changes the element and not just the output: a sequence without a VR is SQ in memory
        // after it has been written.
        if (lpTag->GetVR().IsEmpty())
            lpTag->SetVR(CStringA("SQ"));
        return EncodeSequence(out, lpTag);
    }
    if (IsTopLevelNativePixelData(lpTag))
        return EncodeNativePixelData(out, lpTag);
    // All that is left is tag, length and value; && stops at the first piece that cannot be
    // written.
    return EncodeTags(out, lpTag) && EncodeVRAndSizes(out, lpTag, lpTag->GetDataSize()) && EncodeTagData(out, lpTag);
}

bool CDicomHeader::EncodePreable(DicomOutput& out)
{
    if (!m_bHasPreable)
        return true;
    // 128 bytes and the four letters, 132 in all.
    return out.Put(m_lpPreamble, 128) && out.Put("DICM", 4);
}

bool CDicomHeader::EncodePart10Tags(DicomOutput& out)
{
    // The meta group is explicit VR little endian in any file, since it names the syntax of what
    // follows. Both flags return to the data set's values on leaving.
    FlagScope explicitScope(m_bExplicitVRFile, true);
    FlagScope littleScope(m_bLittleEndianFile, true);
    // The meta group wherever it stands in the list.
    for (CDicomTag* lpTag : *this)
    {
        if (lpTag->GetGroup() != 0x0002)
            continue;
        if (!EncodeTags(out, lpTag) || !EncodeVRAndSizes(out, lpTag, lpTag->GetDataSize()) ||
            !EncodeTagData(out, lpTag))
            return false;
    }
    return true;
}

bool CDicomHeader::EncodeDataSet(DicomOutput& out)
{
    for (CDicomTag* lpTag : *this)
    {
        unsigned short g = lpTag->GetGroup();
        // Command groups belong to the network layer, never into a file.
        if (IsMetaOrCommandGroup(g))
            continue;
        // Group lengths are optional in a data set, and here they are written only when
        // m_bHasGroupLength says so.
        if (lpTag->GetElement() == 0x0000 && !m_bHasGroupLength)
            continue;
        if (!EncodeTagItem(out, lpTag))
            return false;
    }
    // The part that was never split into elements goes behind the last one, byte for byte. It is
    // held by reference, so it must stay allocated until the output is flushed.
    if (m_lpUnparsedData != nullptr && m_nUnparsedDataSize != 0)
        return out.PutHeld(m_lpUnparsedData, m_nUnparsedDataSize);
    return true;
}

// Brings lengths and offsets up to date first and encodes afterwards, so even a counting run
// changes the header. The callers have already settled the VR mode and byte order.
bool CDicomHeader::EncodeFile(DicomOutput& out)
{
    // Group lengths held are refreshed: sequences and items may have changed since.
    std::vector<unsigned short> groups;
    // The group numbers are collected beforehand, so the list is not being walked while
    // UpdateGroupLengthField works on the header.
    for (CDicomTag* lpTag : *this)
        if (lpTag->GetElement() == 0x0000 && lpTag->GetGroup() != 0xFFFE)
            groups.push_back(lpTag->GetGroup());
    for (CDicomTag* lpTag : *this)
        if (IsWrittenAsSequence(lpTag))
            CalculateSequenceSize(lpTag);
    // A directory's record offsets follow what is written now, whoever changed it.
    ValidateDICOMDIROffsets();
    // Comes after the sequences, because a group length covers the sizes of the elements in its
    // group.
    for (unsigned short g : groups)
        UpdateGroupLengthField(g);
    if (!EncodePreable(out) || !EncodePart10Tags(out))
        return false;
    if (!IsDeflatedSyntax())
        return EncodeDataSet(out);
    // Everything behind the meta group is one raw deflate stream of the explicit little
    // endian data set.
    auto lpDeflate = std::make_unique<DicomDeflate>(out);
    // Counts nothing itself: out.count of the outer output advances with the compressed bytes,
    // which are what the file really holds.
    DicomOutput inner;
    inner.deflate = lpDeflate.get();
    // Without Finish the stream would have no end mark and its last bytes would be missing; after
    // a failed data set it is not worth ending.
    return EncodeDataSet(inner) && lpDeflate->Finish();
}

bool CDicomHeader::IsDeflatedSyntax()
{
    // The null entry ends the list, as TransferSyntaxIn is given no count.
    static const char* const kDeflated[] = {"1.2.840.10008.1.2.1.99", nullptr};
    return TransferSyntaxIn(kDeflated);
}

// ---------------------------------------------------------------------------------------
// File writer

// Writes a new file beside the old one and renames it over it, so that a failed write
// never loses the old file. A new file takes the umask's mode, a replaced one keeps its own.
template <typename F> bool CDicomHeader::WriteBeside(const CStringA& strPath, bool bWriterCloses, F write)
{
    // Owned copy of the path, used for the temporary name and again for the rename at the end.
    std::string path(static_cast<const char*>(strPath));
    struct stat st
    {
    };
    bool bExists = stat(path.c_str(), &st) == 0;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; attempt++)
    {
        // In the same directory, so the rename stays within one file system. For scan.dcm and
        // process 42 the first try is scan.dcm.tmp42_0.
        tmp = path + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(attempt);
        // O_EXCL makes open fail when the name is taken, so a file of another writer is never
        // overwritten. Only that case goes on to the next number; any other error ends the
        // attempt.
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The umask has already reduced the mode given to open, so the old file's bits are set again
    // explicitly.
    if (bExists)
        fchmod(fd, st.st_mode & 07777);
    FILE* fp = fdopen(fd, "wb");
    if (fp == nullptr)
    {
        // fdopen takes over the descriptor only when it succeeds; here it is still ours to close.
        close(fd);
        unlink(tmp.c_str());
        return false;
    }
    bool bOk = write(fp);
    // When the writer closes the stream itself, fp is no longer valid here and must not be
    // touched.
    if (!bWriterCloses)
    {
        // The call stands left of && bOk, so the stream is flushed and closed even after a failed
        // write. Errors of buffered data show up only here and have to stop the rename.
        bOk = fflush(fp) == 0 && bOk;
        bOk = fclose(fp) == 0 && bOk;
    }
    // rename replaces the old file in one step: another process opening the path finds either the
    // old content or the complete new one.
    if (!bOk || rename(tmp.c_str(), path.c_str()) != 0)
    {
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool CDicomHeader::WriteFile(CStringA strPath)
{
    // The lambda's writer leaves the stream open, so WriteBeside flushes and closes it.
    return WriteBeside(strPath, false, [this](FILE* fp) { return WriteFile(fp); });
}

// The stream stays open and belongs to the caller, who also has to flush it: true means that the
// bytes were accepted, not that they have reached the disk.
bool CDicomHeader::WriteFile(FILE* fp)
{
    if (fp == nullptr)
        return false;
    PrepareFileWrite();
    DicomOutput out = FileOutput(fp);
    if (!EncodeFile(out))
        return false;
    // Cleared only once everything was encoded, so a failed attempt still counts as not saved.
    m_bFirstSave = false;
    return true;
}

// The descriptor is left open for the caller, positioned behind the written bytes.
bool CDicomHeader::WriteFileToDescriptor(int fd)
{
    if (fd < 0)
        return false;
    PrepareFileWrite();
    DicomGatheredWrite gather(fd);
    DicomOutput out;
    out.gather = &gather;
    // The final Flush is part of the write: the gather's destructor discards what is left, and
    // large values are still being read from the elements until then.
    if (!EncodeFile(out) || !gather.Flush())
        return false;
    m_bFirstSave = false;
    return true;
}

void CDicomHeader::PrepareFileWrite()
{
    // Goes first, because the conversions below depend on the flags the transfer syntax sets.
    CheckTransferSyntax();
    KeepMetaInStep();
    if (m_bIsStartedAsNEMA && m_bExplicitVRFile)
        ConvertToExplicitVR(*this);
    else if (!m_bIsStartedAsNEMA && !m_bExplicitVRFile)
        ConvertToImplicitVR(*this);
}

// This and the following FILE* functions write single pieces with the flags and lengths as they
// stand: none of them calls PrepareFileWrite or refreshes a length, so that is up to the caller.
bool CDicomHeader::WritePreable(FILE* fp)
{
    DicomOutput out = FileOutput(fp);
    return EncodePreable(out);
}

bool CDicomHeader::WritePart10Tags(FILE* fp)
{
    DicomOutput out = FileOutput(fp);
    return EncodePart10Tags(out);
}

bool CDicomHeader::WriteTagItem(FILE* fp, CDicomTag* lpTag)
{
    DicomOutput out = FileOutput(fp);
    return EncodeTagItem(out, lpTag);
}

bool CDicomHeader::WriteTags(FILE* fp, CDicomTag* lpTag)
{
    DicomOutput out = FileOutput(fp);
    return EncodeTags(out, lpTag);
}

bool CDicomHeader::WriteVR(FILE* fp, CDicomTag* lpTag)
{
    // Writes the two letters only. WriteVRAndSizes writes the VR itself, so calling both for one
    // element would put it into the file twice.
    DicomOutput out = FileOutput(fp);
    return EncodeVR(out, lpTag);
}

bool CDicomHeader::WriteShort(FILE* fp, unsigned short nValue)
{
    DicomOutput out = FileOutput(fp);
    return EncodeShort(out, nValue);
}

bool CDicomHeader::WriteLong(FILE* fp, unsigned int nValue)
{
    DicomOutput out = FileOutput(fp);
    return EncodeLong(out, nValue);
}

bool CDicomHeader::WriteVRAndSizes(FILE* fp, CDicomTag* lpTag)
{
    DicomOutput out = FileOutput(fp);
    return EncodeVRAndSizes(out, lpTag, lpTag->GetDataSize());
}

bool CDicomHeader::WriteTagData(FILE* fp, CDicomTag* lpTag)
{
    DicomOutput out = FileOutput(fp);
    return EncodeTagData(out, lpTag);
}

bool CDicomHeader::WriteSequence(FILE* fp, CDicomTag* lpTag)
{
    DicomOutput out = FileOutput(fp);
    return EncodeSequence(out, lpTag);
}

bool CDicomHeader::WriteImageSequence(FILE* fp, CDicomTag* lpTag)
{
    DicomOutput out = FileOutput(fp);
    return EncodeImageSequence(out, lpTag);
}

bool CDicomHeader::WriteSequenceDelimiter(FILE* fp)
{
    DicomOutput out = FileOutput(fp);
    return EncodeDelimiter(out, 0xE0DD);
}

bool CDicomHeader::WriteSequenceItemDelimiter(FILE* fp)
{
    DicomOutput out = FileOutput(fp);
    return EncodeDelimiter(out, 0xE00D);
}

bool CDicomHeader::WriteSequenceItemStart(FILE* fp)
{
    // Only the 4 bytes of the tag; the caller has to write the item's length next.
    DicomOutput out = FileOutput(fp);
    return EncodeShort(out, 0xFFFE) && EncodeShort(out, 0xE000);
}

bool CDicomHeader::WriteTemplate(CStringA strPath, bool bFlag)
{
    // WriteTemplate(FILE*) closes the file itself.
    return WriteBeside(strPath, true, [this, bFlag](FILE* fp) { return WriteTemplate(fp, bFlag); });
}

// Closes fp on success and on failure, but not when it is null. The flag has no effect here.
bool CDicomHeader::WriteTemplate(FILE* fp, bool)
{
    if (fp == nullptr)
        return false;
    // Converts this header itself and not a copy, so its elements stay converted after the
    // template is written.
    ConvertToNema2();
    CDicomHeader clTemplate;
    // The template is fixed to explicit little endian without preamble and group lengths, whatever
    // the source's flags are.
    clTemplate.m_bHasPreable = false;
    clTemplate.m_bExplicitVRFile = true;
    clTemplate.m_bLittleEndianFile = true;
    clTemplate.m_bHasGroupLength = false;
    for (CDicomTag* lpTag : *this)
    {
        // Group lengths would be wrong once elements are left out, and pixel data has no place in
        // a template.
        if (lpTag->GetElement() == 0x0000 || lpTag->GetGroup() == 0x7FE0)
            continue;
        CDicomTag clCopy(lpTag, false);
        clTemplate.AddTag(&clCopy);
    }
    // The copied sequences get their lengths before anything is written, since EncodeTagItem puts
    // an element's length in front of its content.
    for (CDicomTag* lpTag : clTemplate)
        if (VRIs(lpTag, "SQ") || (VRIs(lpTag, "UN") && lpTag->GetLongSize() == 0xFFFFFFFF))
            clTemplate.CalculateSQSize(lpTag);
    bool bOk = true;
    DicomOutput out = FileOutput(fp);
    for (CDicomTag* lpTag : clTemplate)
    {
        if (lpTag->GetElement() == 0x0000)
            continue;
        if (!clTemplate.EncodeTagItem(out, lpTag))
        {
            bOk = false;
            break;
        }
    }
    // fclose stands first so that it runs after a failed element too; its own failure means that
    // buffered bytes were lost.
    bOk = fclose(fp) == 0 && bOk;
    return bOk;
}

void CDicomHeader::SwapEndianTag(CDicomTag* lpTag)
{
    if (lpTag == nullptr)
        return;
    if (lpTag->GetData() != nullptr)
    {
        CStringA vr = lpTag->GetVR();
        // AT values are pairs of tag numbers and are left as they are here.
        if (strcmp(vr, "AT") != 0)
            DicomSwapByVR(vr, lpTag->GetData(), lpTag->GetDataSize());
    }
    auto s16 = [](unsigned short v) { return static_cast<unsigned short>((v >> 8) | (v << 8)); };
    // A temporary element that only carries the swapped numbers: group 0x0008 becomes 0x0800.
    CDicomTag clSwapped(s16(lpTag->GetGroup()), s16(lpTag->GetElement()));
    unsigned short nShort = s16(lpTag->GetShortSize());
    unsigned int nLong = __builtin_bswap32(lpTag->GetLongSize());
    // The tag numbers have no setter: build the element again around the same value.
    unsigned char* pData = lpTag->GetData();
    uint64_t n = lpTag->GetDataSize();
    unsigned char* pCopy = nullptr;
    if (pData != nullptr && n != 0 && n != 0xFFFFFFFF)
    {
        // The value is duplicated before FreeMem, which releases the element's own buffer.
        pCopy = static_cast<unsigned char*>(malloc(n));
        if (pCopy == nullptr)
            return;
        memcpy(pCopy, pData, n);
    }
    CStringA vr = lpTag->GetVR();
    // Parent and offset are read out before the element is rebuilt and put back afterwards.
    CDicomTag* lpParent = lpTag->GetParentTag();
    unsigned long nOffset = lpTag->GetOffset();
    lpTag->FreeMem();
    lpTag->Create(clSwapped.GetGroup(), clSwapped.GetElement());
    lpTag->SetVR(vr);
    lpTag->SetData(nShort, nLong, pCopy);
    lpTag->SetParentTag(lpParent);
    lpTag->SetOffset(nOffset);
    // The element may be one of this data set's, now of other numbers.
    TagsChanged();
}

// Flags from the transfer syntax and lengths for its VR mode, as every size and every
// serialisation must see them.
void CDicomHeader::PrepareEncoding()
{
    // Sets the VR flag that the next line tests, so it cannot be moved down.
    CheckTransferSyntax();
    if (m_bExplicitVRFile)
        ConvertToExplicitVR(*this);
    else
        ConvertToImplicitVR(*this);
}

uint64_t CDicomHeader::CalculateFileSize()
{
    // Runs the real encoder with an output that only counts, so the size cannot drift from what
    // the serialisation writes. With a deflated syntax the data set is really compressed for this.
    PrepareEncoding();
    DicomOutput out;
    EncodeFile(out);
    return out.count;
}

// ---------------------------------------------------------------------------------------
// Memory serialisation

CDicomHeader::_MEMFILE* CDicomHeader::MemOpen(unsigned char*& pBuffer, unsigned long nCapacity)
{
    void* p = malloc(sizeof(_MEMFILE));
    if (p == nullptr)
        return nullptr;
    // Built inside malloc'ed memory, so it must be released through MemClose, which runs the
    // destructor and then free; delete would not match.
    return new (p) _MEMFILE{pBuffer, nCapacity, 0};
}

// Releases the bookkeeping only and leaves the data buffer alone. The caller's pointer is set to
// null, so a second call does nothing.
void CDicomHeader::MemClose(_MEMFILE*& lpFile)
{
    if (lpFile != nullptr)
    {
        lpFile->~_MEMFILE();
        free(lpFile);
    }
    lpFile = nullptr;
}

// Appends at the position and returns bytes, not elements as fwrite does: size 2 and count 3
// return 6.
unsigned long CDicomHeader::MemWrite(const void* pSource, unsigned long nSize, unsigned long nCount, _MEMFILE* lpFile)
{
    if (lpFile == nullptr)
        return 0;
    uint64_t n = static_cast<uint64_t>(nSize) * nCount;
    if (n == 0)
        return 0;
    // Grows to exactly what is needed: capacity 100, position 96 and 8 new bytes give 104. A
    // buffer of sufficient size is filled without being reallocated.
    if (lpFile->position + n > lpFile->capacity)
    {
        unsigned char* p = static_cast<unsigned char*>(realloc(lpFile->buffer, lpFile->position + n));
        if (p == nullptr)
        {
            // A failed realloc leaves the old block allocated and lpFile->buffer still points to
            // it. The 0 returned differs from the requested size, so Put reports the failure.
            lpFile->capacity = 0;
            lpFile->position = 0;
            return 0;
        }
        lpFile->buffer = p;
        lpFile->capacity = lpFile->position + n;
    }
    memcpy(lpFile->buffer + lpFile->position, pSource, n);
    lpFile->position += n;
    return static_cast<unsigned long>(n);
}

bool CDicomHeader::SerializeFile(unsigned char*& pBuffer, unsigned long& nSize)
{
    // On entry nSize is the capacity of the buffer passed in.
    _MEMFILE* lpFile = MemOpen(pBuffer, nSize);
    if (lpFile == nullptr)
        return false;
    PrepareEncoding();
    DicomOutput out = MemOutput(lpFile);
    bool bOk = EncodeFile(out);
    // Closed on success and failure alike, before the result is looked at.
    MemClose(lpFile);
    if (bOk)
        m_bFirstSave = false;
    return bOk;
}

// Unlike SerializeFile it writes no preamble, leaves out no group and refreshes nothing
// beforehand: the elements go out in list order with the flags as they stand, and m_bFirstSave
// keeps its value.
bool CDicomHeader::SerializeFileForNetTransfer(unsigned char*& pBuffer, unsigned long& nSize)
{
    _MEMFILE* lpFile = MemOpen(pBuffer, nSize);
    if (lpFile == nullptr)
        return false;
    DicomOutput out = MemOutput(lpFile);
    bool bOk = true;
    for (CDicomTag* lpTag : *this)
    {
        if (!EncodeTagItem(out, lpTag))
        {
            bOk = false;
            break;
        }
    }
    // The unparsed rest follows only when all elements were written, since behind a gap it would
    // be misread.
    if (bOk && m_lpUnparsedData != nullptr && m_nUnparsedDataSize != 0)
        bOk = out.Put(m_lpUnparsedData, m_nUnparsedDataSize);
    MemClose(lpFile);
    return bOk;
}

// The null test is needed: an output without a destination only counts and reports success, so a
// missing lpFile would look like a completed write. The call is evaluated after the test. The name
// parameter is not used in the expansion.
#define MEM_TWIN(name, call)                                                                                           \
    {                                                                                                                  \
        DicomOutput out = MemOutput(lpFile);                                                                           \
        return lpFile != nullptr && (call);                                                                            \
    }

// The macro supplies the function bodies, braces included, so each definition ends where its
// MEM_TWIN ends and the next signature follows directly. Like the FILE* functions, these write
// single pieces without preparing flags or lengths.
bool CDicomHeader::SerializePreable(_MEMFILE* lpFile) MEM_TWIN(
    Preable, EncodePreable(out)) bool CDicomHeader::SerializePart10Tags(_MEMFILE* lpFile)
    MEM_TWIN(Part10, EncodePart10Tags(out)) bool CDicomHeader::SerializeTagItem(
        _MEMFILE* lpFile,
        CDicomTag* lpTag) MEM_TWIN(TagItem,
                                   EncodeTagItem(out, lpTag)) bool CDicomHeader::SerializeTags(_MEMFILE* lpFile,
                                                                                               CDicomTag* lpTag)
        MEM_TWIN(Tags, EncodeTags(out, lpTag)) bool CDicomHeader::SerializeVR(
            _MEMFILE* lpFile,
            CDicomTag* lpTag) MEM_TWIN(VR,
                                       EncodeVR(out, lpTag)) bool CDicomHeader::SerializeShort(_MEMFILE* lpFile,
                                                                                               unsigned short nValue)
            MEM_TWIN(Short, EncodeShort(out, nValue)) bool CDicomHeader::SerializeLong(_MEMFILE* lpFile,
                                                                                       unsigned int nValue)
                MEM_TWIN(Long, EncodeLong(out, nValue)) bool CDicomHeader::SerializeVRAndSizes(_MEMFILE* lpFile,
                                                                                               CDicomTag* lpTag)
                    MEM_TWIN(
                        VRAndSizes,
                        EncodeVRAndSizes(out, lpTag,
                                         lpTag->GetDataSize())) bool CDicomHeader::SerializeTagData(_MEMFILE* lpFile,
                                                                                                    CDicomTag* lpTag)
                        MEM_TWIN(TagData,
                                 EncodeTagData(out, lpTag)) bool CDicomHeader::SerializeSequence(_MEMFILE* lpFile,
                                                                                                 CDicomTag* lpTag)
                            MEM_TWIN(Sequence, EncodeSequence(out, lpTag)) bool CDicomHeader::SerializeImageSequence(
                                _MEMFILE* lpFile, CDicomTag* lpTag)
                                MEM_TWIN(ImageSequence,
                                         EncodeImageSequence(
                                             out,
                                             lpTag)) bool CDicomHeader::SerializeSequenceDelimiter(_MEMFILE* lpFile)
                                    MEM_TWIN(
                                        SeqDelim,
                                        EncodeDelimiter(
                                            out,
                                            0xE0DD)) bool CDicomHeader::SerializeSequenceItemDelimiter(_MEMFILE* lpFile)
                                        MEM_TWIN(
                                            ItemDelim,
                                            EncodeDelimiter(
                                                out,
                                                0xE00D)) bool CDicomHeader::SerializeSequenceItemStart(_MEMFILE* lpFile)
                                            MEM_TWIN(ItemStart, EncodeShort(out, 0xFFFE) && EncodeShort(out, 0xE000))

#undef MEM_TWIN
