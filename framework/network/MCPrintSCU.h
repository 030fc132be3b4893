#pragma once

// Prints DICOM images on a remote DICOM printer: the printer's attributes (N-GET), one film
// session, then per film a film box whose image boxes get one image each (N-SET), printed
// (N-ACTION) and deleted; at the end the film session is deleted and the association
// released. The display format decides how many images go on one film.
//
//     MCNGetPrintData settings;                 // one grayscale film of 1 x 2 images
//     bool printed = MCPrintSCU::RequestPrint("PRINTER", "10.0.0.5", 104, false, files, settings);

#include "network/MCNGetPrintData.h"
#include "network/MCServiceCU.h"

#include <atomic>
#include <functional>
#include <vector>

class CDicomFile;
class MCPrintSCU;

// What the N-ACTION waiter shares with the printing thread.
struct NACTIONWAITER
{
    MCPrintSCU* lpPrintSCU = nullptr;
    std::atomic<bool> bResult{false};
    std::atomic<bool> bDone{false};
};

class MCPrintSCU : public MCServiceCU, public MCNGetPrintData
{
public:
    MCPrintSCU(CStringA strAETitle, bool bTLS);
    ~MCPrintSCU() override;

    // Connects, prints the first frame of every file in list order and closes; true when the
    // whole sequence succeeded and the association was released.
    static bool RequestPrint(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                             std::vector<CDicomFile*>& files, MCNGetPrintData& settings);
    // The sequence on a connected requester.
    bool RequestPrint(std::vector<MCPresentationContext> contexts, std::vector<CDicomFile*>& files);

    // Each true when every byte went out.
    bool SendNGetRequest();
    bool SendNCreateBasicFilmSessionRequest();
    bool SendNCreateBasicFilmBoxRequest();
    bool SendNSetRequest(unsigned char contextID, CStringA strImageBoxClassUID, CStringA strImageBoxInstanceUID,
                         CDicomFile* file, int position);
    bool SendNActionRequest(CStringA strClassUID, CStringA strInstanceUID);
    bool SendNDeleteBasicFilmBoxRequest(CStringA strClassUID, CStringA strInstanceUID);
    bool SendNDeleteBasicFilmSessionRequest();

    // Each true when the response counts as received; data receives its data sets.
    bool GetNGetResponse(std::vector<MCNetFieldArray>& data);
    bool GetNCreateBasicFilmSessionResponse(std::vector<MCNetFieldArray>& data);
    bool GetNCreateBasicFilmBoxResponse(CStringA& strFilmBoxUID, std::vector<MCNetFieldArray>& data);
    bool GetNSetResponse(std::vector<MCNetFieldArray>& data);
    bool GetNActionResponse(std::vector<MCNetFieldArray>& data);
    bool GetNDeleteBasicFilmBoxResponse(std::vector<MCNetFieldArray>& data);
    bool GetNDeleteBasicFilmSessionResponse(std::vector<MCNetFieldArray>& data);
    bool GetNActionResponse();

    // Images per film of a display format index (one for an index outside the table).
    static unsigned int ImagesPerFilm(unsigned int nDisplayFormat);

    // The longest wait for the printer to confirm a print, whatever the time-out setting.
    static constexpr unsigned int NACTION_WAIT_MS = 30000;

    unsigned char m_nSyntax = 0;
    CStringA m_strFilmSessionUID;
    std::vector<CStringA> m_vImageBoxClassUIDs;
    std::vector<CStringA> m_vImageBoxInstanceUIDs;

private:
    using Parser = std::function<bool(const std::vector<unsigned char>&, MCNetFieldArray&,
                                      std::vector<MCNetFieldArray>&, unsigned short&)>;
    struct Reader
    {
        const char* szDumpName;
        const char* szAbortNotice; // the "###" line
        const char* szReceivedLine;
        bool bNeedsDataSet;       // complete only once a data set came with the command
        unsigned int nDeadlineMs; // 0: only the socket's own time-out
    };
    // Receives until parse reads a response (with a data set when the reader needs one); false
    // for an abort, silence past the deadline or time-out, or a buffer beyond its limit.
    bool ReadResponse(const Reader& reader, const Parser& parse, std::vector<MCNetFieldArray>& data,
                      MCNetFieldArray& command, unsigned short& status);
    bool Read(const Reader& reader, std::vector<MCNetFieldArray>& data, MCNetFieldArray& command,
              unsigned short& status);
    // The same when the caller needs neither the response's command nor its status.
    bool Read(const Reader& reader, std::vector<MCNetFieldArray>& data);
    // Sends the built message and deletes it; false without a connection or a message, or
    // when not every byte went out.
    bool SendRequest(MCNetData* message, const char* szHeader, const char* szSent, const char* szNotSent,
                     const char* szWaiting, MCNetFieldArray& command, MCNetFieldArray* data);
    void UpdateSyntax();
    // One step of the sequence: the events of a request and its response; false ends it.
    bool Step(const char* szRequest, const char* szResponse, const std::function<bool()>& send,
              const std::function<bool()>& receive);
    bool WaitForNAction();
};

// The N-ACTION waiter's routine over an NACTIONWAITER; returns null.
void* GetNActionResponseThread(void* lpWaiter);
