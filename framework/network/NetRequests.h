#pragma once

// Requests that run to their end on the caller's thread (an echo, queries, a print, direct
// retrieves and sends), and the file utilities of the engine: a DICOMDIR for a folder, and
// rewriting files in another transfer syntax.

#include "core/CStringA.h"
#include "network/MCNGetPrintData.h"
#include "network/MCNetFieldArray.h"
#include "network/MCNetJob.h"
#include "network/NetNodes.h"

#include <vector>

class CDicomFile;

// True when the node answered the echo (3 s time-out once connected).
bool DNL_RequestCEcho(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS);
// A study-root query at the level; one identifier per match in vcResults. False also when
// the final response is not a success: the matches before it stay in vcResults and
// pFinalStatus, when given, receives that status (-1 when no final response came).
bool DNL_RequestCFind(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS, CStringA strLevel,
                      MCNetFieldArray identifier, std::vector<MCNetFieldArray>& vcResults, int* pFinalStatus = nullptr);
// The same query on a thread of its own; setting *lpCancel closes its connection.
bool DNL_RequestCFindCancel(bool* lpCancel, CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                            CStringA strLevel, MCNetFieldArray identifier, std::vector<MCNetFieldArray>& vcResults);
bool DNL_RequestDICOMPrint(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS,
                           std::vector<CDicomFile*>& vcFiles, MCNGetPrintData& settings);
// The job is run as it stands: neither queued nor deleted.
void DNL_RequestCMove(MCNetJob& job);
void DNL_RequestCGet(MCNetJob& job);
// Entries without a file object are read from their paths; the file objects are deleted when
// the job has ended. True when every file was sent. With bSkipConnect the store runs on a
// requester that was never connected.
bool DNL_RequestCStore(MCNetJob& job, bool bSkipConnect);
// Sends the files to the node now, as above; false without files or when any was not sent.
bool DNL_RequestCStore(_SERVERLIST& node, std::vector<MCNetFile>& vcFiles, bool bOfferJPEG2000);

// Why the last of these requests that ended on the calling thread failed, in the words a
// person reads: the connect's error, the rejection's result, source and reason, an abort,
// the failure status with its Error Comment, or a time-out. Empty after a success.
CStringA DNL_GetLastFailure();

// 1 when a DICOMDIR was written, 0 when writing failed, -2 when no patient was found.
int DNL_CreateDICOMDIR(CStringA strFolder, bool bInUpperLevel, bool bUseSubfolders);
// Rewrite files in explicit VR little endian; unreadable files are left as they are.
void DNL_UncompressFiles(std::vector<CStringA>& vcPaths);
void DNL_UncompressFolder(CStringA strFolder);
// Mode 1 JPEG Lossless, 2 JPEG Baseline, 3 JPEG 2000 lossless, 4 JPEG 2000, any other but 0
// explicit VR little endian; 0 does nothing. A file whose frames the syntax cannot hold as it
// names them (12-bit samples in JPEG Baseline, colour in JPEG Lossless of more than 8 bits) is
// left as it is and named in pLeftOut, when given, with the reason.
void DNL_CompressFilesToJpeg(std::vector<CStringA>& vcPaths, int nMode, std::vector<CStringA>* pLeftOut = nullptr);
void DNL_CompressFolderToJpeg(CStringA strFolder, int nMode, std::vector<CStringA>* pLeftOut = nullptr);
