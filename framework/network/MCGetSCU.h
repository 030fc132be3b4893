#pragma once

// Retrieves a study or series from a remote node with C-GET: one association, one request,
// and on that same association both the node's C-GET responses and the C-STORE
// sub-operations that carry the images. Every sub-operation is answered and its data set
// stored in the study database; at the end the received files are entered as series.

#include "database/NSSQLServer.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetJob.h"
#include "network/MCServiceCU.h"

#include <cstdint>
#include <vector>

class CDicomFile;

class MCGetSCU : public MCServiceCU, public NSDBStoreLog
{
public:
    MCGetSCU(CStringA strAETitle, bool bTLS);
    ~MCGetSCU() override;

    // After a successful Connect. The contexts are those of the storage classes to receive;
    // a context of the retrieve model is added when none is given, and the provider role is
    // asked for every storage class so that the node may send the images here.
    bool RequestCGet(std::vector<MCPresentationContext> vContexts, MCNetFieldArray identifier);
    // False without a connection or when the request did not go out whole.
    bool SendCGetRequest(MCNetFieldArray identifier, MCPresentationContext context);
    // Receives the sub-operations' data sets and the responses until the final one. False for
    // a failure status, a data set that cannot be stored, an abort or silence (the service
    // result is then "Failed"); an interruption ends the wait with true.
    bool GetCGetResponse();
    // Answers a received C-STORE-RQ on its context: 0000H once stored, A700H when not.
    bool SendCStoreRSP(MCNetFieldArray command, unsigned char nContextID, unsigned short nStatus = 0x0000);
    // Stores one received data set; file receives the stored file's object or null.
    bool WriteFile(const unsigned char* pData, uint64_t nSize, CStringA strSyntax, CDicomFile*& lpFile);
    // Enters the received files in the database as series; false when none was received.
    bool UpdateDatabase();

    // One job outside the queue: connects and retrieves, without UpdateDatabase.
    static bool RequestCGet(MCNetJob& job);

    unsigned long GetFileDataCount() const { return static_cast<unsigned long>(m_vFileData.size()); }
    // The received files stay the requester's (DeleteFiles or the destructor frees them);
    // null past the end.
    CDicomFile* GetFileData(unsigned long nIndex) const
    {
        return nIndex < m_vFileData.size() ? m_vFileData[nIndex] : nullptr;
    }
    std::vector<CDicomFile*>& GetFileDataArray() { return m_vFileData; }
    void DeleteFiles();

    // The received series of the last UpdateDatabase, per study.
    std::vector<std::vector<NSDBReceivedSeries>> m_vReceivedSeries;

    // The store log of the database: the association's own log.
    void InsertLog(CStringA strText) override { MCService::InsertLog(strText); }
    void AppendLogMessage(CStringA strText) override { MCService::AppendLogMessage(strText); }

    unsigned char m_nSyntaxCode = 0;
    CStringA m_strTransferSyntax = "1.2.840.10008.1.2";
    uint32_t m_nRemaining = 0;
    uint32_t m_nCompleted = 0;
    uint32_t m_nResponses = 0;
    uint32_t m_nFailed = 0;
    uint32_t m_nNotStored = 0; // received data sets that could not be stored here
    std::vector<CDicomFile*> m_vFileData;
    bool m_bMoreData = false;

private:
    // Handles a C-GET-RSP; false for a failure status. done becomes true with the final one.
    bool ProcessGetResponse(MCNetFieldArray& response, bool& done);
    // Answers and stores one sub-operation; false when it cannot be answered.
    bool ProcessStore(MCNetFieldArray& command, unsigned char nContextID, const std::vector<unsigned char>& data,
                      uint64_t nStart);
};
