#pragma once

// Our C-STORE requester. One association carries all the files; each goes out on the context
// accepted for its SOP class, converted to that context's transfer syntax and without its meta
// header, and we wait for its response before sending the next. When the store serves a C-MOVE
// someone asked of us, a pending C-MOVE-RSP is sent back on that association after each file.

#include "network/MCNetFieldArray.h"
#include "network/MCNetFile.h"
#include "network/MCNetJob.h"
#include "network/MCServiceCU.h"
#include "network/MCSendProgress.h"
#include "network/NetNodes.h"

#include <memory>
#include <vector>

class CDicomFile;
class MCServiceCP;

// One file found for a C-MOVE sub-operation.
class CCStoreData
{
public:
    CStringA m_strFilePath;
    CStringA m_strSOPClassUID;
};

class MCStoreSCU : public MCServiceCU
{
public:
    MCStoreSCU(CStringA strAETitle, bool bTLS);
    ~MCStoreSCU() override = default;

    // After a successful Connect. The file entries hold their read file objects and UIDs;
    // the file objects are deleted when this ends. request is the C-MOVE request that
    // lpServiceCP answers (null: no provider association). True when the association was
    // released and no file failed.
    bool RequestCStore(MCNetFieldArray request, std::vector<MCNetFile>& vFiles,
                       std::vector<MCPresentationContext> vContexts, MCServiceCP* lpServiceCP);
    // The same for found files, which are read one at a time. With a provider association
    // (a C-MOVE's sub-operations) every file counts as completed, warning or failed by its
    // C-STORE-RSP (a file that cannot be sent fails), a pending C-MOVE-RSP follows each file
    // but the last and the final one always ends the move; the result is then whether the
    // final response went out (the provider's own result says whether everything was stored).
    bool RequestCStore(MCNetFieldArray request, std::vector<CCStoreData>& vFiles,
                       std::vector<MCPresentationContext> vContexts, MCServiceCP* lpServiceCP);

    // The record of the command that follows this store: each file's answer is counted there,
    // and a cancel asked there ends the store before its next file, with the association
    // released. The service result is then "Cancelled".
    void SetSendProgress(std::shared_ptr<MCSendProgress> progress) { m_pSendProgress = std::move(progress); }
    bool WasCancelled() const { return m_bCancelled; }

    // One file's C-STORE-RQ, cut into PDU-sized pieces; true when every piece went out.
    bool SendCStoreRequest(unsigned char nUnused, unsigned long nFile, unsigned long nFiles, unsigned char nContextID,
                           unsigned short nMoveOriginatorID, CStringA strSOPClassUID, CStringA strSOPInstanceUID,
                           const unsigned char* pData, unsigned long nLength);
    // True once a response arrived, whatever its status (kept in m_nLastStoreStatus; C000H
    // when the response carried none).
    bool GetCStoreResponse();
    // A C-MOVE whose files cannot go to the destination at all (no connection, association
    // refused): the provider association gets A702H with every file failed. True when sent.
    bool RefuseMove(MCServiceCP* lpServiceCP, MCNetFieldArray& request, unsigned long nFiles);

    // Without the job queue: reads the job's files, proposes contexts for them when the job
    // has none, connects (unless bSkipConnect) and sends; the requester leaves the registry.
    static bool RequestCStore(MCNetJob& job, bool bSkipConnect);
    // Reads the file of every entry that has no file object from its path and notes its
    // classes and syntax (the store, when given, shows the progress); unreadable entries stay
    // without one.
    static void ReadJobFiles(MCNetJob& job, MCStoreSCU* lpStore);
    // The same with a requester of the caller's and a socket it keeps.
    static bool RequestCStore(MCStoreSCU& store, MCNetJob& job, int nSocket, bool bSkipConnect);

    // The files to a node of the node list; true whatever the sending gave (false only
    // without files).
    static bool RequestCStore(_SERVERLIST& node, std::vector<MCNetFile>& vFiles, int nSocket);

    // One context per SOP class in order of first appearance (IDs 1, 3, 5 ...), proposing the
    // transfer syntax of the class's first file.
    static std::vector<MCPresentationContext> ContextsForFiles(const std::vector<MCNetFile>& vFiles);

    // The context a file of this SOP class goes in: the last proposed context of the class
    // that was accepted with a transfer syntax. False when there is none.
    bool ChooseContext(const std::vector<MCPresentationContext>& vProposed, const CStringA& strSOPClassUID,
                       CStringA& strSendClass, CStringA& strTarget, unsigned char& nContextID) const;
    // How well a stored file in strStored goes out in strTarget: 0 as stored, 1 decoded to a
    // native syntax, 2 encoded losslessly; -1 when it cannot go (a lossy encoding of its own).
    static int RetrieveRank(const CStringA& strStored, const CStringA& strTarget);
    // The accepted context of the class a stored file of strStored goes in, the best by
    // RetrieveRank among the accepted contexts of its class. False when there is none.
    static bool ChooseRetrieveContext(const std::vector<MCPresentationContext>& vAccepted,
                                      const CStringA& strSOPClassUID, const CStringA& strStored, CStringA& strTarget,
                                      unsigned char& nContextID);
    // A stored file, read without its images, made ready to go in the target syntax: as stored
    // when it is its own (no decode, so objects we do not decode go too), else read again with
    // its images and converted (ConvertFile); false when it cannot be.
    static bool PrepareStoredFile(CDicomFile* lpFile, const CStringA& strPath, CStringA& strTarget);
    // Brings a read file into the target transfer syntax: a file already in it goes as it is
    // unless bAlways; otherwise the target becomes explicit VR little endian for one we do not
    // encode.
    static bool ConvertFile(CDicomFile* lpFile, CStringA& strTarget, bool bAlways);
    // Drops the file meta information and serialises the data set (malloc'd bytes).
    static bool SerializeFile(CDicomFile* lpFile, unsigned char*& pBytes, uint64_t& nLength);

private:
    // One C-MOVE-RSP on the provider association, logged there; true when it was sent.
    bool SendMoveResponse(MCServiceCP* lpServiceCP, MCNetFieldArray& request, unsigned short nStatus,
                          unsigned long nRemaining, unsigned long nCompleted, unsigned long nFailed,
                          unsigned long nWarning, const std::vector<CStringA>& vFailedUIDs);
    unsigned short MoveOriginatorID(MCServiceCP* lpServiceCP) const;
    void ReportNotSent(const CStringA& strReason, const CStringA& strPath);
    // Sends one serialised file and awaits its response; false when no response came, which
    // ends the file loop. A request that could not be sent counts as failed.
    bool SendFile(unsigned long nFile, unsigned long nFiles, unsigned char nContextID, unsigned short nMoveOriginatorID,
                  const CStringA& strSOPClassUID, const CStringA& strSOPInstanceUID, const unsigned char* pData,
                  uint64_t nLength, bool bReport, unsigned short& nFailed);
    // Releases the association and sets the service result; true only when the release was
    // answered and no file failed.
    bool EndStore(unsigned short nFailed, bool bReportRelease);

    unsigned short m_nLastStoreStatus = 0xC000;
    // Whether a C-STORE-RQ went out on this association: each one after the first takes the
    // next Message ID, so that peers can tell the requests apart.
    bool m_bStoreRequested = false;
    std::shared_ptr<MCSendProgress> m_pSendProgress;
    bool m_bCancelled = false;
};
