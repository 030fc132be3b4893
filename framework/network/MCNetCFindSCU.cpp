/*
 * Builds a C-FIND request and reads the stream of responses to it. The identifier starts as the
 * template of the query level, takes over the caller's keys and is then encoded; the command that
 * goes ahead of it names the SOP class for that level. On the way back, GetCFindRQResponse parses
 * the gathered bytes from the start on each call and leaves in m_bPartialData and m_bPending
 * whether more has to be received.
 */
#include "network/MCNetCFindSCU.h"

#include <memory>
#include "network/MCNetMessage.h"

#include <cstring>

using namespace netmessage;

namespace
{
// Study root FIND, used for every level except WORKLIST.
const char* const FIND_SOP_CLASS = "1.2.840.10008.5.1.4.1.2.2.1";
const char* const WORKLIST_SOP_CLASS = "1.2.840.10008.5.1.4.31";

// It stays a plain aggregate so that brace lists such as {0x0008, 0x0005} turn into tags in the
// tables below.
struct Tag
{
    unsigned short group;
    unsigned short element;
};

// Adds one key to the identifier. In a C-FIND an empty value does not restrict the search; it asks
// for the attribute to be returned.
void AddKey(MCNetFieldArray& list, Tag tag, const char* value = "")
{
    MCNetField field;
    field.AddField(tag.group, tag.element, static_cast<unsigned int>(std::strlen(value)),
                   reinterpret_cast<const unsigned char*>(value), ' ');
    list.Add(field);
}

void AddKeys(MCNetFieldArray& list, std::initializer_list<Tag> tags)
{
    for (const Tag& tag : tags)
        AddKey(list, tag);
}

// An element of an item of a sequence.
MCNetField Key(Tag tag, const char* value = "")
{
    MCNetField field;
    field.AddField(tag.group, tag.element, static_cast<unsigned int>(std::strlen(value)),
                   reinterpret_cast<const unsigned char*>(value), ' ');
    return field;
}

// Wraps elements in a sequence item, tag (FFFE,E000). The syntax code must be the one
// EncodeDataSet gets later, so that nested and outer elements agree.
MCNetField Item(unsigned char syntax, const std::vector<MCNetField>& elements)
{
    MCNetField item(0xFFFE, 0xE000);
    for (const MCNetField& element : elements)
        item.InsertSQField(syntax, &element);
    return item;
}

// The element is created with zero length and then takes in its items; with an empty item list it
// stays an empty sequence.
MCNetField Sequence(unsigned char syntax, Tag tag, const std::vector<MCNetField>& items)
{
    MCNetField sequence;
    sequence.AddField(tag.group, tag.element, 0, nullptr, ' ');
    for (const MCNetField& item : items)
        sequence.InsertSQField(syntax, &item);
    return sequence;
}

// A code sequence item with empty keys: value and meaning, plus scheme designator and version when
// withScheme is set. The meaning (0008,0104) is pushed last to keep the tags ascending, the order
// DICOM asks for within an item.
MCNetField CodeItem(unsigned char syntax, bool withScheme)
{
    std::vector<MCNetField> elements = {Key({0x0008, 0x0100})};
    if (withScheme)
    {
        elements.push_back(Key({0x0008, 0x0102}));
        elements.push_back(Key({0x0008, 0x0103}));
    }
    elements.push_back(Key({0x0008, 0x0104}));
    return Item(syntax, elements);
}

CStringA Converted(const CStringA& text)
{
    // One zero-filled byte more than the text, so a result no longer than the input is terminated.
    std::vector<char> buffer(static_cast<size_t>(text.GetLength()) + 1);
    MCNetUtilities::WstrToMstr(buffer.data(), text);
    return CStringA(buffer.data());
}

// Fills the worklist identifier. Just three keys can narrow the search: modality, station and
// start date, all within the single item of the step sequence (0040,0100). The rest are empty
// return keys.
void AddWorklist(MCNetFieldArray& list, unsigned char syntax, const CStringA& modality, const CStringA& station,
                 const CStringA& startDate)
{
    AddKeys(list, {{0x0008, 0x0005}, {0x0008, 0x0050}, {0x0008, 0x0090}, {0x0008, 0x1030}});
    MCNetField study =
        Sequence(syntax, {0x0008, 0x1110}, {Item(syntax, {Key({0x0008, 0x1150}), Key({0x0008, 0x1155})})});
    list.Add(study);
    MCNetField patient = Sequence(syntax, {0x0008, 0x1120}, {});
    list.Add(patient);
    AddKeys(list, {{0x0010, 0x0010},
                   {0x0010, 0x0020},
                   {0x0010, 0x0030},
                   {0x0010, 0x0040},
                   {0x0010, 0x1040},
                   {0x0010, 0x2000},
                   {0x0010, 0x2110},
                   {0x0010, 0x2154}});
    for (Tag tag : {Tag{0x0010, 0x2202}, Tag{0x0010, 0x2293}})
    {
        MCNetField code = Sequence(syntax, tag, {CodeItem(syntax, false)});
        list.Add(code);
    }
    // Built from the inside out: the code item goes into (0010,2296), which becomes an element of
    // the item in (0010,2294).
    MCNetField registry = Sequence(syntax, {0x0010, 0x2296}, {CodeItem(syntax, false)});
    MCNetField breed = Sequence(syntax, {0x0010, 0x2294}, {Item(syntax, {registry})});
    list.Add(breed);
    AddKeys(list, {{0x0020, 0x000D}, {0x0032, 0x1032}, {0x0032, 0x1060}});
    MCNetField procedure = Sequence(syntax, {0x0032, 0x1064}, {CodeItem(syntax, true)});
    list.Add(procedure);
    const CStringA modalityValue = Converted(modality);
    const CStringA stationValue = Converted(station);
    const CStringA dateValue = Converted(startDate);
    // An empty argument leaves its key open, so a worklist query with three empty strings matches
    // on none of them.
    const std::vector<MCNetField> step = {Key({0x0008, 0x0060}, modalityValue),
                                          Key({0x0008, 0x1030}),
                                          Key({0x0032, 0x1070}),
                                          Key({0x0040, 0x0001}, stationValue),
                                          Key({0x0040, 0x0002}, dateValue),
                                          Key({0x0040, 0x0003}),
                                          Key({0x0040, 0x0006}),
                                          Key({0x0040, 0x0007}),
                                          Sequence(syntax, {0x0040, 0x0008}, {CodeItem(syntax, true)}),
                                          Key({0x0040, 0x0009}),
                                          Key({0x0040, 0x0010}),
                                          Key({0x0040, 0x0011}),
                                          Key({0x0040, 0x0012}),
                                          Key({0x0040, 0x0020}),
                                          Key({0x0040, 0x0400})};
    MCNetField steps = Sequence(syntax, {0x0040, 0x0100}, {Item(syntax, step)});
    list.Add(steps);
    AddKeys(list, {{0x0040, 0x1001}, {0x0040, 0x1003}});
}

// Maps the context's first transfer syntax to the code the encoder takes: 0 for implicit little
// endian, 2 for explicit big endian, 1 for anything else. So 1.2.840.10008.1.2.1 gives 1, and so
// does a context without syntaxes.
unsigned char IdentifierSyntax(const MCPresentationContext& context)
{
    if (context.vTransferSyntaxes.empty())
        return 1;
    const CStringA& syntax = context.vTransferSyntaxes.front();
    return syntax == "1.2.840.10008.1.2" ? 0 : syntax == "1.2.840.10008.1.2.2" ? 2 : 1;
}
} // namespace

// Chooses the key list by exact, case-sensitive level name. The identifier matters only for
// PATIENT, and the syntax code and the three text values only for WORKLIST.
MCNetFieldArray MCNetCFindSCU::LevelTemplate(const CStringA& strLevel, const MCNetFieldArray& identifier,
                                             unsigned char nSyntax, const CStringA& strModality,
                                             const CStringA& strStationAETitle, const CStringA& strStartDate)
{
    MCNetFieldArray list;
    if (strLevel == "PATIENT")
    {
        AddKeys(list, {{0x0008, 0x0005}, {0x0010, 0x0010}, {0x0010, 0x0020}, {0x0010, 0x0030}, {0x0010, 0x0040}});
        // The patient list is widened by the caller's tags, still without values. With (0010,0020)
        // and (0010,1010) in the identifier, the first is already listed and skipped, the second
        // is added empty. A tag that occurs twice is added once, because the list is searched anew
        // each time. CreateCFindRQData brings in the values afterwards.
        for (const MCNetField* field : identifier.m_vFields)
            if (!list.GetField(field->m_nGroup, field->m_nElement))
                AddKey(list, {field->m_nGroup, field->m_nElement});
    }
    else if (strLevel == "STUDY")
        AddKeys(list, {{0x0008, 0x0005},
                       {0x0008, 0x0020},
                       {0x0008, 0x0030},
                       {0x0008, 0x0050},
                       {0x0008, 0x0061},
                       {0x0008, 0x0080},
                       {0x0008, 0x0090},
                       {0x0008, 0x1030},
                       {0x0010, 0x0010},
                       {0x0010, 0x0020},
                       {0x0010, 0x0030},
                       {0x0010, 0x0040},
                       {0x0020, 0x000D},
                       {0x0020, 0x0010},
                       {0x0020, 0x1208}});
    else if (strLevel == "SERIES")
        AddKeys(list, {{0x0008, 0x0005},
                       {0x0008, 0x0021},
                       {0x0008, 0x0031},
                       {0x0008, 0x0050},
                       {0x0008, 0x0060},
                       {0x0008, 0x0080},
                       {0x0008, 0x0090},
                       {0x0008, 0x103E},
                       {0x0010, 0x0010},
                       {0x0010, 0x0020},
                       {0x0010, 0x0030},
                       {0x0010, 0x0040},
                       {0x0020, 0x000D},
                       {0x0020, 0x000E},
                       {0x0020, 0x0010},
                       {0x0020, 0x0011},
                       {0x0020, 0x1209}});
    else if (strLevel == "IMAGE")
        AddKeys(list, {{0x0008, 0x0016},
                       {0x0008, 0x0018},
                       {0x0008, 0x0022},
                       {0x0020, 0x000D},
                       {0x0020, 0x000E},
                       {0x0020, 0x0013},
                       {0x0028, 0x0008}});
    else if (strLevel == "WORKLIST")
        AddWorklist(list, nSyntax, strModality, strStationAETitle, strStartDate);
    // The four query levels name themselves in (0008,0052). The worklist model has no such levels,
    // and an unknown name must leave the list empty.
    if (strLevel == "PATIENT" || strLevel == "STUDY" || strLevel == "SERIES" || strLevel == "IMAGE")
        SetText(list, 0x0008, 0x0052, strLevel);
    return list;
}

MCNetData* MCNetCFindSCU::CreateCFindRQCommand(unsigned short nMessageID, CStringA strLevel, MCNetFieldArray& command,
                                               unsigned short nPriority)
{
    // 0x0102 promises an identifier, so the bytes from CreateCFindRQData have to be sent after
    // this command.
    command = RequestCommand(strLevel == "WORKLIST" ? WORKLIST_SOP_CLASS : FIND_SOP_CLASS, 0x0020, nMessageID, nullptr,
                             nPriority, 0x0102);
    return EncodeCommand(command);
}

MCNetData* MCNetCFindSCU::CreateCFindRQData(MCNetFieldArray identifier, unsigned char nSyntax, CStringA strLevel,
                                            MCNetFieldArray& data)
{
    // The empty texts leave the modality, station and date keys of a worklist open.
    return CreateCFindRQData(identifier, "", "", "", nSyntax, strLevel, data);
}

MCNetData* MCNetCFindSCU::CreateCFindRQData(MCNetFieldArray identifier, CStringA strModality,
                                            CStringA strStationAETitle, CStringA strStartDate, unsigned char nSyntax,
                                            CStringA strLevel, MCNetFieldArray& data)
{
    data = LevelTemplate(strLevel, identifier, nSyntax, strModality, strStationAETitle, strStartDate);
    // The caller's values go over the template, except for (0008,0052), where strLevel decides. An
    // identifier that says SERIES, used with strLevel STUDY, is still sent as STUDY.
    for (MCNetField* field : identifier.m_vFields)
        if (field->m_nGroup != 0x0008 || field->m_nElement != 0x0052)
            data.Replace(*field);
    return EncodeDataSet(data, nSyntax);
}

MCNetData* MCNetCFindSCU::CreateCFindRQ(MCNetFieldArray identifier, CStringA strLevel, MCPresentationContext context,
                                        unsigned short nMessageID, MCNetFieldArray& command, MCNetFieldArray& data)
{
    return CreateCFindRQ(identifier, "", "", "", strLevel, context, nMessageID, command, data);
}

MCNetData* MCNetCFindSCU::CreateCFindRQ(MCNetFieldArray identifier, CStringA strModality, CStringA strStationAETitle,
                                        CStringA strStartDate, CStringA strLevel, MCPresentationContext context,
                                        unsigned short nMessageID, MCNetFieldArray& command, MCNetFieldArray& data)
{
    // Priority 0 is medium; CreateCFindRQCommand is the way to send another one.
    command = RequestCommand(strLevel == "WORKLIST" ? WORKLIST_SOP_CLASS : FIND_SOP_CLASS, 0x0020, nMessageID, nullptr,
                             0, 0x0102);
    const unsigned char syntax = IdentifierSyntax(context);
    // The identifier is already encoded here, so its bytes go to AppendPDVs below rather than
    // through AppendMessage. The unique_ptr frees them on return, when the output has been built.
    std::unique_ptr<MCNetData> encoded(
        CreateCFindRQData(identifier, strModality, strStationAETitle, strStartDate, syntax, strLevel, data));
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, 1, CONTROL_COMMAND, m_nMaximumLength);
    AppendPDVs(out, 1, CONTROL_DATA_SET, encoded->GetData(), encoded->GetDataSize(), m_nMaximumLength);
    return ToNetData(out);
}

// Call it with everything received since the request, not just the newest bytes, as both lists are
// rebuilt each time. False with m_bPartialData set means receive more; false with it cleared means
// the stream could not be read. Until a command has been read, nStatus keeps the caller's value.
bool MCNetCFindSCU::GetCFindRQResponse(const unsigned char* pBuffer, unsigned long nSize,
                                       const std::atomic<bool>& interrupted, unsigned char nSyntax,
                                       std::vector<MCNetFieldArray>& commands,
                                       std::vector<MCNetFieldArray>& identifiers, unsigned short& nStatus)
{
    m_bPartialData = true;
    identifiers.clear();
    commands.clear();
    if (!pBuffer || nSize == 0)
        return false;
    bool awaitingData = false; // the last command announced an identifier not yet read
    const ReadResult result = ReadMessages(
        pBuffer, nSize, &interrupted,
        [&](unsigned char, bool isCommand, const std::vector<unsigned char>& message)
        {
            if (!isCommand)
            {
                MCNetFieldArray identifier;
                if (!identifier.FillFromBuffer(nSyntax, message.data(), static_cast<unsigned long>(message.size())))
                    return false;
                // An identifier without elements is dropped, so the entries of identifiers need
                // not line up with those of commands.
                if (identifier.GetFieldCount() > 0)
                    identifiers.push_back(identifier);
                awaitingData = false;
                return true;
            }
            MCNetFieldArray command;
            // Command sets are implicit little endian whatever syntax the context uses, hence the
            // fixed 0.
            if (!command.FillFromBuffer(0, message.data(), static_cast<unsigned long>(message.size())))
                return false;
            const int dataSetType = CommandValue(command, 0x0800);
            const int status = CommandValue(command, 0x0900);
            // A negative value marks a missing field. Zero must pass, since status 0x0000 is
            // success.
            if (dataSetType < 0 || status < 0)
                return false;
            commands.push_back(command);
            nStatus = static_cast<unsigned short>(status);
            // Both codes are pending in DICOM; 0xFF01 adds that some optional keys were not
            // supported. Any other status, success or failure, ends the exchange.
            m_bPending = status == 0xFF00 || status == 0xFF01;
            // Stays set until the identifier has been read, so a buffer that ends right after a
            // pending command counts as incomplete.
            awaitingData = dataSetType != 0x0101;
            return true;
        });
    // Both flags are cleared so that a caller looping on them stops. The lists keep what was read
    // before the failure.
    if (result == ReadResult::Failed)
    {
        m_bPartialData = false;
        m_bPending = false;
        return false;
    }
    // Ending on a message boundary is not enough. A pending command with its whole match still
    // leaves m_bPending set and asks for more; once a command with status 0x0000 and data set type
    // 0x0101 follows, the result is true.
    m_bPartialData = result == ReadResult::Partial || commands.empty() || m_bPending || awaitingData;
    return !m_bPartialData;
}
