/*
 * Runs a whole print job as requester over one association: printer query, film session, then for
 * each film a film box, its images, the print action and the box's deletion, and at last the
 * session's deletion and the release. RequestPrint drives this through Step, which pairs one send
 * with one receive. Requests leave through SendRequest, and responses come in through
 * ReadResponse, which gathers bytes until one can be parsed. The order is binding, because
 * responses store the session and image box UIDs in members that later requests read.
 */
#include "network/MCPrintSCU.h"

#include "core/Portability.h"
#include "network/MCNetNActionSCU.h"
#include "network/MCNetNCreateSCU.h"
#include "network/MCNetNDeleteSCU.h"
#include "network/MCNetNGetSCU.h"
#include "network/MCNetNSetSCU.h"
#include "network/MCNetMessage.h"
#include "network/MCServicePool.h"
#include "network/NetGlobals.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

namespace
{
constexpr const char* FILM_SESSION = "1.2.840.10008.5.1.1.1";
constexpr const char* FILM_BOX = "1.2.840.10008.5.1.1.2";
// The most one Receive call takes; a longer response is gathered over several rounds of the loop
// in ReadResponse.
constexpr long RECEIVE_SIZE = 16384;

// Status texts of the two creation responses.
const char* CreateStatusText(unsigned short status)
{
    // Null means there is no text for the status, success included, and the callers then log
    // nothing.
    switch (status)
    {
        case 0x0106: return "Error 0x0106: Invalid Attribute Value";
        case 0x0213: return "Error 0x0213: Resource limitation";
        case 0xB600: return "Error 0xB600: Memory allocation not supported";
        default: return nullptr;
    }
}
} // namespace

MCPrintSCU::MCPrintSCU(CStringA strAETitle, bool bTLS) : MCServiceCU(strAETitle, bTLS)
{
    m_strService = "PRINT";
}

MCPrintSCU::~MCPrintSCU()
{
    m_strService = "PRINT";
}

// Must stay in step with the display format table that MCNetNCreateSCU::ImageDisplayFormat reads,
// as the same index is used for both. Format 3 gives 4 images, for example. An index of 14 or more
// gives 1, the count of entry 0, which is also the entry the text falls back to.
unsigned int MCPrintSCU::ImagesPerFilm(unsigned int nDisplayFormat)
{
    static const unsigned int PerFilm[14] = {1, 2, 2, 4, 6, 8, 9, 12, 15, 16, 20, 24, 30, 35};
    return nDisplayFormat < 14 ? PerFilm[nDisplayFormat] : 1;
}

bool MCPrintSCU::RequestPrint(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                              std::vector<CDicomFile*>& files, MCNGetPrintData& settings)
{
    MCPresentationContext context;
    // The ID has to be 1, since the N-GET, N-CREATE and N-DELETE builders write context 1 into
    // their PDUs whatever was negotiated.
    context.nID = 1;
    // The meta SOP class, color or grayscale, covers film session, film box, image box and printer
    // together, so one context carries the whole job.
    context.strAbstractSyntax = settings.m_bColor ? "1.2.840.10008.5.1.1.18" : "1.2.840.10008.5.1.1.9";
    context.vTransferSyntaxes.push_back("1.2.840.10008.1.2");
    MCPrintSCU print(strAETitle, bTLS);
    // The settings must be in place before the job runs, because the number of images per film is
    // worked out from them.
    print.SetPrintData(settings);
    bool result = false;
    if (print.Connect(strHost, nPort))
        result = print.RequestPrint({context}, files);
    // Reached after failures too, where the job itself returns without closing the connection.
    print.Close();
    return result;
}

// Turns the first context's first transfer syntax into the codes used for encoding and parsing: 0
// implicit little endian, 2 explicit big endian, 1 for all else, also when there is no context.
// ReadResponse calls this before each parse, so the N-GET response has set m_nSyntax by the time
// the first data set is encoded for N-CREATE.
void MCPrintSCU::UpdateSyntax()
{
    CStringA syntax = "1.2.840.10008.1.2.1";
    if (!m_vPresentationContexts.empty() && !m_vPresentationContexts.front().vTransferSyntaxes.empty())
        syntax = m_vPresentationContexts.front().vTransferSyntaxes.front();
    m_nSyntax = syntax == "1.2.840.10008.1.2" ? 0 : syntax == "1.2.840.10008.1.2.2" ? 2 : 1;
}

// Logs and runs one request with its response. When send fails, receive is not called, so nobody
// waits for an answer to a request that never left.
bool MCPrintSCU::Step(const char* szRequest, const char* szResponse, const std::function<bool()>& send,
                      const std::function<bool()>& receive)
{
    CStringA event;
    event.Format("Sending %s", szRequest);
    InsertLog(event);
    const bool sent = send();
    event.Format(sent ? "%s was sent" : "%s was NOT sent", szRequest);
    InsertLog(event);
    if (!sent)
        return false;
    event.Format("Receiving %s", szResponse);
    InsertLog(event);
    const bool received = receive();
    event.Format(received ? "%s was received" : "%s was NOT received", szResponse);
    InsertLog(event);
    return received;
}

bool MCPrintSCU::RequestPrint(std::vector<MCPresentationContext> contexts, std::vector<CDicomFile*>& files)
{
    // Kept so that a completed job can put the message ID back once its last response is in.
    const unsigned short savedID = m_nMessageID;
    SetServiceResult("");
    // Common exit for every failed step. It only records the outcome; closing the connection is
    // left to the caller.
    auto fail = [this]()
    {
        SetServiceResult("Failed");
        m_strService = "PRINT";
        return false;
    };
    auto nextID = [this]() { MCServicePool::GetNextMessageID(m_nMessageID); };
    std::vector<MCNetFieldArray> data;

    InsertLog("Sending A-ASSOCIATE-RQ");
    if (!RequestAAssociate("N-GET", contexts))
    {
        InsertLog("A-ASSOCIATE-RQ was NOT sent");
        return fail();
    }
    InsertLog("A-ASSOCIATE-RQ was sent");
    InsertLog("Receiving A-ASSOCIATE-AC");
    if (!GetAAssociateAC())
    {
        InsertLog("A-ASSOCIATE-AC was NOT received");
        return fail();
    }
    InsertLog("A-ASSOCIATE-AC was received");

    // The N-GET goes out under the message ID the object already has, and each later request draws
    // a new one first. A printer that does not answer this query ends the job before anything is
    // created on it.
    if (!Step(
            "N-GET-RQ", "N-GET-RSP", [&] { return SendNGetRequest(); }, [&] { return GetNGetResponse(data); }))
        return fail();
    if (!Step(
            "N-CREATE-RQ", "N-CREATE-RSP",
            [&]
            {
                nextID();
                return SendNCreateBasicFilmSessionRequest();
            },
            [&] { return GetNCreateBasicFilmSessionResponse(data); }))
        return fail();

    const unsigned int perFilm = ImagesPerFilm(m_nImageDisplayFormat);
    // Rounds up so that a last, partly filled film counts: 5 files at 4 per film give (5 + 3) / 4
    // = 2 films. Without files the result is 0, and the session is created and deleted with no
    // film between.
    const size_t films = (files.size() + perFilm - 1) / perFilm;
    const unsigned char contextID = contexts.empty() ? 1 : contexts.front().nID;
    // Runs on across films, while position starts again at 1 for each of them.
    size_t next = 0;
    for (size_t film = 0; film < films; ++film)
    {
        // Filled by the response to the film box request and then used to address that box in
        // N-ACTION and N-DELETE.
        CStringA filmBox;
        if (!Step(
                "N-CREATE-RQ", "N-CREATE-RSP",
                [&]
                {
                    nextID();
                    return SendNCreateBasicFilmBoxRequest();
                },
                [&] { return GetNCreateBasicFilmBoxResponse(filmBox, data); }))
            return fail();
        // A film box with other image boxes than the format needs prints empty; its files go
        // on the next film.
        if (m_vImageBoxClassUIDs.size() == perFilm && m_vImageBoxInstanceUIDs.size() == perFilm)
            for (unsigned int position = 1; position <= perFilm && next < files.size(); ++position)
            {
                // Positions count from 1 as the image box expects, the UID vectors from 0. With 5
                // files at 4 per film, the second film sends position 1 only and its other three
                // boxes stay empty.
                CDicomFile* file = files[next++];
                if (!Step(
                        "N-SET-RQ", "N-SET-RSP",
                        [&]
                        {
                            nextID();
                            return SendNSetRequest(contextID, m_vImageBoxClassUIDs[position - 1],
                                                   m_vImageBoxInstanceUIDs[position - 1], file,
                                                   static_cast<int>(position));
                        },
                        [&] { return GetNSetResponse(data); }))
                    return fail();
            }
        // N-ACTION is what prints the film box, so it has to follow all of the box's N-SETs.
        if (!Step(
                "N-ACTION-RQ", "N-ACTION-RSP",
                [&]
                {
                    nextID();
                    return SendNActionRequest(FILM_BOX, filmBox);
                },
                [&] { return WaitForNAction(); }))
            return fail();
        // Each box is deleted before the next is created, so the session holds one film box at a
        // time.
        if (!Step(
                "N-DELETE-RQ", "N-DELETE-RSP",
                [&]
                {
                    nextID();
                    return SendNDeleteBasicFilmBoxRequest(FILM_BOX, filmBox);
                },
                [&] { return GetNDeleteBasicFilmBoxResponse(data); }))
            return fail();
    }
    // The session goes last, because the film boxes refer to it.
    if (!Step(
            "N-DELETE-RQ", "N-DELETE-RSP",
            [&]
            {
                nextID();
                return SendNDeleteBasicFilmSessionRequest();
            },
            [&] { return GetNDeleteBasicFilmSessionResponse(data); }))
        return fail();
    m_nMessageID = savedID;
    if (!RequestARelease("N-DELETE"))
        return fail();
    Close();
    SetServiceResult("Succeeded");
    m_strService = "PRINT";
    return true;
}

bool MCPrintSCU::SendRequest(MCNetData* message, const char* szHeader, const char* szSent, const char* szNotSent,
                             const char* szWaiting, MCNetFieldArray& command, MCNetFieldArray* data)
{
    // Ownership is taken before the first check, so the message is freed on each early return as
    // well.
    std::unique_ptr<MCNetData> owned(message);
    if (GetSocket() <= 0)
        return false;
    m_strLogMessage += PeerLine(szHeader);
    // A builder returns null when a PDU would exceed the peer's maximum length; the request then
    // counts as not sent.
    if (!owned || owned->GetDataSize() == 0)
        return false;
    const long size = static_cast<long>(owned->GetDataSize());
    // Anything short of the full size is a failure: the peer could not make sense of a message cut
    // off in the middle.
    if (Send(owned->GetData(), size, 0) != size)
    {
        AppendLogMessage(szNotSent);
        return false;
    }
    // The element lists enter the log only after a successful send.
    CStringA text(szSent);
    text += ListText(command);
    if (data)
        text += ListText(*data);
    text += szWaiting;
    AppendLogMessage(text);
    return true;
}

bool MCPrintSCU::SendNGetRequest()
{
    MCNetFieldArray command;
    MCNetData* message = MCNetNGetSCU(m_nMaximumLength).CreateNGetRQ(m_nMessageID, command);
    return SendRequest(message, "# Sending N-GET-RQ to AE Title \"%s\"...\r\n", "    - N-GET-RQ was sent\r\n",
                       "    - N-GET-RQ was NOT sent\r\n\r\n", "# Waiting for N-GET-RSP...\r\n", command, nullptr);
}

bool MCPrintSCU::SendNCreateBasicFilmSessionRequest()
{
    MCNetFieldArray command, data;
    // The object itself is passed as the print settings. The builder takes them by value, so it
    // works on its own copy.
    MCNetData* message = MCNetNCreateSCU(*this, m_nMaximumLength)
                             .CreateNCreateBasicFilmSessionRQ(m_nSyntax, m_nMessageID, command, data);
    return SendRequest(message, "# Sending N-CREATE-RQ (Film Session) to AE Title \"%s\"...\r\n",
                       "    - N-CREATE-RQ (Film Session) was sent\r\n",
                       "    - N-CREATE-RQ (Film Session) was NOT sent\r\n\r\n",
                       "# Waiting for N-CREATE-RSP (Film Session)...\r\n", command, &data);
}

bool MCPrintSCU::SendNCreateBasicFilmBoxRequest()
{
    MCNetFieldArray command, data;
    // m_strFilmSessionUID comes from the film session's response, which must have been read by
    // now.
    MCNetData* message = MCNetNCreateSCU(*this, m_nMaximumLength)
                             .CreateNCreateBasicFilmBoxRQ(m_nSyntax, m_nMessageID, m_strFilmSessionUID, command, data);
    return SendRequest(message, "# Sending N-CREATE-RQ (Film Box) to AE Title \"%s\"...\r\n",
                       "    - N-CREATE-RQ (Film Box) was sent\r\n", "    - N-CREATE-RQ (Film Box) was NOT sent\r\n\r\n",
                       "# Waiting for N-CREATE-RSP (Film Box)...\r\n", command, &data);
}

bool MCPrintSCU::SendNSetRequest(unsigned char contextID, CStringA strImageBoxClassUID, CStringA strImageBoxInstanceUID,
                                 CDicomFile* file, int position)
{
    MCNetFieldArray command, data;
    MCNetData* message = MCNetNSetSCU(m_nMaximumLength)
                             .CreateNSetRQ(m_nSyntax, m_nMessageID, contextID, strImageBoxClassUID,
                                           strImageBoxInstanceUID, file, position, command, data);
    return SendRequest(message, "# Sending N-SET-RQ to AE Title \"%s\"...\r\n", "    - N-SET-RQ was sent\r\n",
                       "    - N-SET-RQ was NOT sent\r\n\r\n", "# Waiting for N-SET-RSP...\r\n", command, &data);
}

bool MCPrintSCU::SendNActionRequest(CStringA strClassUID, CStringA strInstanceUID)
{
    MCNetFieldArray command;
    MCNetData* message =
        MCNetNActionSCU(m_nMaximumLength).CreateNActionRQ(m_nMessageID, strClassUID, strInstanceUID, command);
    return SendRequest(message, "# Sending N-ACTION-RQ to AE Title \"%s\"...\r\n", "    - N-ACTION-RQ was sent\r\n",
                       "    - N-ACTION-RQ was NOT sent\r\n\r\n", "# Waiting for N-ACTION-RSP...\r\n", command, nullptr);
}

bool MCPrintSCU::SendNDeleteBasicFilmBoxRequest(CStringA strClassUID, CStringA strInstanceUID)
{
    MCNetFieldArray command;
    MCNetData* message =
        MCNetNDeleteSCU(m_nMaximumLength).CreateNDeleteRQ(m_nMessageID, strClassUID, strInstanceUID, command);
    return SendRequest(message, "# Sending N-DELETE-RQ to AE Title \"%s\"...\r\n", "    - N-DELETE-RQ was sent\r\n",
                       "    - N-DELETE-RQ was NOT sent\r\n\r\n", "# Waiting for N-DELETE-RSP...\r\n", command, nullptr);
}

bool MCPrintSCU::SendNDeleteBasicFilmSessionRequest()
{
    // Session and film box are deleted by the same message; only the class and instance UIDs
    // differ.
    return SendNDeleteBasicFilmBoxRequest(FILM_SESSION, m_strFilmSessionUID);
}

// Receives until parse finds a command and, if the reader asks for one, a data set. Bytes collect
// in buffer, which is parsed from its start after each receive, as a response may arrive in any
// number of pieces. On success the lists hold the response and are written to the log; false means
// no usable answer came.
bool MCPrintSCU::ReadResponse(const Reader& reader, const Parser& parse, std::vector<MCNetFieldArray>& data,
                              MCNetFieldArray& command, unsigned short& status)
{
    data.clear();
    const uint64_t start = GetTickCount64();
    if (m_strAction.IsEmpty())
        SetAction("Waiting for data...");
    std::vector<unsigned char> buffer;
    std::vector<unsigned char> chunk(RECEIVE_SIZE);
    bool parsed = false;
    // The front of buffer up to here holds whole PDUs; bytes after it are a PDU that has begun.
    uint64_t whole = 0;
    for (;;)
    {
        // A response that stops half-way ends the association, as every requester's wait does.
        whole = WholePDUs(buffer, whole);
        // The two sizes are equal when the buffer is empty or ends exactly on a PDU boundary, and
        // the check is then skipped. Otherwise the rest of a begun PDU is awaited first, and its
        // absence aborts the association.
        if (whole < buffer.size() && !RestOfPDUComes())
        {
            AbortHalfPDU();
            if (m_bDebugMode)
                WriteCompleteDumpFile(reader.szDumpName, buffer.data(), buffer.size());
            return false;
        }
        // A deadline of 0 leaves the waiting to Receive alone.
        if (reader.nDeadlineMs != 0)
        {
            // The wait has a limit of its own: nothing after it counts.
            const uint64_t spent = GetTickCount64() - start;
            pollfd fd = {GetSocket(), POLLIN, 0};
            // The limit covers the whole response and not each piece: with a limit of 60000 and
            // 45000 already spent, poll waits at most 15000 ms. The comparison comes first because
            // the subtraction would wrap once the limit is passed.
            const int left = spent >= reader.nDeadlineMs ? 0 : static_cast<int>(reader.nDeadlineMs - spent);
            if (GetSocket() <= 0 || poll(&fd, 1, left) <= 0)
            {
                NoAnswer(-1, GetTickCount64() - start);
                return false;
            }
        }
        const long received = Receive(chunk.data(), RECEIVE_SIZE, 0);
        if (received <= 0)
        {
            // If the connection ends or yields nothing more, a response already parsed is
            // accepted, even without the data set the reader wanted. With nothing parsed, the step
            // fails.
            if (buffer.empty() || !parsed)
            {
                NoAnswer(received, GetTickCount64() - start);
                if (m_bDebugMode)
                    WriteCompleteDumpFile(reader.szDumpName, buffer.data(), buffer.size());
                return false;
            }
            break; // a response without what the test waits for still counts
        }
        // Tested before the insert, so a peer that keeps sending cannot make the buffer grow past
        // the limit.
        if (buffer.size() + static_cast<uint64_t>(received) > MAX_RESPONSE_BUFFER)
            return false;
        buffer.insert(buffer.end(), chunk.data(), chunk.data() + received);
        if (m_bDebugMode)
            WriteCompleteDumpFile(reader.szDumpName, buffer.data(), buffer.size());
        // The first byte is the PDU type, and 07H is A-ABORT. The buffer cannot be empty here,
        // since at least one byte was just added.
        if (buffer[0] == 0x07)
        {
            SetFailureReason(RefusalText(buffer.data(), buffer.size()));
            // An aborted association is over: no release is asked of a peer that has left it.
            ReleaseSocket();
            AppendFramedNotice(reader.szAbortNotice);
            CStringA event(reader.szAbortNotice + 4); // without "### " and the line end
            event.TrimRight();
            InsertLog(event);
            SetServiceResult("Failed");
            return false;
        }
        // Each round parses the buffer from the beginning, so results of the round before must go
        // or they would appear twice.
        data.clear();
        command.Clear();
        UpdateSyntax();
        // Success without a command element does not count, because there would be no status to go
        // by.
        parsed = parse(buffer, command, data, status) && command.GetFieldCount() > 0;
        // A response whose command says no data set follows (a failure, or a peer with
        // nothing to report) is whole with its status: nothing more is waited for.
        if (parsed && (!reader.bNeedsDataSet || !data.empty() || netmessage::CommandValue(command, 0x0800) == 0x0101))
            break;
    }
    CStringA text = PeerLine(reader.szReceivedLine) + ListText(command);
    for (MCNetFieldArray& set : data)
        text += ListText(set);
    AppendLogMessage(text);
    SetServiceResult("Succeeded");
    return true;
}

bool MCPrintSCU::Read(const Reader& reader, std::vector<MCNetFieldArray>& data, MCNetFieldArray& command,
                      unsigned short& status)
{
    // Every print response is read alike: commands with their status, and data sets.
    return ReadResponse(
        reader,
        [&](const std::vector<unsigned char>& b, MCNetFieldArray& c, std::vector<MCNetFieldArray>& d, unsigned short& s)
        {
            // The partial flag is dropped, as ReadResponse tracks incomplete PDUs by itself.
            // Handing over m_bInterrupted lets a cancelled job stop the parsing.
            bool partial = false;
            return netmessage::ReadNResponse(b.data(), b.size(), &m_bInterrupted, m_nSyntax, c, d, s, partial);
        },
        data, command, status);
}

bool MCPrintSCU::GetNGetResponse(std::vector<MCNetFieldArray>& data)
{
    // The true asks for a data set, because the printer's state is delivered there and not in the
    // command. The closing 0 means that this wait has no deadline of its own.
    return Read({"NGetResponse", "### N-GET request was aborted by the server\r\n",
                 "    - N-GET-RSP was received from AE Title \"%s\"\r\n", true, 0},
                data);
}

bool MCPrintSCU::GetNCreateBasicFilmSessionResponse(std::vector<MCNetFieldArray>& data)
{
    MCNetFieldArray command;
    unsigned short status = 0;
    const bool received = Read({"NCreateBasicFilmSessionResponse", "### N-CREATE request was aborted by the server\r\n",
                                "    - N-CREATE-RSP (Film Session) was received from AE Title \"%s\"\r\n", false, 0},
                               data, command, status);
    // When no command could be read, status is still 0, for which there is no text, so the check
    // needs no test of received.
    if (const char* text = CreateStatusText(status))
    {
        InsertLog(CStringA("# ") + text);
        AppendLogMessage(CStringA("# ") + text + "\r\n");
    }
    // Affected SOP Instance UID is the name the printer gave the session; the film box request and
    // the final N-DELETE use it. It is trimmed because DICOM values may carry padding. If the
    // element is missing, the member keeps its former value.
    if (received)
        if (const MCNetField* uid = command.GetField(0x0000, 0x1000))
        {
            m_strFilmSessionUID = uid->ToString();
            m_strFilmSessionUID.Trim();
        }
    return received;
}

bool MCPrintSCU::GetNCreateBasicFilmBoxResponse(CStringA& strFilmBoxUID, std::vector<MCNetFieldArray>& data)
{
    MCNetFieldArray command;
    unsigned short status = 0;
    const bool received = Read({"NCreateBasicFilmBoxResponse", "### N-CREATE request was aborted by the server\r\n",
                                "    - N-CREATE-RSP (Film Box) was received from AE Title \"%s\"\r\n", true, 0},
                               data, command, status);
    if (const char* text = CreateStatusText(status))
        InsertLog(text);
    if (!received)
        return false;
    if (const MCNetField* uid = command.GetField(0x0000, 0x1000))
    {
        strFilmBoxUID = uid->ToString();
        strFilmBoxUID.Trim();
    }
    // Emptied for each film box, so that RequestPrint never addresses image boxes of the film
    // before.
    m_vImageBoxClassUIDs.clear();
    m_vImageBoxInstanceUIDs.clear();
    for (MCNetFieldArray& set : data)
    {
        // Referenced Image Box Sequence, with one item for each image box the printer made.
        const MCNetField* boxes = set.GetField(0x2010, 0x0510);
        if (!boxes)
            continue;
        for (const MCNetField& item : boxes->m_vItems)
            for (const MCNetField& element : item.m_vItems)
            {
                CStringA value = element.ToString();
                value.Trim();
                // Class and instance UIDs go into parallel vectors, where the same index means the
                // same box as long as each item holds both. RequestPrint compares the two sizes
                // with the images per film before it uses them.
                if (element.m_nGroup == 0x0008 && element.m_nElement == 0x1150)
                    m_vImageBoxClassUIDs.push_back(value);
                else if (element.m_nGroup == 0x0008 && element.m_nElement == 0x1155)
                    m_vImageBoxInstanceUIDs.push_back(value);
            }
    }
    // Without image boxes there is nothing to put images into, so the step fails here and replaces
    // the "Succeeded" that ReadResponse has set. A wrong but nonzero number passes, and
    // RequestPrint deals with it.
    if (m_vImageBoxClassUIDs.empty() || m_vImageBoxInstanceUIDs.empty())
    {
        SetServiceResult("failed");
        return false;
    }
    return true;
}

// For responses whose command and status the caller does not need; the data sets are still handed
// back.
bool MCPrintSCU::Read(const Reader& reader, std::vector<MCNetFieldArray>& data)
{
    MCNetFieldArray command;
    unsigned short status = 0;
    return Read(reader, data, command, status);
}

bool MCPrintSCU::GetNSetResponse(std::vector<MCNetFieldArray>& data)
{
    return Read({"NSetResponse", "### N-SET request was aborted by the server\r\n",
                 "    - N-SET-RSP was received from AE Title \"%s\"\r\n", false, 0},
                data);
}

bool MCPrintSCU::GetNActionResponse(std::vector<MCNetFieldArray>& data)
{
    // The only print response read with a deadline, NACTION_WAIT_MS, which is what allows
    // WaitForNAction to call it without a separate thread.
    return Read({"NActionResponse", "### N-ACTION request was aborted by the server\r\n",
                 "    - N-ACTION-RSP was received from AE Title \"%s\"\r\n", false, NACTION_WAIT_MS},
                data);
}

// Drops the data sets, since the waiter in GetNActionResponseThread carries nothing but a flag and
// a result.
bool MCPrintSCU::GetNActionResponse()
{
    std::vector<MCNetFieldArray> data;
    return GetNActionResponse(data);
}

bool MCPrintSCU::GetNDeleteBasicFilmBoxResponse(std::vector<MCNetFieldArray>& data)
{
    return Read({"NDeleteBasicFilmBoxResponse", "### N-DELETE request was aborted by the server\r\n",
                 "    - N-DELETE-RSP was received from AE Title \"%s\"\r\n", false, 0},
                data);
}

bool MCPrintSCU::GetNDeleteBasicFilmSessionResponse(std::vector<MCNetFieldArray>& data)
{
    return Read({"NDeleteBasicFilmSessionResponse", "### N-DELETE request was aborted by the server\r\n",
                 "    - N-DELETE-RSP was received from AE Title \"%s\"\r\n", false, 0},
                data);
}

bool MCPrintSCU::WaitForNAction()
{
    // The N-ACTION reader bounds its own wait (NACTION_WAIT_MS), so it runs on this thread
    // and nothing has to be killed when the printer stays silent.
    NACTIONWAITER waiter;
    waiter.lpPrintSCU = this;
    // A plain call despite the name: it returns once the response is read or the deadline has
    // passed, so the waiter on the stack outlives its use.
    GetNActionResponseThread(&waiter);
    return waiter.bDone && waiter.bResult;
}

void* GetNActionResponseThread(void* lpWaiter)
{
    NACTIONWAITER* waiter = static_cast<NACTIONWAITER*>(lpWaiter);
    // bDone is cleared first and set last, so bResult means something only while bDone is true.
    // The outcome travels in the waiter, and the returned pointer is always null.
    waiter->bDone = false;
    waiter->bResult = waiter->lpPrintSCU->GetNActionResponse();
    waiter->bDone = true;
    return nullptr;
}
