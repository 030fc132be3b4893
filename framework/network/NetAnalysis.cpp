#include "network/NetAnalysis.h"

#include "database/NSSQLServer.h"
#include "file/CDicomFile.h"
#include "network/MCNetAAssociate.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace netanalysis
{
namespace
{
uint64_t Get32(const unsigned char* p)
{
    return (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
}

struct CommandKind
{
    unsigned short field;
    unsigned int kind;
    const char* name;
};

constexpr CommandKind Kinds[] = {
    {0x0030, MCServiceCP::SERVICE_C_ECHO, "C-ECHO"},
    {0x0020, MCServiceCP::SERVICE_C_FIND, "C-FIND"},
    {0x0021, MCServiceCP::SERVICE_C_MOVE, "C-MOVE"},
    {0x0001, MCServiceCP::SERVICE_C_STORE, "C-STORE"},
    {0x0010, MCServiceCP::SERVICE_C_GET, "C-GET"},
    {0x0FFF, MCServiceCP::SERVICE_C_CANCEL, "C-CANCEL"},
    {0x0130, MCServiceCP::SERVICE_N_ACTION, "N-ACTION"},
    {0x0140, MCServiceCP::SERVICE_N_CREATE, "N-CREATE"},
    {0x0150, MCServiceCP::SERVICE_N_DELETE, "N-DELETE"},
    {0x0120, MCServiceCP::SERVICE_N_SET, "N-SET"},
    {0x0110, MCServiceCP::SERVICE_N_GET, "N-GET"},
    {0x0100, MCServiceCP::SERVICE_N_EVENT_REPORT, "N-EVENT-REPORT"},
};

int TwoByteValue(const MCNetFieldArray& command, unsigned short element)
{
    const MCNetField* field = command.GetField(0x0000, element);
    if (!field || field->GetDataSize() != 2)
        return -1;
    return static_cast<int>(field->ToULong());
}

// Where the next data PDV of the message starts, skipping the 6-byte header of a further
// P-DATA-TF PDU; false (partial) when its header is not all there.
bool NextPDV(const unsigned char* bytes, uint64_t size, uint64_t& pos)
{
    if (bytes[pos] == 0x04)
    {
        if (size - pos < 12)
            return false;
        pos += 6;
    }
    return size - pos >= 6;
}
} // namespace

unsigned int KindOfCommand(unsigned short commandField, const char*& serviceName)
{
    for (const CommandKind& entry : Kinds)
        if (entry.field == commandField)
        {
            serviceName = entry.name;
            return entry.kind;
        }
    serviceName = nullptr;
    return MCServiceCP::SERVICE_NONE;
}

const char* DumpName(unsigned int kind)
{
    static const char* const Names[] = {"ServiceRQ", "AAbortRQ",  "AReleaseRQ", "CEchoRQ",   "CFindRQ",
                                        "CMoveRQ",   "CStoreRQ",  "CGetRQ",     "CCancelRQ", "NActionRQ",
                                        "NCreateRQ", "NDeleteRQ", "NSetRQ",     "NGetRQ"};
    return kind < sizeof Names / sizeof Names[0] ? Names[kind] : "ServiceRQ";
}

bool ParseMessage(const unsigned char* bytes, uint64_t size, MCNetFieldArray& command, MCNetData*& data,
                  Recognised& found, const std::atomic<bool>* stop, bool bResponsesAsRequests)
{
    if (!bytes || size == 0)
        return false;
    found.partial = true;
    found.failed = false;
    delete data;
    data = new MCNetData();

    if (bytes[0] == 0x05 || bytes[0] == 0x07)
    {
        found.kind = bytes[0] == 0x05 ? MCServiceCP::SERVICE_A_RELEASE : MCServiceCP::SERVICE_A_ABORT;
        found.partial = size < 10;
        found.end = 10;
        return !found.partial;
    }
    // Only a P-DATA-TF PDU can carry a request now; any other PDU type ends the association.
    if (bytes[0] != 0x04)
    {
        found.partial = false;
        found.failed = true;
        return false;
    }
    if (size < 12)
        return false;
    found.commandField = 0;
    found.contextID = bytes[10];
    const uint64_t itemLength = Get32(bytes + 6);
    // The item length covers the context ID and the control header; below that no command can
    // ever follow.
    if (itemLength < 2)
    {
        found.partial = false;
        found.failed = true;
        return false;
    }
    const uint64_t commandLength = itemLength - 2;
    if (size < commandLength + 12)
        return false;
    if (!command.FillFromBuffer(0, bytes + 12, static_cast<unsigned long>(commandLength)))
    {
        // All its bytes are here and it still does not decode: it never will.
        found.partial = false;
        found.failed = true;
        return false;
    }
    const int field = TwoByteValue(command, 0x0100);
    if (field >= 0)
        found.commandField = static_cast<unsigned short>(field);
    const int dataSetType = TwoByteValue(command, 0x0800);
    const bool hasDataSet = dataSetType >= 0 && dataSetType != 0x0101;
    unsigned short classified = found.commandField;
    if (bResponsesAsRequests && classified >= 0x8001)
        classified &= 0x7FFF;
    found.kind = KindOfCommand(classified, found.serviceName);

    const uint64_t first = commandLength + 12;
    if (!hasDataSet)
    {
        found.partial = false;
        found.end = first;
        return true;
    }
    // Is the last data fragment there yet?
    uint64_t pos = first;
    bool last = false;
    while (pos < size && !last)
    {
        if ((bytes[pos] != 0x00 && bytes[pos] != 0x04) || (stop && *stop))
            break;
        if (!NextPDV(bytes, size, pos))
            return false;
        const uint64_t length = Get32(bytes + pos);
        if (length > size - pos - 4)
            return false;
        last = bytes[pos + 5] == 0x02;
        pos += length + 4;
    }
    if (!last)
        return false;
    // Join the value bytes of the data PDVs.
    const uint64_t end = pos;
    unsigned char* joined = static_cast<unsigned char*>(std::malloc(end - first + 1));
    if (!joined)
    {
        found.partial = false;
        found.failed = true;
        return false;
    }
    uint64_t filled = 0;
    pos = first;
    while (pos < end)
    {
        if (bytes[pos] == 0x04)
            pos += 6;
        const uint64_t length = Get32(bytes + pos);
        if (length >= 2)
        {
            std::memcpy(joined + filled, bytes + pos + 6, length - 2);
            filled += length - 2;
        }
        const bool lastFragment = bytes[pos + 5] == 0x02;
        pos += length + 4;
        if (lastFragment)
            break;
    }
    data->SetData(joined, filled);
    found.partial = false;
    found.end = end;
    return true;
}
} // namespace netanalysis

bool DNL_GetReceivedData(unsigned char* bytes, unsigned long size, MCServiceCP::service& kind, CStringA& serviceName,
                         unsigned& consumed, MCNetFieldArray& command, MCNetData*& data, unsigned char& contextID,
                         unsigned short& commandField, bool& partial)
{
    if (!bytes)
    {
        partial = true;
        return false;
    }
    netanalysis::Recognised found;
    found.contextID = contextID;
    found.commandField = commandField;
    const bool complete = netanalysis::ParseMessage(bytes, size, command, data, found, nullptr, true);
    kind = static_cast<MCServiceCP::service>(found.kind);
    if (found.serviceName)
        serviceName = found.serviceName;
    contextID = found.contextID;
    commandField = found.commandField;
    partial = found.partial;
    if (size > 0 && bytes[0] == 0x04 && (complete || !found.partial))
        consumed = static_cast<unsigned>(size);
    return complete;
}

void DNL_DumpFileAnalyzer(CStringA& path)
{
    MCNetData dump;
    if (!dump.ReadFile(path))
        return;
    const unsigned char* bytes = dump.GetData();
    const uint64_t size = dump.GetDataSize();
    MCNetAAssociate associate;
    _A_ASSOCIATE_RQ request = {};
    MCNetAssociationData proposed;
    uint64_t offset = 0;
    const std::atomic<bool> never{false};
    associate.GetAAssociateRQMessage(bytes, size, never, request, proposed, offset);
    if (offset == 0 && size >= 6 && bytes[0] == 0x01)
        offset = 6 + netanalysis::Get32(bytes + 2) > size ? size : 6 + netanalysis::Get32(bytes + 2);
    while (offset < size)
    {
        MCServiceCP::service kind = MCServiceCP::SERVICE_NONE;
        CStringA name;
        unsigned consumed = 0;
        MCNetFieldArray command;
        MCNetData* data = nullptr;
        unsigned char contextID = 0;
        unsigned short commandField = 0;
        bool partial = false;
        const unsigned char first = bytes[offset];
        const bool complete =
            DNL_GetReceivedData(const_cast<unsigned char*>(bytes + offset), static_cast<unsigned long>(size - offset),
                                kind, name, consumed, command, data, contextID, commandField, partial);
        std::unique_ptr<MCNetData> owned(data);
        if (!complete || first == 0x05 || first == 0x07)
            break;
        if (kind == MCServiceCP::SERVICE_C_STORE && owned && owned->GetDataSize() > 0)
        {
            CDicomFile* stored = nullptr;
            CStringA log;
            WriteFileToDatabase(nullptr, owned->GetData(), owned->GetDataSize(), CStringA(""), stored, log);
            delete stored;
            CDicomFile file(owned->GetData(), owned->GetDataSize(), false);
            CStringA name;
            for (int n = 1; n < 1000; ++n)
            {
                name.Format("C:\\Temp\\Test%03d.dcm", n);
                struct stat info = {};
                if (stat(name, &info) != 0)
                    break;
            }
            file.WriteFile(name);
        }
        if (consumed == 0)
            break;
        offset += consumed;
    }
}
