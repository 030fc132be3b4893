#pragma once

// The remote DICOM nodes the engine knows by AE title, the routing rules that send what a
// peer delivered on to other nodes, and the forwarder node that receives everything.

#include "core/CStringA.h"

#include <vector>

struct _SERVERLIST
{
    char szAETitle[256] = {};
    char szHost[256] = {}; // dotted IPv4 address, never resolved
    unsigned int nPort = 0;
    bool bTLS = false; // carried along; no connection of the engine is encrypted
};

struct _ROUTINGRULE
{
    char szSourceAETitle[256] = {}; // a peer's AE title, or "*ANY*" for every peer
    char szDestinationAETitle[256] = {};
    int nEnabled = 0;
};

// The rule list: replaced only while no association runs (association threads read it).
extern std::vector<_ROUTINGRULE> g_vcRules;

// Copies the text into a fixed field, cut to fit and always NUL-terminated.
void NetCopyField(char (&field)[256], const char* text);

void DNL_SetServerList(std::vector<_SERVERLIST> vcList);
// Appends a copy of every node; the caller's entries stay.
void DNL_GetServerList(std::vector<_SERVERLIST>& vcList);
void DNL_SetRutingRules(std::vector<_ROUTINGRULE>& vcRules);
// An empty AE title or host, or port 0, means there is no forwarder.
void DNL_SetForwarderHost(CStringA strAETitle, CStringA strHost, unsigned int nPort, bool bTLS);
void DNL_GetForwarderHost(CStringA& strAETitle, CStringA& strHost, unsigned int& nPort, bool& bTLS);
void DNL_SetDefaultRobot(int nRobot);
int DNL_GetDefaultRobot();
