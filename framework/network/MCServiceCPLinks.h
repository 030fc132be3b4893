#pragma once

// What the provider needs from the rest of the engine (registry links, node list, received
// series queue, job queue, requesters and settings), gathered in one place so that the
// provider's own files do not depend on how each piece is reached.

#include "database/NSSQLServer.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetJob.h"

#include <vector>

class MCServiceCP;
class CCStoreData;

namespace provlinks
{
// The print provider switch and the DICOMDIR-after-receive switch.
bool EnablePrintSCP();
bool CreateDICOMDIR();
void MakeDICOMDIR(CStringA strFolder);

// The service of the association changed: the running jobs' log is told.
void ServiceChanged(MCServiceCP* service);
// Links the association to the C-MOVE requester of this system with that message ID.
bool ConnectServices(MCServiceCP* service, unsigned short nMessageID);
void DisconnectServices(MCServiceCP* service, unsigned short nMessageID);

// Host, port and TLS flag of a node of the node list; false when it is not there.
bool GetNodeHostAndPort(CStringA strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS);
// Whether the calling AE title may query and retrieve: it is in the node list, or the
// setting lets unknown nodes do so.
bool MayQueryAndRetrieve(CStringA strCallingAETitle);
// The forwarder node; empty texts and port 0 when none is set.
void GetForwarderHost(CStringA& strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS);
// Queues the received series for the application, marked by where they came from.
void AddTransferredSeries(const std::vector<std::vector<NSDBReceivedSeries>>& studies, bool bFromCMove);
// Hands a job to the job queue, which owns it from then on.
bool AddNetJob(MCNetJob* job);

// An echo of a node, as the forwarding checks it.
bool RequestCEcho(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS);
// The C-STORE sub-operations of a C-MOVE over a second association to the destination node;
// pending and final C-MOVE responses go out on the provider's association.
bool MoveFiles(MCServiceCP* service, MCNetFieldArray& request, std::vector<CCStoreData>& files,
               std::vector<MCPresentationContext>& contexts, CStringA strAETitle, CStringA strHost, unsigned int nPort,
               bool bTLS);
} // namespace provlinks
