/*
 * Serialises and parses the PDUs that open an association, for both ends, and fills the short
 * reject and release PDUs. Requests and acceptances grow in a byte vector behind the 74-byte fixed
 * part, get their length patched in last and are copied into an MCNetData. Both parsers start
 * again from the first byte of the receive buffer on each call, check item lengths before reading
 * values and leave their verdict in the member flags. On the provider side GetAAssociateRQMessage
 * fills MCNetAssociationData, CreateAAssociateAC rewrites its contexts through AnswerContexts, and
 * IsAccepted then looks up the outcome.
 */
#include "network/MCNetAAssociate.h"

#include "network/NetGlobals.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// The casts keep the low 16 bits alone, so callers limit larger values first: 0x0102 is written as
// 01 02.
void Put16(std::vector<unsigned char>& out, unsigned int value)
{
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// Overwrites bytes that are already there, so out must hold at least at + 4 of them; used for the
// PDU length, which is known last.
void Set32(std::vector<unsigned char>& out, size_t at, uint32_t value)
{
    out[at] = static_cast<unsigned char>(value >> 24);
    out[at + 1] = static_cast<unsigned char>(value >> 16);
    out[at + 2] = static_cast<unsigned char>(value >> 8);
    out[at + 3] = static_cast<unsigned char>(value);
}

// Reads two bytes without a bounds check, so callers make sure they are in the buffer: 01 02 gives
// 258.
unsigned int Get16(const unsigned char* p)
{
    return (static_cast<unsigned int>(p[0]) << 8) | p[1];
}

uint32_t Get32(const unsigned char* p)
{
    return (static_cast<uint32_t>(Get16(p)) << 16) | Get16(p + 2);
}

// An item or sub-item: type, reserved byte, 16-bit length, value.
void PutItem(std::vector<unsigned char>& out, unsigned char type, const char* value)
{
    size_t size = std::strlen(value);
    // The length field has 16 bits; cutting the value too keeps the field and the bytes that
    // follow in step.
    if (size > 0xFFFF)
        size = 0xFFFF;
    out.push_back(type);
    out.push_back(0);
    Put16(out, static_cast<unsigned int>(size));
    out.insert(out.end(), value, value + size);
}

// A UID as received: some peers pad with a NUL or a blank.
CStringA UIDText(const unsigned char* p, uint64_t size)
{
    CStringA text(reinterpret_cast<const char*>(p), static_cast<unsigned long>(size));
    text = CStringA(static_cast<const char*>(text)); // up to an embedded NUL
    // Trimmed after the cut at the NUL: in "1.2", blank, NUL the blank becomes the last character
    // only then.
    text.TrimRight(' ');
    return text;
}

// The field is padded with blanks and has no terminator. A title of more than 16 characters is not
// shortened: the field stays blank.
void PutAETitle(char (&field)[16], const CStringA& title)
{
    std::memset(field, ' ', sizeof field);
    const int length = title.GetLength();
    if (length > 0 && length <= 16)
        std::memcpy(field, static_cast<const char*>(title), static_cast<size_t>(length));
}

CStringA AETitle(const char (&field)[16])
{
    // One byte more than the field, so that a title using all 16 characters still ends in a NUL.
    char text[17] = {};
    std::memcpy(text, field, sizeof field);
    CStringA title(text);
    title.Trim();
    return title;
}

// Copies the bytes into a malloc block that is handed to the MCNetData. If the allocation fails
// the caller still gets an object, an empty one, not a null pointer.
MCNetData* ToNetData(const std::vector<unsigned char>& bytes)
{
    unsigned char* data = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (!data)
        return new MCNetData();
    std::memcpy(data, bytes.data(), bytes.size());
    return new MCNetData(data, bytes.size());
}

bool Proposed(const MCPresentationContext& context, const char* syntax)
{
    for (const CStringA& proposed : context.vTransferSyntaxes)
        if (proposed == syntax)
            return true;
    return false;
}

// The first proposed syntax, in the requester's order, that is one of the list.
CStringA FirstProposedOf(const MCPresentationContext& context, std::initializer_list<const char*> list)
{
    // The outer loop runs over the proposals, so the order of list has no influence: with explicit
    // then implicit little endian proposed, explicit wins even if list names implicit first.
    for (const CStringA& proposed : context.vTransferSyntaxes)
        for (const char* candidate : list)
            if (proposed == candidate)
                return proposed;
    return CStringA();
}

const char* const IMPLICIT_LE = "1.2.840.10008.1.2";
const char* const EXPLICIT_LE = "1.2.840.10008.1.2.1";
const char* const EXPLICIT_BE = "1.2.840.10008.1.2.2";
// The final dot matters for the prefix test: without it 1.2.840.10008.5.1.4.1.12 would match as
// well.
const char* const STORAGE_ROOT = "1.2.840.10008.5.1.4.1.1.";
const char* const DEFLATED_LE = "1.2.840.10008.1.2.1.99";
} // namespace

// Also empties m_vNativeRetrieveClasses. GetAAssociateRQMessage calls this, so those classes have
// to be filled in after parsing and before the answer is built.
void MCNetAssociationData::Clear()
{
    m_strCallingAETitle.Empty();
    m_strCalledAETitle.Empty();
    m_nProtocolVersion = 0;
    m_strApplicationContext.Empty();
    m_vPresentationContexts.clear();
    m_nMaximumLength = 0;
    m_vNativeRetrieveClasses.clear();
}

MCNetAAssociate::MCNetAAssociate()
    : m_szApplicationContextName{}, m_szImplementationClassUID{}, m_szImplementationVersionName{}
{
    WstrToMstr(m_szApplicationContextName, "1.2.840.10008.3.1.1.1");
    const CStringA uid = DNL_GetImplementationClassUID();
    // At most 64 characters are copied into a zeroed array of 256, so a terminator follows even
    // when strncpy writes none.
    std::strncpy(m_szImplementationClassUID, uid, 64);
    WstrToMstr(m_szImplementationVersionName, "KORVALINT");
}

// Clearing both flags tells the caller that receiving more bytes will not help. m_bRejected is
// left as it was.
void MCNetAAssociate::Malformed()
{
    m_bPartialData = false;
    m_bAssociateMsg = false;
}

void MCNetAAssociate::CreateAAssociateRQ(CStringA strCallingAETitle, CStringA strCalledAETitle, _A_ASSOCIATE_RQ& fixed)
{
    // Zeroes the reserved fields and PDU_length; the real length goes in once the variable items
    // have been appended.
    std::memset(&fixed, 0, sizeof fixed);
    fixed.PDU_type = 0x01;
    unsigned short version = 1;
    // The struct is sent byte for byte, so the number has to be in wire order inside it.
    SwapEndianShort(version);
    fixed.protocol_version = version;
    PutAETitle(fixed.called_AE_title, strCalledAETitle);
    PutAETitle(fixed.calling_AE_title, strCallingAETitle);
}

void MCNetAAssociate::AppendUserInformation(std::vector<unsigned char>& out) const
{
    const size_t uid = std::strlen(m_szImplementationClassUID);
    const size_t name = std::strlen(m_szImplementationVersionName);
    out.push_back(0x50);
    out.push_back(0);
    // 8 is the maximum length sub-item (4 header, 4 value); the two texts add a 4-byte header
    // each. A 20-character UID and a 9-character name give 8 + 24 + 13 = 45.
    Put16(out, static_cast<unsigned int>(8 + (4 + uid) + (4 + name)));
    out.push_back(0x51);
    out.push_back(0);
    Put16(out, 4);
    Put32(out, m_nMaximumLength);
    PutItem(out, 0x52, m_szImplementationClassUID);
    PutItem(out, 0x55, m_szImplementationVersionName);
}

MCNetData* MCNetAAssociate::CreateAAssociateRQ(CStringA strCallingAETitle, CStringA strCalledAETitle,
                                               const std::vector<MCPresentationContext>& vContexts)
{
    _A_ASSOCIATE_RQ fixed;
    CreateAAssociateRQ(strCallingAETitle, strCalledAETitle, fixed);
    std::vector<unsigned char> out(reinterpret_cast<unsigned char*>(&fixed),
                                   reinterpret_cast<unsigned char*>(&fixed) + sizeof fixed);
    PutItem(out, 0x10, m_szApplicationContextName);
    for (const MCPresentationContext& context : vContexts)
    {
        // The first 4 stands for the context ID and three more bytes, the second for the header of
        // the abstract syntax. A 17-character abstract syntax with one 17-character transfer
        // syntax gives 8 + 17 + 21 = 46.
        uint64_t length = 4 + 4 + static_cast<uint64_t>(context.strAbstractSyntax.GetLength());
        for (const CStringA& syntax : context.vTransferSyntaxes)
            length += 4 + static_cast<uint64_t>(syntax.GetLength());
        out.push_back(0x20);
        out.push_back(0);
        Put16(out, static_cast<unsigned int>(length > 0xFFFF ? 0xFFFF : length));
        out.insert(out.end(), {context.nID, 0, 0, 0});
        PutItem(out, 0x30, context.strAbstractSyntax);
        for (const CStringA& syntax : context.vTransferSyntaxes)
            PutItem(out, 0x40, syntax);
    }
    AppendUserInformation(out);
    // The PDU length does not count the 6 bytes up to and including itself. It can be set only now
    // that all items are in.
    Set32(out, 2, static_cast<uint32_t>(out.size() - 6));
    return ToNetData(out);
}

// Touches just the type, the first reserved byte, the length and the version. The titles and other
// reserved bytes keep what the caller put there, which for an answer is the request's own content.
void MCNetAAssociate::CreateAAssociateAC(_A_ASSOCIATE_AC& fixed)
{
    fixed.PDU_type = 0x02;
    fixed.reserved1 = 0;
    fixed.PDU_length = 0;
    unsigned short version = 1;
    SwapEndianShort(version);
    fixed.protocol_version = version;
}

bool MCNetAAssociate::IsStorageClass(const CStringA& strAbstractSyntax)
{
    // The length test refuses the bare root, which names no class.
    return std::strncmp(strAbstractSyntax, STORAGE_ROOT, std::strlen(STORAGE_ROOT)) == 0 &&
           strAbstractSyntax.GetLength() > static_cast<int>(std::strlen(STORAGE_ROOT));
}

bool MCNetAAssociate::IsServedAbstractSyntax(const CStringA& strAbstractSyntax, bool bPrintProvider)
{
    // Verification, the patient and study root find, move and get models, and the print
    // meta classes whose N-ACTION is always answered.
    static const char* const Served[] = {
        "1.2.840.10008.1.1",           "1.2.840.10008.5.1.4.1.2.1.1", "1.2.840.10008.5.1.4.1.2.1.2",
        "1.2.840.10008.5.1.4.1.2.1.3", "1.2.840.10008.5.1.4.1.2.2.1", "1.2.840.10008.5.1.4.1.2.2.2",
        "1.2.840.10008.5.1.4.1.2.2.3", "1.2.840.10008.5.1.1.9",       "1.2.840.10008.5.1.1.18"};
    // With the print provider on: printer, film session, film box and image boxes.
    static const char* const Print[] = {"1.2.840.10008.5.1.1.16", "1.2.840.10008.5.1.1.1", "1.2.840.10008.5.1.1.2",
                                        "1.2.840.10008.5.1.1.4", "1.2.840.10008.5.1.1.4.1"};
    if (IsStorageClass(strAbstractSyntax))
        return true;
    for (const char* uid : Served)
        if (strAbstractSyntax == uid)
            return true;
    if (bPrintProvider)
        for (const char* uid : Print)
            if (strAbstractSyntax == uid)
                return true;
    return false;
}

CStringA MCNetAAssociate::ChooseTransferSyntax(const MCPresentationContext& context, bool bAcceptCompressed,
                                               bool bDeflated)
{
    // Encapsulated syntaxes only carry stored objects; a stored data set is kept as it came.
    // A deflated one is inflated when it arrives.
    const bool storage = context.strAbstractSyntax.IsEmpty() || IsStorageClass(context.strAbstractSyntax);
    const bool deflated = storage && bDeflated;
    CStringA chosen;
    if (bAcceptCompressed && storage)
    {
        // The list has a fixed number of entries, so when deflated is not allowed the last one
        // repeats a syntax already in it, which changes nothing.
        chosen = FirstProposedOf(context, {"1.2.840.10008.1.2.5", "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51",
                                           "1.2.840.10008.1.2.4.70", "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91",
                                           deflated ? DEFLATED_LE : "1.2.840.10008.1.2.4.70"});
        if (chosen.IsEmpty())
            chosen = FirstProposedOf(context, {IMPLICIT_LE, EXPLICIT_LE, EXPLICIT_BE});
    }
    else if (context.strAbstractSyntax == "1.2.840.10008.5.1.4.31")
    {
        // Here this node's order decides, not the requester's: implicit little endian is taken
        // whenever it is proposed, even behind explicit.
        for (const char* syntax : {IMPLICIT_LE, EXPLICIT_LE, EXPLICIT_BE})
            if (chosen.IsEmpty() && Proposed(context, syntax))
                chosen = syntax;
    }
    else
        chosen = FirstProposedOf(context, {IMPLICIT_LE, EXPLICIT_LE, EXPLICIT_BE});
    // Reached with nothing chosen when no native syntax was proposed, so a deflated one is better
    // than refusing the context.
    if (chosen.IsEmpty() && deflated && Proposed(context, DEFLATED_LE))
        chosen = DEFLATED_LE;
    // Applies even with bAcceptCompressed off: a storage context that offers nothing but
    // encapsulated syntaxes is accepted with the first of them instead of being refused.
    if (chosen.IsEmpty() && storage)
        for (const CStringA& proposed : context.vTransferSyntaxes)
            if (chosen.IsEmpty() && IsEncapsulatedSyntax(proposed))
                chosen = proposed;
    return chosen;
}

bool MCNetAAssociate::IsEncapsulatedSyntax(const CStringA& strTransferSyntax)
{
    static const char* const Encapsulated[] = {
        "1.2.840.10008.1.2.5",     "1.2.840.10008.1.2.4.50",  "1.2.840.10008.1.2.4.51",  "1.2.840.10008.1.2.4.57",
        "1.2.840.10008.1.2.4.70",  "1.2.840.10008.1.2.4.80",  "1.2.840.10008.1.2.4.81",  "1.2.840.10008.1.2.4.90",
        "1.2.840.10008.1.2.4.91",  "1.2.840.10008.1.2.4.92",  "1.2.840.10008.1.2.4.93",  "1.2.840.10008.1.2.4.100",
        "1.2.840.10008.1.2.4.101", "1.2.840.10008.1.2.4.102", "1.2.840.10008.1.2.4.103", "1.2.840.10008.1.2.4.104",
        "1.2.840.10008.1.2.4.105", "1.2.840.10008.1.2.4.106", "1.2.840.10008.1.2.4.107", "1.2.840.10008.1.2.4.108",
        "1.2.840.10008.1.2.4.110", "1.2.840.10008.1.2.4.111", "1.2.840.10008.1.2.4.112", "1.2.840.10008.1.2.4.201",
        "1.2.840.10008.1.2.4.202", "1.2.840.10008.1.2.4.203"};
    for (const char* uid : Encapsulated)
        if (strTransferSyntax == uid)
            return true;
    return false;
}

void MCNetAAssociate::AnswerContexts(MCNetAssociationData& data, bool bAcceptCompressed, bool bPrintProvider)
{
    // The files a C-GET sends back go out as stored, never deflated: an association that may
    // retrieve gets no deflated storage context.
    bool retrieves = false;
    // Settled before any context is answered, because the retrieve context may come after the
    // storage contexts it affects.
    for (const MCPresentationContext& context : data.m_vPresentationContexts)
        retrieves = retrieves || context.strAbstractSyntax == "1.2.840.10008.5.1.4.1.2.1.3" ||
                    context.strAbstractSyntax == "1.2.840.10008.5.1.4.1.2.2.3";
    // A context a retrieve sends objects back in that no encapsulated syntax carries takes a
    // native syntax first, so that they go at all.
    auto nativeBack = [&](const MCPresentationContext& context)
    {
        // True turns the compressed choice off for this context; an encapsulated syntax then
        // remains possible as the last resort of ChooseTransferSyntax.
        return retrieves && std::find(data.m_vNativeRetrieveClasses.begin(), data.m_vNativeRetrieveClasses.end(),
                                      context.strAbstractSyntax) != data.m_vNativeRetrieveClasses.end();
    };
    std::vector<unsigned char> seen;
    for (MCPresentationContext& context : data.m_vPresentationContexts)
    {
        // An odd ID has its lowest bit set: 3 is valid, 4 is not.
        const bool validID = (context.nID & 1) != 0;
        const bool duplicate = validID && std::find(seen.begin(), seen.end(), context.nID) != seen.end();
        CStringA chosen;
        // The ID is judged first, then the abstract syntax, then the transfer syntaxes, so the
        // earliest failure gives the result. chosen is assigned inside the last condition and
        // stays empty for the earlier refusals.
        if (!validID || duplicate || seen.size() >= MAX_PRESENTATION_CONTEXTS)
            context.nResult = RESULT_NO_REASON;
        else if (!IsServedAbstractSyntax(context.strAbstractSyntax, bPrintProvider))
            context.nResult = RESULT_ABSTRACT_SYNTAX_NOT_SUPPORTED;
        else if ((chosen = ChooseTransferSyntax(context, bAcceptCompressed && !nativeBack(context), !retrieves))
                     .IsEmpty())
            context.nResult = RESULT_TRANSFER_SYNTAXES_NOT_SUPPORTED;
        else
            context.nResult = RESULT_ACCEPTED;
        // Refused contexts are recorded too: a repeat of an ID is refused even if its first use
        // was.
        if (validID && !duplicate)
            seen.push_back(context.nID);
        // Replaces the proposals, so the contexts cannot be negotiated a second time. There is
        // exactly one entry afterwards, which lets callers use front() for refused contexts too.
        context.vTransferSyntaxes.assign(1, chosen);
    }
}

MCNetData* MCNetAAssociate::CreateAAssociateAC(const _A_ASSOCIATE_RQ& request, MCNetAssociationData& data)
{
    // Starting from the request sends its titles and reserved bytes back unchanged.
    _A_ASSOCIATE_AC fixed = request;
    CreateAAssociateAC(fixed);
    std::vector<unsigned char> out(reinterpret_cast<unsigned char*>(&fixed),
                                   reinterpret_cast<unsigned char*>(&fixed) + sizeof fixed);
    PutItem(out, 0x10, m_szApplicationContextName);
    // Has to run before the loop, which writes out the results and the syntaxes it leaves in data.
    AnswerContexts(data, DNL_GetAcceptCompressed(), DNL_GetEnablePrintSCP());
    for (const MCPresentationContext& context : data.m_vPresentationContexts)
    {
        // A refused context names no transfer syntax.
        const CStringA chosen = context.nResult == RESULT_ACCEPTED ? context.vTransferSyntaxes.front() : CStringA();
        out.push_back(0x21);
        out.push_back(0);
        // A refused context still carries an empty transfer syntax sub-item, so its length is 8;
        // an accepted one with a 17-character syntax has 25.
        Put16(out, static_cast<unsigned int>(4 + 4 + chosen.GetLength()));
        out.insert(out.end(), {context.nID, 0, context.nResult, 0});
        PutItem(out, 0x40, chosen);
    }
    AppendUserInformation(out);
    Set32(out, 2, static_cast<uint32_t>(out.size() - 6));
    return ToNetData(out);
}

// The first context with the ID decides. AnswerContexts refuses later repeats, so they cannot hide
// an accepted first one. An unknown ID gives false.
bool MCNetAssociationData::IsAccepted(unsigned char contextID) const
{
    for (const MCPresentationContext& context : m_vPresentationContexts)
        if (context.nID == contextID)
            return context.nResult == MCNetAAssociate::RESULT_ACCEPTED && !context.vTransferSyntaxes.empty() &&
                   !context.vTransferSyntaxes.front().IsEmpty();
    return false;
}

void CreateRejectPDU(unsigned char type, unsigned char first, unsigned char source, unsigned char reason,
                     unsigned char (&pdu)[10])
{
    std::memset(pdu, 0, sizeof pdu);
    pdu[0] = type;
    // The low byte of the big endian length: 4 bytes follow the 6-byte header.
    pdu[5] = 4;
    pdu[7] = first;
    pdu[8] = source;
    pdu[9] = reason;
}

// Sets the flags to "more needed" first and changes them as soon as the bytes allow a verdict. A
// malformed item can follow good ones already added to contexts, so contexts count only after a
// true result.
bool MCNetAAssociate::GetAAssociateACMessage(const unsigned char* buffer, uint64_t length,
                                             const std::atomic<bool>& interrupted,
                                             std::vector<MCPresentationContext>& contexts)
{
    contexts.clear();
    m_bPartialData = true;
    m_bAssociateMsg = true;
    m_bRejected = false;
    if (length > 0 && !buffer)
        length = 0;
    // The first byte is enough to tell a rejection; the rest of that PDU is not waited for.
    if (length > 0 && buffer[0] == 0x03)
    {
        m_bRejected = true;
        m_bPartialData = false;
        return false;
    }
    if (length > 0 && buffer[0] != 0x02)
    {
        Malformed();
        return false;
    }
    // 74 bytes of fixed part and the type byte of the first item, which is tested below.
    if (length < 75)
        return false;
    // Computed in 64 bits, so a length field of 0xFFFFFFFF cannot wrap round to a small end.
    const uint64_t pduEnd = 6 + static_cast<uint64_t>(Get32(buffer + 2));
    // Tested before the check for missing bytes, so an excessive announced length ends the
    // reception at once.
    if (pduEnd - 6 > MAX_ASSOCIATE_PDU_LENGTH)
    {
        Malformed();
        return false;
    }
    if (pduEnd > length)
        return false; // the rest of the PDU is still on its way
    if (buffer[74] != 0x10)
    {
        Malformed();
        return false;
    }
    // From here the whole PDU is in the buffer: anything inconsistent in it is malformed.
    uint64_t pos = 74;
    bool userInformation = false;
    while (pos < pduEnd)
    {
        // An interruption is reported with the same flags as a malformed PDU, so the caller does
        // not go on receiving.
        if (pos + 4 > pduEnd || interrupted)
        {
            Malformed();
            return false;
        }
        const unsigned char type = buffer[pos];
        // Lies at least 4 bytes beyond pos, so the loop advances even over an empty item.
        const uint64_t itemEnd = pos + 4 + Get16(buffer + pos + 2);
        if (itemEnd > pduEnd)
        {
            Malformed();
            return false;
        }
        if (type == 0x21)
        {
            if (itemEnd < pos + 8)
            {
                Malformed();
                return false;
            }
            MCPresentationContext context;
            context.nID = buffer[pos + 4];
            const unsigned char result = buffer[pos + 6];
            for (uint64_t sub = pos + 8; sub < itemEnd;)
            {
                // The header test comes first: only when it holds are the two length bytes known
                // to lie inside the item.
                if (sub + 4 > itemEnd || sub + 4 + Get16(buffer + sub + 2) > itemEnd)
                {
                    Malformed();
                    return false;
                }
                const uint64_t size = Get16(buffer + sub + 2);
                // assign keeps a single syntax; if the item holds several, the last one that is
                // not empty counts.
                if (buffer[sub] == 0x40 && size > 0)
                    context.vTransferSyntaxes.assign(1, UIDText(buffer + sub + 4, size));
                sub += 4 + size;
            }
            // Only contexts the peer accepted (result 0) with a syntax carry messages.
            if (result == 0x00 && !context.vTransferSyntaxes.empty())
                contexts.push_back(context);
        }
        else if (type == 0x50)
        {
            userInformation = true;
            for (uint64_t sub = pos + 4; sub < itemEnd;)
            {
                if (sub + 4 > itemEnd || sub + 4 + Get16(buffer + sub + 2) > itemEnd)
                {
                    Malformed();
                    return false;
                }
                const uint64_t size = Get16(buffer + sub + 2);
                // From here on GetMaximumLength() gives the peer's limit in place of the value
                // this object announced.
                if (buffer[sub] == 0x51 && size == 4)
                    m_nMaximumLength = Get32(buffer + sub + 4);
                sub += 4 + size;
            }
        }
        else if (type != 0x10)
        {
            Malformed();
            return false;
        }
        pos = itemEnd;
    }
    if (!userInformation || pduEnd != length)
    {
        // Bytes beyond the PDU, or no user information: nothing usable.
        m_bPartialData = false;
        contexts.clear();
        return false;
    }
    m_bPartialData = false;
    return true;
}

// Unlike the reader of the answer, it leaves the item loop at the first inconsistency without
// calling Malformed(): the flags then say complete but unusable, and position gives the start of
// the item where parsing stopped.
bool MCNetAAssociate::GetAAssociateRQMessage(const unsigned char* buffer, uint64_t length,
                                             const std::atomic<bool>& interrupted, _A_ASSOCIATE_RQ& fixed,
                                             MCNetAssociationData& data, uint64_t& position)
{
    m_bPartialData = true;
    m_bAssociateMsg = false;
    position = 0;
    if (length > 0 && !buffer)
        length = 0;
    if (length > 0 && buffer[0] != 0x01)
    {
        Malformed();
        return false;
    }
    if (length < 74)
    {
        // One byte of type 0x01 already counts as a request that is still arriving; an empty
        // buffer does not.
        m_bAssociateMsg = length > 0;
        return false;
    }
    m_bAssociateMsg = true;
    // A plain copy: the numbers in fixed stay big endian, and CreateAAssociateAC can reuse it as
    // it is.
    std::memcpy(&fixed, buffer, sizeof fixed);
    data.Clear();
    data.m_strCallingAETitle = AETitle(fixed.calling_AE_title);
    data.m_strCalledAETitle = AETitle(fixed.called_AE_title);
    const uint64_t pduEnd = 6 + static_cast<uint64_t>(Get32(buffer + 2));
    if (pduEnd - 6 > MAX_ASSOCIATE_PDU_LENGTH)
    {
        Malformed();
        return false;
    }
    if (pduEnd > length)
        return false;
    data.m_nProtocolVersion = static_cast<unsigned short>(Get16(buffer + 6));
    // The whole PDU is there, so a false result from here on does not ask for more bytes.
    m_bPartialData = false;
    // Bit 0 of the version must be set: 1 and 3 pass, 2 does not. 78 is the fixed part and one
    // item header.
    if ((data.m_nProtocolVersion & 1) == 0 || pduEnd < 78 || buffer[74] != 0x10)
        return false;
    uint64_t pos = 74;
    while (pos < pduEnd)
    {
        if (pos + 4 > pduEnd || interrupted)
            break;
        const unsigned char type = buffer[pos];
        const uint64_t itemEnd = pos + 4 + Get16(buffer + pos + 2);
        if (itemEnd > pduEnd)
            break;
        if (type == 0x10)
            data.m_strApplicationContext = UIDText(buffer + pos + 4, itemEnd - pos - 4);
        else if (type == 0x20 && itemEnd >= pos + 8)
        {
            MCPresentationContext context;
            context.nID = buffer[pos + 4];
            uint64_t sub = pos + 8;
            // Ends with sub exactly at itemEnd only if the sub-items fill the item. A sub-item
            // that is too long, or 1 to 3 bytes left over, leaves sub short of it.
            for (; sub + 4 <= itemEnd; sub += 4 + Get16(buffer + sub + 2))
            {
                const uint64_t size = Get16(buffer + sub + 2);
                if (sub + 4 + size > itemEnd)
                    break;
                if (buffer[sub] == 0x30)
                    context.strAbstractSyntax = UIDText(buffer + sub + 4, size);
                else if (buffer[sub] == 0x40)
                    context.vTransferSyntaxes.push_back(UIDText(buffer + sub + 4, size));
            }
            // Leaves the outer loop, so the context is dropped and pos stays at its item.
            if (sub != itemEnd)
                break;
            data.m_vPresentationContexts.push_back(context);
        }
        else if (type == 0x50)
        {
            uint64_t sub = pos + 4;
            for (; sub + 4 <= itemEnd; sub += 4 + Get16(buffer + sub + 2))
            {
                const uint64_t size = Get16(buffer + sub + 2);
                if (sub + 4 + size > itemEnd)
                    break;
                // The requester's limit goes into data; the member m_nMaximumLength stays the one
                // announced in the answer.
                if (buffer[sub] == 0x51 && size == 4)
                    data.m_nMaximumLength = Get32(buffer + sub + 4);
            }
            if (sub != itemEnd)
                break;
        }
        else
            break;
        pos = itemEnd;
    }
    position = pos;
    // Bytes after the PDU make this false too: a 200-byte PDU in a 210-byte buffer stops at 200.
    return pos == length && !data.m_vPresentationContexts.empty();
}

bool MCNetAAssociate::IsAAssociateRQRejected(const unsigned char* buffer, uint64_t length)
{
    return buffer && length > 0 && buffer[0] == 0x03;
}

// Just the negation of the rejection test, so a null or empty buffer also gives true; it does not
// prove that an acceptance arrived.
bool MCNetAAssociate::IsAAssociateRQResponseMessage(const unsigned char* buffer, uint64_t length)
{
    return !IsAAssociateRQRejected(buffer, length);
}

unsigned char MCNetAAssociate::GetTransferSyntaxCode(const CStringA& strTransferSyntax)
{
    struct Code
    {
        const char* uid;
        unsigned char code;
    };
    static const Code codes[] = {{"", 0},
                                 {IMPLICIT_LE, 0},
                                 {EXPLICIT_BE, 2},
                                 {"1.2.840.10008.1.2.4.50", 3},
                                 {"1.2.840.10008.1.2.4.70", 4},
                                 {"1.2.840.10008.1.2.4.90", 5},
                                 {"1.2.840.10008.1.2.4.91", 6}};
    for (const Code& entry : codes)
        if (strTransferSyntax == entry.uid)
            return entry.code;
    // Explicit little endian has no entry and gets its code here, as does any other syntax not in
    // the table, such as the deflated one.
    return 1;
}

void CreateAReleasePDU(unsigned char type, unsigned char (&pdu)[10])
{
    std::memset(pdu, 0, sizeof pdu);
    pdu[0] = type;
    // As in CreateRejectPDU, 4 bytes follow the header; here they all stay zero.
    pdu[5] = 4;
}
