#pragma once

// Starting and ending the network engine, and the application's view of the registry: the
// activity records it polls, the logs it shows and the associations it may interrupt.

#include "core/CStringA.h"
#include "network/MCServiceData.h"
#include "network/MCTransferredSeries.h"
#include "network/NetGlobals.h"
#include "network/NetNodes.h"
#include "network/NetSettings.h"

#include <vector>

class MCService;

// Creates the locks that are missing, stores the texts and, for a port other than 0, starts
// the listener on it. Always true: a port that cannot be bound leaves the engine without a
// provider.
bool DNL_InitNetLib(CStringA strApplication, CStringA strVersion, unsigned int nPort, CStringA strAETitle);
// Stores the AE title and restarts the listener on the port; true when it listens.
bool DNL_InitListener(unsigned int nPort, CStringA strAETitle);
void DNL_CloseListener();
// Ends the listener, the associations and the queued jobs; the locks stay.
void DNL_EndServer();
// As DNL_EndServer; safe to call when the engine was never started, and more than once.
int DNL_EndNetLib();

bool DNL_IsActiveService(unsigned int nServiceID);
bool DNL_IsActiveService(MCService* lpService);
int DNL_TerminateServiceConnection(unsigned int nServiceID);
int DNL_TerminateServiceConnection(MCService* lpService);
void DNL_TransferCount(unsigned long& nCount);
void DNL_GetServiceDataSize(unsigned long& nCount);
bool DNL_GetServiceData(unsigned long nIndex, MCServiceData& record);
void DNL_RemoveServiceData(MCServiceData record);
void DNL_GetFinishedServiceDataSize(unsigned long& nCount);
bool DNL_GetFinishedServiceData(unsigned long nIndex, MCServiceData& record);
// Left as it was when no record has the ID.
void DNL_GetLogMessage(unsigned int nServiceID, CStringA& strText);
