/*
 * Sends DICOM files to a peer by C-STORE, either for a send job or as the sub-operations of a
 * C-MOVE. A send opens an association, then for each file picks an accepted presentation context,
 * brings the data set into that context's syntax, serialises it, sends it in pieces and waits for
 * the answer before the next file. GetCStoreResponse leaves the peer's status in
 * m_nLastStoreStatus, from which the RequestCStore loops count successes and failures. When a
 * provider is given, progress and the final counts go back to the C-MOVE requester over the
 * provider's own association. EndStore releases the store association and sets the service result.
 */
#include "network/MCStoreSCU.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "network/MCNetCMoveSCP.h"
#include "network/MCNetCStoreSCU.h"
#include "network/MCServiceCP.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"
#include "network/NetSettings.h"

#include <cstdlib>
#include <memory>

namespace
{
// Transfer syntax UIDs must be compared as whole strings: the implicit one is a prefix of the
// other three.
const char* const IMPLICIT_LE = "1.2.840.10008.1.2";
const char* const EXPLICIT_LE = "1.2.840.10008.1.2.1";
const char* const EXPLICIT_BE = "1.2.840.10008.1.2.2";
const char* const JPEG_BASELINE = "1.2.840.10008.1.2.4.50";

// The target syntaxes whose pixel data is encapsulated: JPEG baseline, JPEG lossless, the two JPEG
// 2000 forms and RLE. ConvertFile treats pixel data bound for one of them as needing decoded
// frames.
bool IsEncodedTarget(const CStringA& syntax)
{
    return syntax == JPEG_BASELINE || syntax == "1.2.840.10008.1.2.4.70" || syntax == "1.2.840.10008.1.2.4.90" ||
           syntax == "1.2.840.10008.1.2.4.91" || syntax == "1.2.840.10008.1.2.5";
}

// Looks for the Pixel Data element itself; decoded frames held beside the tags do not count.
bool HasPixelData(CDicomFile* file)
{
    return file->GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)) != nullptr;
}

// Whether the file holds an image of some frame.
bool HasImages(CDicomFile* file)
{
    // The list may hold null entries, so a list that is not empty does not yet prove that there is
    // an image.
    for (MCImage* image : file->m_vImages)
        if (image != nullptr)
            return true;
    return false;
}

// The frames decoded from the pixel data the file holds, for a change of encoding; a file
// read as stored is decoded only when its pixels must change form.
bool DecodeForChange(CDicomFile* file)
{
    // Nothing to do when frames exist already or when the file has no pixel data, as with a
    // document. False therefore means pixel data that could not be decoded.
    if (HasImages(file) || !HasPixelData(file))
        return true;
    file->SetCreateImages(true);
    return file->CreateImages() && HasImages(file);
}

// Decoded frames, the pixel data in explicit VR little endian, ready for a change of byte
// order or VR encoding.
bool ToNativeExplicit(CDicomFile* file)
{
    // Byte order, VR form and syntax are set before RefreshImages, so that the pixel data is
    // written from the frames in the new form.
    file->SetEndian(true);
    file->SetImplicitVR(false);
    file->ConvertToPart10();
    file->SetTransferSyntax(CStringA(EXPLICIT_LE));
    return file->RefreshImages();
}

// The pointers are cleared as well, so a second call on the same list does nothing. RequestCStore
// for a job relies on this, since the association has usually deleted the objects before it.
void DeleteFileObjects(std::vector<MCNetFile>& files)
{
    for (MCNetFile& entry : files)
    {
        delete entry.pDicomFile;
        entry.pDicomFile = nullptr;
    }
}

// The serialised buffers are released with std::free everywhere in this code, so a smart pointer
// over them must not use delete.
struct FreeBytes
{
    void operator()(unsigned char* bytes) const { std::free(bytes); }
};
using Bytes = std::unique_ptr<unsigned char, FreeBytes>;
} // namespace

MCStoreSCU::MCStoreSCU(CStringA strAETitle, bool bTLS) : MCServiceCU(strAETitle, bTLS)
{
    // The pool's SERVICE_TRANSFER_COUNT compares GetService() with this same text, so the two must
    // stay alike.
    m_strService = "C-STORE";
}

// Proposes one context for each distinct SOP class, with the transfer syntax of the first file of
// that class. If two files share a class and the first is JPEG while the second is explicit little
// endian, only JPEG is proposed and ConvertFile has to convert the second. Files without a class
// are passed over.
std::vector<MCPresentationContext> MCStoreSCU::ContextsForFiles(const std::vector<MCNetFile>& vFiles)
{
    std::vector<MCPresentationContext> contexts;
    for (const MCNetFile& file : vFiles)
    {
        bool known = false;
        for (const MCPresentationContext& context : contexts)
            known = known || context.strAbstractSyntax == file.strSOPClassUID;
        // 128 is the most that odd one-byte IDs allow.
        if (known || file.strSOPClassUID.IsEmpty() || contexts.size() >= 128)
            continue;
        MCPresentationContext context;
        // Context IDs must be odd and fit in one byte: the first context gets 1, the second 3, and
        // the 128th gets 2 * 127 + 1 = 255.
        context.nID = static_cast<unsigned char>(2 * contexts.size() + 1);
        context.strAbstractSyntax = file.strSOPClassUID;
        context.vTransferSyntaxes.push_back(file.strTransferSyntaxUID.IsEmpty() ? CStringA(EXPLICIT_LE)
                                                                                : file.strTransferSyntaxUID);
        contexts.push_back(context);
    }
    return contexts;
}

// Pairs proposals with the peer's answers by context ID, since the SOP class is read from the
// proposal. An answer without a transfer syntax counts as not accepted. The search does not stop
// at a match, so the last accepted context for the class wins. 0 can mark "none" because the IDs
// proposed are odd.
bool MCStoreSCU::ChooseContext(const std::vector<MCPresentationContext>& vProposed, const CStringA& strSOPClassUID,
                               CStringA& strSendClass, CStringA& strTarget, unsigned char& nContextID) const
{
    strTarget.Empty();
    nContextID = 0;
    for (const MCPresentationContext& proposed : vProposed)
    {
        if (proposed.strAbstractSyntax != strSOPClassUID)
            continue;
        for (const MCPresentationContext& accepted : m_vPresentationContexts)
            if (accepted.nID == proposed.nID && !accepted.vTransferSyntaxes.empty())
            {
                strSendClass = proposed.strAbstractSyntax;
                strTarget = accepted.vTransferSyntaxes.front();
                nContextID = accepted.nID;
            }
    }
    return nContextID != 0;
}

// Grades an accepted syntax for a stored file, lower being better: 0 needs no conversion, 1 is
// uncompressed, 2 is a lossless encoding, and -1 rules the syntax out.
int MCStoreSCU::RetrieveRank(const CStringA& strStored, const CStringA& strTarget)
{
    if (strTarget.IsEmpty())
        return -1;
    // Tested before the lists below, so a file stored as JPEG baseline can still go out as JPEG
    // baseline, while a file stored in another syntax cannot be turned into it.
    if (strTarget == strStored)
        return 0;
    if (strTarget == EXPLICIT_LE || strTarget == IMPLICIT_LE || strTarget == EXPLICIT_BE)
        return 1;
    // Only encodings that keep every sample; never a lossy generation the archive did not hold.
    if (strTarget == "1.2.840.10008.1.2.4.70" || strTarget == "1.2.840.10008.1.2.4.90" ||
        strTarget == "1.2.840.10008.1.2.5")
        return 2;
    return -1;
}

// Picks the accepted context that costs the stored file least. For a file stored as explicit
// little endian, answers in the order JPEG lossless, implicit, explicit have the ranks 2, 1 and 0,
// so the third is taken. When nothing fits, nContextID is 0 and strTarget keeps its old value.
bool MCStoreSCU::ChooseRetrieveContext(const std::vector<MCPresentationContext>& vAccepted,
                                       const CStringA& strSOPClassUID, const CStringA& strStored, CStringA& strTarget,
                                       unsigned char& nContextID)
{
    int best = -1;
    nContextID = 0;
    for (const MCPresentationContext& context : vAccepted)
    {
        if (context.strAbstractSyntax != strSOPClassUID || context.vTransferSyntaxes.empty())
            continue;
        const int rank = RetrieveRank(strStored, context.vTransferSyntaxes.front());
        // The strict comparison keeps the first of several contexts with the same rank.
        if (rank >= 0 && (best < 0 || rank < best))
        {
            best = rank;
            strTarget = context.vTransferSyntaxes.front();
            nContextID = context.nID;
        }
    }
    return nContextID != 0;
}

// Expects a file already read as stored. Only when the syntax must change is it read again from
// the path, with the second argument true, and then converted.
bool MCStoreSCU::PrepareStoredFile(CDicomFile* lpFile, const CStringA& strPath, CStringA& strTarget)
{
    if (lpFile == nullptr)
        return false;
    // Its own syntax: the data set goes as it is stored, no decode and no second encoding.
    if (lpFile->GetTransferSyntax() == strTarget)
        return true;
    return lpFile->ReadFileForSerialization(strPath, true) && ConvertFile(lpFile, strTarget, true);
}

// Brings a file into the target syntax in memory, keeping native pixel bytes where it can and
// going through decoded frames otherwise. bAlways skips the shortcut for a file whose syntax
// already matches.
bool MCStoreSCU::ConvertFile(CDicomFile* lpFile, CStringA& strTarget, bool bAlways)
{
    if (!lpFile)
        return false;
    // Taken before any decoding, because the later steps ask whether the file came with pixel data
    // of its own.
    const bool pixels = HasPixelData(lpFile);
    // A file already in the context's syntax goes as it is, whatever the syntax: the bytes on
    // the wire must be in the syntax the context was accepted with.
    if (!bAlways && lpFile->GetTransferSyntax() == strTarget)
    {
        // Already in the syntax: only frames without their pixel data need encoding.
        if (pixels)
            return true;
        if (strTarget == JPEG_BASELINE)
            lpFile->SetQuality(DNL_GetCompressedUSFileQuality());
        // A file without pixel data and without frames has nothing to encode and passes as it is.
        return lpFile->m_vImages.empty() || lpFile->RefreshImages();
    }
    if (strTarget != IMPLICIT_LE && strTarget != EXPLICIT_BE && !IsEncodedTarget(strTarget))
        strTarget = EXPLICIT_LE;
    // Native pixel data changes only its byte order between the native syntaxes; anything
    // else is decoded and encoded again.
    const bool native = lpFile->IsUncompressed() && !IsEncodedTarget(strTarget);
    // From explicit to implicit little endian both ends are uncompressed and this step is skipped.
    // From JPEG lossless to explicit little endian, native is false and the frames must be decoded
    // first.
    if (!native && !DecodeForChange(lpFile))
        return false;
    // Says whether the pixel data must be written anew from frames. An uncompressed file going to
    // another native syntax keeps its bytes even if frames are loaded; the frames are used there
    // only when the pixel data element is absent.
    const bool frames = HasImages(lpFile) && (!native || !pixels);
    if (strTarget == IMPLICIT_LE || strTarget == EXPLICIT_BE)
    {
        // Encapsulated pixel data has no form in these syntaxes: decode it first.
        if (frames && !ToNativeExplicit(lpFile))
            return false;
        // Only this conversion reports failure through its own return value; the big-endian one
        // below is taken as done.
        if (strTarget == IMPLICIT_LE)
            return lpFile->ConvertToNema2();
        lpFile->ConvertToBigEndian();
        return true;
    }
    // Values are held in memory in our byte order: a big-endian file only needs the flag.
    lpFile->SetEndian(true);
    lpFile->SetImplicitVR(false);
    lpFile->ConvertToPart10();
    // The quality must be set before RefreshImages encodes the frames, and it is set for JPEG
    // baseline alone.
    if (strTarget == JPEG_BASELINE)
        lpFile->SetQuality(DNL_GetCompressedUSFileQuality());
    lpFile->SetTransferSyntax(strTarget);
    if (frames)
        return lpFile->RefreshImages();
    // Native pixel data keeps its bytes; other pixel data that could not be decoded cannot be
    // sent in another syntax.
    return native || !pixels;
}

// Turns the file into the bare data set that goes over the network. It changes the file object,
// which afterwards lacks its file meta information. On success the caller owns the buffer and must
// release it with std::free; on failure the pointer is null.
bool MCStoreSCU::SerializeFile(CDicomFile* lpFile, unsigned char*& pBytes, uint64_t& nLength)
{
    pBytes = nullptr;
    nLength = 0;
    // The preamble and the group 0002 elements belong to the file format, not to the transmitted
    // data set; the receiver knows the syntax from the presentation context.
    lpFile->SetHasPreable(false);
    // Relies on the low groups standing at the front: each pass removes the first tag and the loop
    // stops at the first group above 0002.
    while (!lpFile->empty() && lpFile->front()->GetGroup() <= 0x0002)
        lpFile->CTagArray::RemoveTag(0ul);
    // An empty result is treated as a failure too, so a caller that gets true has at least one
    // byte to send.
    if (!lpFile->SerializeFileForNetTransfer(pBytes, nLength) || !pBytes || nLength == 0)
    {
        std::free(pBytes);
        pBytes = nullptr;
        return false;
    }
    return true;
}

void MCStoreSCU::ReportNotSent(const CStringA& strReason, const CStringA& strPath)
{
    const CStringA file = "The file " + strPath + "\r\n   was NOT sent\r\n";
    InsertLog(strReason);
    InsertLog(file);
    AppendLogMessage("# " + strReason + "# " + file + "\r\n");
    // The reasons end in a line break for the log. It is trimmed here so that the failure reason
    // reads on one line, as in "The file could not be read: " followed by the path.
    CStringA reason = strReason;
    reason.TrimRight();
    SetFailureReason(reason + ": " + strPath);
}

// Gives the message ID of the C-MOVE that the store serves, or 0 for a store that no C-MOVE asked
// for.
unsigned short MCStoreSCU::MoveOriginatorID(MCServiceCP* lpServiceCP) const
{
    return lpServiceCP ? lpServiceCP->GetMessageID() : 0;
}

// Reports to the C-MOVE requester. The message is sized, sent and logged with the provider's
// association, while the short progress lines go to this store. The result says whether the whole
// response went out, not whether the files did.
bool MCStoreSCU::SendMoveResponse(MCServiceCP* lpServiceCP, MCNetFieldArray& request, unsigned short nStatus,
                                  unsigned long nRemaining, unsigned long nCompleted, unsigned long nFailed,
                                  unsigned long nWarning, const std::vector<CStringA>& vFailedUIDs)
{
    InsertLog("Sending C-MOVE-RSP");
    // The counts travel as 16-bit values. A count of 70000 is reported as 65535; a plain cast
    // would have wrapped it to 4464.
    const auto count = [](unsigned long value) { return static_cast<unsigned short>(value > 0xFFFF ? 0xFFFF : value); };
    MCNetFieldArray response;
    std::unique_ptr<MCNetData> message(
        MCNetCMoveSCP(lpServiceCP->m_nMaximumLength)
            .CreateCMoveRSP(request, lpServiceCP->GetContextID(), nStatus, count(nRemaining), count(nCompleted),
                            count(nFailed), count(nWarning), response, vFailedUIDs, lpServiceCP->m_nSyntax));
    // Without a message the size is 0, and the next line then stops before it calls Send or
    // touches the null pointer.
    const long size = message ? static_cast<long>(message->GetDataSize()) : 0;
    const bool sent = size > 0 && lpServiceCP->Send(message->GetData(), size, 0) == size;
    CStringA line;
    line.Format(sent ? "    - C-MOVE-RSP was sent\r\n%s\r\n\r\n" : "    - C-MOVE-RSP was NOT sent\r\n%s\r\n\r\n",
                static_cast<const char*>(response.ToString()));
    if (message)
        lpServiceCP->AppendLogMessage(line);
    InsertLog(sent ? "C-MOVE-RSP was sent" : "C-MOVE-RSP was NOT sent");
    MCServicePool::UpdateServiceData(lpServiceCP);
    return sent;
}

// Used when the store association could not be opened: every file is reported as a failed
// sub-operation with a refusal status. The result is still whether that response was sent.
bool MCStoreSCU::RefuseMove(MCServiceCP* lpServiceCP, MCNetFieldArray& request, unsigned long nFiles)
{
    const bool sent = SendMoveResponse(lpServiceCP, request, 0xA702, 0, 0, nFiles, 0, {});
    lpServiceCP->SetResult(false);
    return sent;
}

// Sends one file and waits for its answer. False means only that the request went out and no
// answer came; the caller must then count this file and end the loop. A request that could not be
// sent is counted here and gives true, so the caller goes on to the next file.
bool MCStoreSCU::SendFile(unsigned long nFile, unsigned long nFiles, unsigned char nContextID,
                          unsigned short nMoveOriginatorID, const CStringA& strSOPClassUID,
                          const CStringA& strSOPInstanceUID, const unsigned char* pData, uint64_t nLength, bool bReport,
                          unsigned short& nFailed)
{
    CStringA line;
    InsertLog("Sending C-CSTORE-RQ");
    line.Format("Sending file %lu from %lu file(s)", nFile, nFiles);
    InsertLog(line);
    MCServicePool::UpdateServiceData(this);
    if (!SendCStoreRequest(0, nFile, nFiles, nContextID, nMoveOriginatorID, strSOPClassUID, strSOPInstanceUID, pData,
                           static_cast<unsigned long>(nLength)))
    {
        if (bReport)
        {
            InsertLog("The C-STORE-RQ was NOT sent\r\n");
            AppendLogMessage("# The C-STORE-RQ was NOT sent\r\n\r\n");
        }
        InsertLog("C-STORE-RQ was NOT sent");
        ++nFailed;
        return true;
    }
    InsertLog("C-STORE-RQ was sent");
    InsertLog("Receiving C-STORE-RSP");
    // nFailed is left alone on this path, because the caller adds this file together with those
    // that follow.
    if (!GetCStoreResponse())
    {
        InsertLog("C-STORE-RSP was NOT received");
        return false;
    }
    InsertLog("C-STORE-RSP was received");
    return true;
}

// Ends the association and settles the outcome. True needs a release that was sent, no failed file
// and no cancel; a release that could not be sent makes the result "Failed" even when all files
// were stored.
bool MCStoreSCU::EndStore(unsigned short nFailed, bool bReportRelease)
{
    SetAction("");
    if (!RequestARelease("C-STORE"))
    {
        if (bReportRelease)
        {
            InsertLog("The A-RELEASE Request was NOT sent\r\n");
            AppendLogMessage("# The A-RELEASE Request was NOT sent\r\n\r\n");
        }
        SetServiceResult("Failed");
        return false;
    }
    // A cancelled store is never a success, however its files fared.
    SetServiceResult(m_bCancelled ? "Cancelled" : nFailed == 0 ? "Succeeded" : "Failed");
    return nFailed == 0 && !m_bCancelled;
}

// Sends files already loaded in memory. It takes over the file objects of vFiles and deletes them
// on every path, so the caller must not use them afterwards.
bool MCStoreSCU::RequestCStore(MCNetFieldArray request, std::vector<MCNetFile>& vFiles,
                               std::vector<MCPresentationContext> vContexts, MCServiceCP* lpServiceCP)
{
    SetServiceResult("");
    // Declared outside the block so that the answer outlives the waiting guard, whose life must
    // end with the wait itself.
    bool bAccepted = false;
    {
        // A cancel while the node has not accepted yet cuts the wait short.
        const MCSendProgress::WaitingForAccept waiting(m_pSendProgress.get(), GetSocket());
        bAccepted = OpenAssociation("C-STORE", vContexts);
    }
    if (!bAccepted)
    {
        DeleteFileObjects(vFiles);
        // A cancel during the wait also shows up as an association that was not accepted, so it is
        // checked before the result is put down as a failure.
        if (m_pSendProgress && m_pSendProgress->CancelRequested())
        {
            m_bCancelled = true;
            const CStringA line = "# The send was cancelled before the node accepted the association\r\n\r\n";
            InsertLog(line);
            AppendLogMessage(line);
            SetServiceResult("Cancelled");
            return false;
        }
        SetServiceResult("Failed");
        return false;
    }
    unsigned short failed = 0;
    const unsigned long n = static_cast<unsigned long>(vFiles.size());
    // The follower learns of each file once it is done with: stored when no failure came.
    unsigned short failedBefore = 0;
    bool bFileOpen = false;
    // Reports the file opened by the previous pass. Running it at the top of the loop and once
    // after it covers every continue and break with one call for each started file. On the first
    // pass no file is open, so it does nothing.
    const auto fileDone = [&]
    {
        if (bFileOpen && m_pSendProgress)
            m_pSendProgress->FileAnswered(failed == failedBefore);
        bFileOpen = false;
    };
    for (unsigned long i = 1; i <= n; ++i)
    {
        fileDone();
        // Between two files the association is idle: a cancel ends it with a release.
        if (m_pSendProgress && m_pSendProgress->CancelRequested())
        {
            m_bCancelled = true;
            CStringA line;
            // i is the file about to start, so i - 1 are done. A cancel seen at i = 4 after one
            // failure reports 4 - 1 - 1 = 2 files sent.
            line.Format("# The send was cancelled: %lu of %lu files were sent\r\n\r\n", i - 1 - failed, n);
            InsertLog(line);
            AppendLogMessage(line);
            break;
        }
        // Remembered for each file, so that fileDone and the status check can tell whether this
        // file raised the count.
        failedBefore = failed;
        bFileOpen = true;
        MCNetFile& entry = vFiles[i - 1];
        // An entry whose file could not be read is not sent and counts as failed.
        if (!entry.pDicomFile)
        {
            ReportNotSent("The file could not be read\r\n", entry.strFilePath);
            ++failed;
            continue;
        }
        InsertLog("Sending the next file...");
        CStringA sendClass;
        CStringA target;
        unsigned char contextID = 0;
        // The choice is made for each file, because files of different SOP classes use different
        // contexts on the one association.
        if (!ChooseContext(vContexts, entry.strSOPClassUID, sendClass, target, contextID))
        {
            ReportNotSent("The Presentation Context " + entry.strSOPClassUID + " is not supported\r\n",
                          entry.strFilePath);
            ++failed;
            continue;
        }
        CDicomFile* file = entry.pDicomFile;
        if (!ConvertFile(file, target, false))
        {
            ReportNotSent("The file could not be converted to " + target + "\r\n", entry.strFilePath);
            ++failed;
            continue;
        }
        if (file->GetSOPInstanceUID().IsEmpty())
        {
            ReportNotSent("The file does not have a valid SOP Instance UID\r\n", entry.strFilePath);
            ++failed;
            continue;
        }
        InsertLog("Serializing the file...");
        unsigned char* raw = nullptr;
        uint64_t length = 0;
        if (!SerializeFile(file, raw, length) || length > 0xFFFFFFFFull)
        {
            // Matters when serialising worked but the data set is longer than 32 bits can state:
            // the buffer is then still held here. In the other case the pointer is null, which
            // free accepts.
            std::free(raw);
            ReportNotSent("The file does not serialized successfully\r\n", entry.strFilePath);
            InsertLog("Serializing failed");
            ++failed;
            continue;
        }
        // From here the buffer is released at the end of the pass, also when the loop breaks.
        Bytes bytes(raw);
        InsertLog("The file was serialized");
        // Starts from a failure status, so a file counts as stored only if an answer says so. When
        // the request itself could not be sent, SendFile has already counted the file, and the
        // comparison with failedBefore keeps it from being counted twice.
        m_nLastStoreStatus = 0xC000;
        // When no answer comes, the rest is counted at once. With n = 5, i = 3 and no earlier
        // failure, failed becomes 0 + 1 + 2 = 3, for files 3, 4 and 5.
        if (!SendFile(i, n, contextID, MoveOriginatorID(lpServiceCP), sendClass, entry.strSOPInstanceUID, bytes.get(),
                      length, true, failed))
        {
            // No answer: this file and those after it did not go.
            failed = static_cast<unsigned short>(failed + 1 + (n - i));
            break;
        }
        // A failure status answers a file that the node did not keep.
        if (failed == failedBefore && m_nLastStoreStatus != 0x0000 && (m_nLastStoreStatus & 0xF000) != 0xB000)
            ++failed;
        // Between files the requester gets a pending status with the counts so far: after the
        // first of three files stored, 2 remain and 1 is completed. The last file gets the final
        // status instead, 0x0000 without failures and 0xB000 otherwise.
        if (lpServiceCP && i < n)
            SendMoveResponse(lpServiceCP, request, 0xFF00, n - i, i - failed, failed, 0, {});
        else if (lpServiceCP)
            lpServiceCP->SetResult(
                SendMoveResponse(lpServiceCP, request, failed == 0 ? 0x0000 : 0xB000, 0, n - failed, failed, 0, {}));
    }
    // Closes the last file, which no further pass of the loop would report.
    fileDone();
    DeleteFileObjects(vFiles);
    return EndStore(failed, true);
}

// Sends files from their paths, each read only when its turn comes. With a provider, the return
// value says whether the closing C-MOVE response was sent, not whether every file was stored;
// without one it is the outcome of the store.
bool MCStoreSCU::RequestCStore(MCNetFieldArray request, std::vector<CCStoreData>& vFiles,
                               std::vector<MCPresentationContext> vContexts, MCServiceCP* lpServiceCP)
{
    SetServiceResult("");
    if (!OpenAssociation("C-STORE", vContexts))
    {
        SetServiceResult("Failed");
        return lpServiceCP ? RefuseMove(lpServiceCP, request, static_cast<unsigned long>(vFiles.size())) : false;
    }
    unsigned short failed = 0;
    unsigned long completed = 0;
    unsigned long warning = 0;
    std::vector<CStringA> failedUIDs;
    const unsigned long n = static_cast<unsigned long>(vFiles.size());
    for (unsigned long i = 1; i <= n; ++i)
    {
        // The C-MOVE's requester may cancel it: the retrieve ends before the next
        // sub-operation, with the counts so far.
        if (lpServiceCP && lpServiceCP->CancelRequested())
        {
            // File i has not been started, so it belongs to the remaining ones: a cancel seen at i
            // = 4 of 10 reports 10 - 4 + 1 = 7.
            const bool sent =
                SendMoveResponse(lpServiceCP, request, 0xFE00, n - i + 1, completed, failed, warning, failedUIDs);
            lpServiceCP->SetResult(sent);
            EndStore(failed, false);
            return sent;
        }
        const CCStoreData& found = vFiles[i - 1];
        CStringA sendClass;
        CStringA target;
        unsigned char contextID = 0;
        // Created anew in each pass and destroyed at its end, so only one file is in memory at a
        // time, however long the list is.
        auto file = std::make_unique<CDicomFile>();
        CStringA instance;
        // The instance UID comes from the file itself. It stays empty when the file cannot be
        // read, which the condition below uses as its sign of an unusable file.
        if (file->ReadFileForSerialization(found.m_strFilePath, false))
        {
            instance = file->GetSOPInstanceUID();
            instance.Trim();
        }
        unsigned char* raw = nullptr;
        uint64_t length = 0;
        const unsigned short failedBefore = failed;
        // No accepted context, unreadable, without SOP Instance UID or not serialisable: the
        // file cannot be sent, a failed sub-operation.
        // The accepted context that suits the stored syntax best.
        std::vector<MCPresentationContext> accepted;
        for (const MCPresentationContext& proposed : vContexts)
            for (const MCPresentationContext& answer : m_vPresentationContexts)
                if (answer.nID == proposed.nID && !answer.vTransferSyntaxes.empty())
                {
                    accepted.push_back(answer);
                    // ChooseRetrieveContext compares SOP classes, so each answer is given the
                    // class of the proposal with the same ID.
                    accepted.back().strAbstractSyntax = proposed.strAbstractSyntax;
                }
        sendClass = found.m_strSOPClassUID;
        // The order matters: the first failing test ends the chain, so the context is chosen only
        // for a readable file, conversion needs the chosen target, and serialising comes last
        // because it strips the file object.
        if (instance.IsEmpty() ||
            !ChooseRetrieveContext(accepted, found.m_strSOPClassUID, file->GetTransferSyntax(), target, contextID) ||
            !PrepareStoredFile(file.get(), found.m_strFilePath, target) || !SerializeFile(file.get(), raw, length) ||
            length > 0xFFFFFFFFull)
        {
            std::free(raw);
            ++failed;
        }
        else
        {
            Bytes bytes(raw);
            // A failure status again, so that an answer without a usable status cannot pass for a
            // success.
            m_nLastStoreStatus = 0xC000;
            if (!SendFile(i, n, contextID, MoveOriginatorID(lpServiceCP), sendClass, instance, bytes.get(), length,
                          false, failed))
            {
                // No response: the destination's association is gone, and with it this file
                // and the ones not yet sent.
                failed = static_cast<unsigned short>(failed + 1 + (n - i));
                // Only this file's UID can be listed, as those after it have not been read yet.
                // The break skips the general listing further down, so the UID is not added twice.
                if (!instance.IsEmpty())
                    failedUIDs.push_back(instance);
                break;
            }
            // Skipped when SendFile has already counted a request that could not be sent.
            // Otherwise the status decides: 0x0000 is completed, anything from 0xB000 to 0xBFFF,
            // such as 0xB007, is a warning, and the rest, such as 0xA700, is a failure.
            if (failed == failedBefore)
            {
                if (m_nLastStoreStatus == 0x0000)
                    ++completed;
                else if ((m_nLastStoreStatus & 0xF000) == 0xB000)
                    ++warning;
                else
                    ++failed;
            }
        }
        if (failed != failedBefore && !instance.IsEmpty())
            failedUIDs.push_back(instance);
        // Pending responses carry counts only; the list of failed instances is kept for the final
        // or cancel response. After the last file nothing is sent here, because the final response
        // follows.
        if (lpServiceCP && i < n)
            SendMoveResponse(lpServiceCP, request, 0xFF00, n - i, completed, failed, warning, {});
    }
    if (!lpServiceCP)
        return EndStore(failed, false);
    // The final response: a success only when every sub-operation was; otherwise "complete,
    // one or more failures or warnings" with the counts and the failed instances.
    const bool finalSent = SendMoveResponse(lpServiceCP, request, failed == 0 && warning == 0 ? 0x0000 : 0xB000, 0,
                                            completed, failed, warning, failedUIDs);
    // Warnings alone do not spoil the result. Two completed files and one warning give the status
    // 0xB000, yet the provider's result is true.
    lpServiceCP->SetResult(finalSent && failed == 0);
    // The store association is released after the requester has its answer, and the outcome of the
    // release does not change what is returned.
    EndStore(failed, false);
    return finalSent;
}

// Sends one data set as a run of messages no larger than the peer accepts. The command set goes
// with the first message, and the last one is marked as such for the builder. False after some
// pieces have gone leaves the request incomplete.
bool MCStoreSCU::SendCStoreRequest(unsigned char nUnused, unsigned long nFile, unsigned long nFiles,
                                   unsigned char nContextID, unsigned short nMoveOriginatorID, CStringA strSOPClassUID,
                                   CStringA strSOPInstanceUID, const unsigned char* pData, unsigned long nLength)
{
    (void)nUnused;
    if (!IsConnected())
        return false;
    m_strLogMessage += PeerLine("# Sending C-STORE-RQ to AE Title \"%s\"...\r\n");
    if (nLength == 0)
        return true;
    // A peer without a limit gets the data set in one piece, as far as a PDU length can say.
    const uint64_t pieceSize =
        m_nMaximumLength > 12 ? m_nMaximumLength - 12 : (m_nMaximumLength == 0 ? 0xFFFFFFFFull - 12 : 1);
    // The first request keeps the message ID the association already has; each later one takes the
    // next. After 65535 comes 1, so the step does not produce 0.
    if (m_bStoreRequested)
        m_nMessageID = static_cast<unsigned short>(m_nMessageID == 0xFFFF ? 1 : m_nMessageID + 1);
    m_bStoreRequested = true;
    // For one peer title the number of files is used as the message ID in place of the
    // association's own.
    const unsigned short messageID =
        m_strPeerAETitle == "MERIDWEB" ? static_cast<unsigned short>(nFiles) : GetMessageID();
    MCNetCStoreSCU builder(m_nMaximumLength);
    for (uint64_t offset = 0; offset < nLength;)
    {
        const uint64_t piece = nLength - offset < pieceSize ? nLength - offset : pieceSize;
        const bool first = offset == 0;
        MCNetFieldArray command;
        std::unique_ptr<MCNetData> message(builder.CreateCStoreRQ(
            nContextID, strSOPClassUID, strSOPInstanceUID, pData + offset, static_cast<unsigned long>(piece), first,
            offset + piece == nLength, messageID, nMoveOriginatorID, command));
        if (!message)
            return false;
        // Advanced before the progress text is built, so the percentage includes the piece about
        // to go: 16372 of 40000 bytes shows 40.93%, and the last piece shows 100.00%.
        offset += piece;
        CStringA action;
        action.Format("Sending file %lu from %lu (%.2f%%)", nFile, nFiles,
                      100.0 * static_cast<double>(offset) / static_cast<double>(nLength));
        SetAction(action);
        const long size = static_cast<long>(message->GetDataSize());
        // A short write counts as a failure, since the peer would be left with a broken message.
        if (Send(message->GetData(), size, 0) != size)
            return false;
        // The command is logged once, because only the first message carries it.
        if (first)
            m_strLogMessage += ListText(command);
    }
    return true;
}

// Waits for the answer to the request just sent. True means that an answer was read, whatever its
// status; the callers judge the file by m_nLastStoreStatus.
bool MCStoreSCU::GetCStoreResponse()
{
    std::vector<unsigned char> buffer;
    MCNetCStoreSCU parser(m_nMaximumLength);
    return WaitForResponse(
        "CStoreResponse", "### C-STORE request was aborted by the server\r\n", buffer,
        [&](std::vector<unsigned char>& bytes)
        {
            MCNetFieldArray command;
            // Partial data asks the wait for more bytes, while anything else that cannot be parsed
            // ends it as failed.
            if (!parser.GetCStoreRQResponse(bytes.data(), static_cast<unsigned long>(bytes.size()), command))
                return parser.IsPartialData() ? WaitStep::More : WaitStep::Failed;
            const MCNetField* answered = command.GetField(0x0000, 0x0900);
            // The status must be present and two bytes long. An answer without one is recorded as
            // 0xC000 and so counts as a failure.
            m_nLastStoreStatus = answered && answered->m_pData && answered->GetDataSize() == 2
                                     ? static_cast<unsigned short>(answered->ToULong())
                                     : 0xC000;
            // A warning means that the peer kept the file, so it sets no failure reason.
            if (m_nLastStoreStatus != 0x0000 && (m_nLastStoreStatus & 0xF000) != 0xB000)
                SetFailureReason(StatusText(command));
            CStringA text = PeerLine("    - C-STORE-RSP was received from AE Title \"%s\"\r\n");
            text += command.ToString() + "\r\n";
            if (command.GetFieldCount() > 0)
            {
                const MCNetField* sopClass = command.GetField(0x0000, 0x0002);
                const MCNetField* sopInstance = command.GetField(0x0000, 0x1000);
                const MCNetField* status = command.GetField(0x0000, 0x0900);
                const char* outcome = "?";
                if (status && status->m_pData && status->GetDataSize() == 2)
                    outcome = status->ToULong() == 0 ? "was sent successfully" : "was NOT sent successfully";
                CStringA line;
                // Missing fields print as a question mark. The string pointers taken from ToString
                // stay valid until this call has finished, so they must not be stored for later
                // use.
                line.Format("# SOP-Class-UID:%s  SOP-Instance-UID:%s %s\r\n\r\n",
                            sopClass ? static_cast<const char*>(sopClass->ToString()) : "?",
                            sopInstance ? static_cast<const char*>(sopInstance->ToString()) : "?", outcome);
                text += line;
            }
            AppendLogMessage(text);
            return WaitStep::Done;
        });
}

// Loads the files of a job that are not in memory yet and fills in the UIDs from which
// ContextsForFiles builds its proposals. An unreadable file leaves its entry without an object,
// and the send later reports it and counts it as failed. Without a store, no progress is shown.
void MCStoreSCU::ReadJobFiles(MCNetJob& job, MCStoreSCU* lpStore)
{
    const unsigned long n = static_cast<unsigned long>(job.m_vFiles.size());
    for (unsigned long i = 1; i <= n; ++i)
    {
        MCNetFile& entry = job.m_vFiles[i - 1];
        if (entry.pDicomFile)
            continue;
        if (lpStore)
        {
            CStringA action;
            action.Format("Reading file %lu from %lu", i, n);
            lpStore->SetAction(action);
        }
        // As stored: decoded only when the accepted syntax asks for another encoding.
        auto file = std::make_unique<CDicomFile>();
        if (!file->ReadFileForSerialization(entry.strFilePath, false))
            continue;
        entry.strSOPClassUID = file->GetSOPClassUID();
        entry.strSOPInstanceUID = file->GetSOPInstanceUID();
        entry.strTransferSyntaxUID = file->GetTransferSyntax();
        // Ownership passes to the entry here; DeleteFileObjects frees the object later.
        entry.pDicomFile = file.release();
    }
}

// Runs a whole job with an association of its own. The files are read before connecting, because
// the proposal depends on their SOP classes and syntaxes and the peer need not wait while they
// load.
bool MCStoreSCU::RequestCStore(MCNetJob& job, bool bSkipConnect)
{
    MCStoreSCU store(job.m_strAETitle, job.m_bTLS);
    store.SetSendProgress(job.m_pSendProgress);
    ReadJobFiles(job, &store);
    // Contexts that came with the job are used as they are.
    if (job.m_vPresentationContexts.empty())
        job.m_vPresentationContexts = ContextsForFiles(job.m_vFiles);
    bool result = false;
    if (job.m_vPresentationContexts.empty())
    {
        // Nothing to propose: no association is asked for, and the first file says why.
        CStringA reason = "No file can be sent";
        // Only the first unusable file is named. A job without files keeps the general text.
        for (const MCNetFile& entry : job.m_vFiles)
            if (entry.pDicomFile == nullptr || entry.strSOPClassUID.IsEmpty())
            {
                reason =
                    (entry.pDicomFile == nullptr ? "The file could not be read: " : "The file has no SOP Class UID: ") +
                    entry.strFilePath;
                break;
            }
        store.SetFailureReason(reason);
        store.SetServiceResult("Failed");
    }
    else if (bSkipConnect || store.Connect(job.m_strHost, job.m_nPort))
    {
        store.SetConnectionStatus("Connected");
        result = store.RequestCStore(job.m_Identifier, job.m_vFiles, job.m_vPresentationContexts, nullptr);
    }
    // Files the association never reached are not left behind.
    DeleteFileObjects(job.m_vFiles);
    // The record is refreshed once more while the association still exists, so that it shows the
    // final state.
    MCServicePool::UpdateServiceData(&store);
    // The store is a local object, so it is only taken out of the registry. DeleteService would
    // call delete on it.
    MCServicePool::RemoveService(&store);
    return result;
}

// Sends files that the caller has already loaded, with their UIDs filled in, because this path
// does not read them. True says that there were files and the send was run; it does not tell how
// the send ended.
bool MCStoreSCU::RequestCStore(_SERVERLIST& node, std::vector<MCNetFile>& vFiles, int nSocket)
{
    if (vFiles.empty())
        return false;
    MCNetJob job;
    job.m_nJobType = MCNetJob::JOB_CSTORE;
    job.m_strAETitle = node.szAETitle;
    job.m_strHost = node.szHost;
    job.m_nPort = node.nPort;
    job.m_bTLS = node.bTLS;
    job.m_vPresentationContexts = ContextsForFiles(vFiles);
    // Copies the entries but not the file objects: both lists point to the same objects until the
    // send deletes them, which is why the caller's pointers are cleared afterwards.
    job.m_vFiles = vFiles;
    MCStoreSCU store(job.m_strAETitle, job.m_bTLS);
    RequestCStore(store, job, nSocket, false);
    // The file objects were the job's copies' and are gone now.
    for (MCNetFile& entry : vFiles)
        entry.pDicomFile = nullptr;
    return true;
}

// Runs a job on an association made by the caller. With bSkipConnect the given socket is used as
// it stands, without a call to Connect. The store leaves the registry on both paths, but the
// object stays the caller's.
bool MCStoreSCU::RequestCStore(MCStoreSCU& store, MCNetJob& job, int nSocket, bool bSkipConnect)
{
    store.SetSocket(nSocket);
    if (!bSkipConnect && !store.Connect(job.m_strHost, job.m_nPort))
    {
        // The association normally deletes the file objects; when it is not reached, that has to
        // happen here.
        DeleteFileObjects(job.m_vFiles);
        MCServicePool::UpdateServiceData(&store);
        MCServicePool::RemoveService(&store);
        return false;
    }
    store.SetConnectionStatus("Connected");
    const bool result = store.RequestCStore(job.m_Identifier, job.m_vFiles, job.m_vPresentationContexts, nullptr);
    MCServicePool::UpdateServiceData(&store);
    MCServicePool::RemoveService(&store);
    return result;
}
