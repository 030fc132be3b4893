/*
 * Builds the two N-CREATE requests that open a print job, from the settings in m_clPrintData. Each
 * request method fills the caller's command list through Command, lets a data set method fill and
 * encode the data list, and has Message join both on context 1. The film box data set refers to
 * its film session by instance UID, so the session's response must have been read before that
 * request is built. Table indices in the settings go through Pick, which turns an index past the
 * end into a default entry.
 */
#include "network/MCNetNCreateSCU.h"

#include "network/MCNetMessage.h"
#include "network/MCNetNGetSCP.h"

#include <memory>

using namespace netmessage;

namespace
{
// The length of this text, 21 characters, is repeated as a number in CreateNCreateRQData2010 and
// must change along with it.
constexpr const char* FILM_SESSION = "1.2.840.10008.5.1.1.1";
constexpr const char* FILM_BOX = "1.2.840.10008.5.1.1.2";

// The table's entry, or the given fallback entry for an index at or past the end.
CStringA Pick(const std::vector<CStringA>& table, unsigned int index, unsigned int limit, unsigned int fallback)
{
    // Each caller passes its table's size as a literal limit, so a table that grows needs a higher
    // limit or its new entries are never chosen. MediumType(7), for example, has limit 5 and
    // fallback 2 and therefore reads entry 2, while MediumType(4) reads entry 4.
    return MCNGetPrintData::Entry(table, index < limit ? index : fallback);
}

void Text(MCNetFieldArray& list, unsigned short group, unsigned short element, const CStringA& value)
{
    SetText(list, group, element, value);
}

} // namespace

CStringA MCNetNCreateSCU::PrintPriority(unsigned int index)
{
    return Pick(MCNGetPrintData::m_vPrintPriority, index, 3, 0);
}

CStringA MCNetNCreateSCU::MediumType(unsigned int index)
{
    return Pick(MCNGetPrintData::m_vMediumType, index, 5, 2);
}

CStringA MCNetNCreateSCU::FilmDestination(unsigned int index)
{
    return Pick(MCNGetPrintData::m_vFilmDestination, index, 4, 1);
}

CStringA MCNetNCreateSCU::ImageDisplayFormat(unsigned int index)
{
    return Pick(MCNGetPrintData::m_vImageDisplayFormat, index, 14, 0);
}

CStringA MCNetNCreateSCU::FilmSize(unsigned int index)
{
    return Pick(MCNGetPrintData::m_vFilmSize, index, 12, 0);
}

CStringA MCNetNCreateSCU::MagnificationType(unsigned int index)
{
    return Pick(MCNGetPrintData::m_vMagnificationType, index, 4, 3);
}

// Command Field 0140H marks an N-CREATE-RQ, and 0102H in (0000,0800) announces that a data set
// follows. No instance UID is proposed, which leaves it to the printer to assign one and return it
// in the response.
MCNetFieldArray MCNetNCreateSCU::Command(const char* classUID, unsigned short messageID)
{
    MCNetFieldArray command;
    SetText(command, 0x0000, 0x0002, classUID);
    SetUS(command, 0x0100, 0x0140);
    SetUS(command, 0x0110, messageID);
    SetUS(command, 0x0800, 0x0102);
    // This comes last because the group length counts the bytes of the other command elements.
    SetGroupLength(command);
    return command;
}

MCNetData* MCNetNCreateSCU::CreateNCreateBasicFilmSessionRQCommand(unsigned short messageID, MCNetFieldArray& command)
{
    command = Command(FILM_SESSION, messageID);
    return EncodeCommand(command);
}

MCNetData* MCNetNCreateSCU::CreateNCreateBasicFilmBoxRQCommand(unsigned short messageID, MCNetFieldArray& command)
{
    command = Command(FILM_BOX, messageID);
    return EncodeCommand(command);
}

MCNetData* MCNetNCreateSCU::CreateNCreateRQData2000(unsigned char syntax, MCNetFieldArray& data)
{
    // Starting from an empty list keeps values of an earlier request out when the caller reuses
    // it.
    data.Clear();
    CStringA copies;
    // Number of Copies travels as decimal text, not as a binary number.
    copies.Format("%d", static_cast<int>(m_clPrintData.m_nNumberOfCopies));
    Text(data, 0x2000, 0x0010, copies);
    Text(data, 0x2000, 0x0020, PrintPriority(m_clPrintData.m_nPrintPriority));
    Text(data, 0x2000, 0x0030, MediumType(m_clPrintData.m_nMediumType));
    Text(data, 0x2000, 0x0040, FilmDestination(m_clPrintData.m_nFilmDestination));
    return EncodeDataSet(data, syntax);
}

MCNetData* MCNetNCreateSCU::CreateNCreateRQData2010(unsigned char syntax, CStringA strFilmSessionUID,
                                                    MCNetFieldArray& data)
{
    data.Clear();
    const MCNGetPrintData& p = m_clPrintData;
    Text(data, 0x2010, 0x0010, ImageDisplayFormat(p.m_nImageDisplayFormat));
    // In these two-way settings 1 selects the first text, and whatever else the field holds
    // selects the second.
    Text(data, 0x2010, 0x0040, p.m_nFilmOrientation == 1 ? "LANDSCAPE" : "PORTRAIT");
    Text(data, 0x2010, 0x0050, FilmSize(p.m_nFilmSize));
    Text(data, 0x2010, 0x0060, MagnificationType(p.m_nMagnificationType));
    Text(data, 0x2010, 0x0100, p.m_nBorderDensity == 1 ? "WHITE" : "BLACK");
    Text(data, 0x2010, 0x0110, p.m_nEmptyImageDensity == 1 ? "WHITE" : "BLACK");
    Text(data, 0x2010, 0x0140, p.m_nTrim == 1 ? "YES" : "NO");
    // The configuration text is a free text of the user's; it is cut where the printer's
    // field ends.
    CStringA configuration = p.m_strConfigurationInformation;
    if (configuration.GetLength() > 511)
        configuration = configuration.Left(511);
    Text(data, 0x2010, 0x0150, configuration);

    // The Referenced Film Session Sequence is put together from the inside out: two UID elements
    // into one item, the item into the sequence, the sequence into the list. The inserts take the
    // same syntax as the final EncodeDataSet, since nested elements must be in the encoding of the
    // data set around them.
    MCNetField sequence;
    sequence.AddField(0x2010, 0x0500, 0, nullptr, ' ');
    MCNetField item(0xFFFE, 0xE000);
    MCNetField sopClass;
    sopClass.AddField(0x0008, 0x1150, 21, reinterpret_cast<const unsigned char*>(FILM_SESSION), ' ');
    MCNetField instance;
    instance.AddField(0x0008, 0x1155, static_cast<unsigned int>(strFilmSessionUID.GetLength()),
                      reinterpret_cast<const unsigned char*>(static_cast<const char*>(strFilmSessionUID)), ' ');
    item.InsertSQField(syntax, &sopClass);
    item.InsertSQField(syntax, &instance);
    sequence.InsertSQField(syntax, &item);
    data.AddReplace(sequence);
    Text(data, 0x2020, 0x0050, p.m_nResolution == 1 ? "HIGH" : "STANDARD");
    return EncodeDataSet(data, syntax);
}

// Takes ownership of dataSet at once, so it is freed on both ways out. Nothing is split here: both
// parts are appended without a limit and NetPDUsFit then measures the result. A null return
// reaches MCPrintSCU::SendRequest, which reports the request as not sent.
MCNetData* MCNetNCreateSCU::Message(MCNetFieldArray& command, MCNetData* dataSet)
{
    std::unique_ptr<MCNetData> owned(dataSet);
    std::vector<unsigned char> out;
    AppendMessage(out, command, 0, 1, CONTROL_COMMAND, 0);
    if (owned && owned->GetDataSize() > 0)
        AppendPDVs(out, 1, CONTROL_DATA_SET, owned->GetData(), owned->GetDataSize(), 0);
    std::unique_ptr<MCNetData> message(ToNetData(out));
    if (!NetPDUsFit(message->GetData(), message->GetDataSize(), m_nMaximumLength))
        return nullptr;
    return message.release();
}

MCNetData* MCNetNCreateSCU::CreateNCreateBasicFilmSessionRQ(unsigned char syntax, unsigned short messageID,
                                                            MCNetFieldArray& command, MCNetFieldArray& data)
{
    command = Command(FILM_SESSION, messageID);
    return Message(command, CreateNCreateRQData2000(syntax, data));
}

MCNetData* MCNetNCreateSCU::CreateNCreateBasicFilmBoxRQ(unsigned char syntax, unsigned short messageID,
                                                        CStringA strFilmSessionUID, MCNetFieldArray& command,
                                                        MCNetFieldArray& data)
{
    command = Command(FILM_BOX, messageID);
    return Message(command, CreateNCreateRQData2010(syntax, strFilmSessionUID, data));
}
