#pragma once

// Association negotiation: builds the A-ASSOCIATE-RQ from the contexts to propose and reads
// the peer's A-ASSOCIATE-AC (requester), reads a received A-ASSOCIATE-RQ and answers it with
// an A-ASSOCIATE-AC that picks one transfer syntax per context (provider). All numbers of the
// upper layer are big endian.
//
// After a false result the flags tell what to do: IsRejected() (the peer sent an
// A-ASSOCIATE-RJ), IsPartialData() (receive more and parse the whole buffer again),
// IsAssociateMsg() false (not an association PDU, or a malformed one) or, with
// IsPartialData() false and IsAssociateMsg() true, a complete but unusable PDU.
// Every MCNetData* a member returns is a new buffer that the caller deletes.

#include "network/MCNetData.h"
#include "network/MCNetUtilities.h"
#include "network/MCPresentationContext.h"

#include <atomic>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
// The fixed part of an A-ASSOCIATE-RQ or -AC, as it is on the wire (numbers big endian).
struct _A_ASSOCIATE_RQ
{
    unsigned char PDU_type;
    unsigned char reserved1;
    unsigned int PDU_length;
    unsigned short protocol_version;
    unsigned short reserved2;
    char called_AE_title[16];
    char calling_AE_title[16];
    unsigned char reserved3[32];
};
#pragma pack(pop)
using _A_ASSOCIATE_AC = _A_ASSOCIATE_RQ;
static_assert(sizeof(_A_ASSOCIATE_RQ) == 74, "the fixed part is 74 bytes on the wire");

// The parameters of a received A-ASSOCIATE-RQ.
class MCNetAssociationData
{
public:
    virtual ~MCNetAssociationData() = default;
    void Clear();

    CStringA m_strCallingAETitle;
    CStringA m_strCalledAETitle;
    unsigned short m_nProtocolVersion = 0;
    CStringA m_strApplicationContext;
    std::vector<MCPresentationContext> m_vPresentationContexts;
    unsigned int m_nMaximumLength = 0; // 0: the requester announced none
    // Storage classes that a retrieve of this association sends back in a native syntax when
    // one is proposed: their stored objects have no encapsulated form.
    std::vector<CStringA> m_vNativeRetrieveClasses;

    // Whether the context was proposed and accepted (once the answer is built).
    bool IsAccepted(unsigned char contextID) const;
};

class MCNetAAssociate : public MCNetUtilities
{
public:
    // Association PDUs longer than this are refused, so that a peer cannot make us buffer
    // without bound; real ones are a few kilobytes.
    static constexpr uint64_t MAX_ASSOCIATE_PDU_LENGTH = 1024 * 1024;

    // The results of a presentation context in the A-ASSOCIATE-AC.
    static constexpr unsigned char RESULT_ACCEPTED = 0;
    static constexpr unsigned char RESULT_NO_REASON = 2;
    static constexpr unsigned char RESULT_ABSTRACT_SYNTAX_NOT_SUPPORTED = 3;
    static constexpr unsigned char RESULT_TRANSFER_SYNTAXES_NOT_SUPPORTED = 4;
    // Context IDs are the odd numbers 1 to 255: no more than 128 contexts can be told apart.
    static constexpr size_t MAX_PRESENTATION_CONTEXTS = 128;
    static constexpr const char* APPLICATION_CONTEXT = "1.2.840.10008.3.1.1.1";

    MCNetAAssociate();

    // The whole A-ASSOCIATE-RQ; the caller deletes it.
    MCNetData* CreateAAssociateRQ(CStringA strCallingAETitle, CStringA strCalledAETitle,
                                  const std::vector<MCPresentationContext>& vContexts);
    void CreateAAssociateRQ(CStringA strCallingAETitle, CStringA strCalledAETitle, _A_ASSOCIATE_RQ& fixed);
    // The whole A-ASSOCIATE-AC for a parsed request; the contexts of data then hold their
    // accepted transfer syntax alone. The caller deletes the result.
    MCNetData* CreateAAssociateAC(const _A_ASSOCIATE_RQ& request, MCNetAssociationData& data);
    void CreateAAssociateAC(_A_ASSOCIATE_AC& fixed);

    // True for a complete, well-formed A-ASSOCIATE-AC; contexts receive the accepted ones.
    bool GetAAssociateACMessage(const unsigned char* buffer, uint64_t length, const std::atomic<bool>& interrupted,
                                std::vector<MCPresentationContext>& contexts);
    // True when the buffer holds exactly one well-formed A-ASSOCIATE-RQ.
    bool GetAAssociateRQMessage(const unsigned char* buffer, uint64_t length, const std::atomic<bool>& interrupted,
                                _A_ASSOCIATE_RQ& fixed, MCNetAssociationData& data, uint64_t& position);

    unsigned int GetMaximumLength() const { return m_nMaximumLength; }
    bool IsPartialData() const { return m_bPartialData; }
    bool IsAssociateMsg() const { return m_bAssociateMsg; }
    bool IsRejected() const { return m_bRejected; }
    // Whether the answer's first byte is an A-ASSOCIATE-RJ, and the opposite.
    static bool IsAAssociateRQRejected(const unsigned char* buffer, uint64_t length);
    static bool IsAAssociateRQResponseMessage(const unsigned char* buffer, uint64_t length);

    // The syntax the provider accepts for a proposed context: a native one, or for a storage
    // class an encapsulated or (with bDeflated) the deflated one; empty when none of them is
    // proposed.
    static CStringA ChooseTransferSyntax(const MCPresentationContext& context, bool bAcceptCompressed,
                                         bool bDeflated = true);
    // Gives each proposed context its result and leaves the accepted syntax alone in it (an
    // empty one when refused): an even, repeated or 129th ID is refused without reason, an
    // abstract syntax this node does not serve with 3, no usable transfer syntax with 4.
    static void AnswerContexts(MCNetAssociationData& data, bool bAcceptCompressed, bool bPrintProvider);
    // The SOP classes the provider serves: verification, storage, query/retrieve, print.
    static bool IsServedAbstractSyntax(const CStringA& strAbstractSyntax, bool bPrintProvider);
    static bool IsStorageClass(const CStringA& strAbstractSyntax);
    // The transfer syntaxes whose pixel data comes as encapsulated fragments.
    static bool IsEncapsulatedSyntax(const CStringA& strTransferSyntax);
    // The code with which the element list codec encodes data sets of an accepted syntax.
    static unsigned char GetTransferSyntaxCode(const CStringA& strTransferSyntax);

    char m_szApplicationContextName[256];
    char m_szImplementationClassUID[256];
    char m_szImplementationVersionName[256];
    unsigned int m_nMaximumLength = 65534;
    bool m_bPartialData = true;
    bool m_bAssociateMsg = false;
    bool m_bRejected = false;

private:
    void AppendUserInformation(std::vector<unsigned char>& out) const;
    void Malformed();
};

// The 10-byte A-RELEASE-RQ (05H) and A-RELEASE-RP (06H).
void CreateAReleasePDU(unsigned char type, unsigned char (&pdu)[10]);
// The 10-byte A-ASSOCIATE-RJ (03H: result, source, reason) or A-ABORT (07H: first is 0).
void CreateRejectPDU(unsigned char type, unsigned char first, unsigned char source, unsigned char reason,
                     unsigned char (&pdu)[10]);
