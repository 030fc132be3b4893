/*
 * Covers the DIMSE-N messages used for printing, from the request builders through the N-CREATE
 * provider to the N-ACTION response parser, and the tables of print settings. Messages are built
 * in memory, split into PDVs and decoded again, so no connection is needed. The image box test
 * also brings in DCMTK: dump2dcm makes the input file and dcmdump reads the joined data set, as a
 * check that does not depend on our own decoder.
 */
#include "network/MCNGetPrintData.h"
#include "network/MCNetMessage.h"
#include "network/MCNetNActionSCU.h"
#include "network/MCNetNCreateSCP.h"
#include "network/MCNetNDeleteSCU.h"
#include "network/MCNetNGetSCU.h"
#include "network/MCNetNSetSCU.h"

#include "core/tests/TestSupport.h"
#include "network/tests/NetTestSupport.h"
#include "file/CDicomFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

using nettest::Get32;
using nettest::PDV;
using nettest::SplitPDUs;
using nettest::ToBytes;

TEST(MCNetPrint, RequestCommands)
{
    struct Case
    {
        const char* name;
        std::function<MCNetData*(MCNetFieldArray&)> build;
        const char* classUID;
        int commandField;
        int dataSetType;
        const char* instanceUID;
        // -1 stands for a command without (0000,1008), which is what CommandValue is expected to
        // return for N-GET and N-DELETE.
        int actionType;
    };
    // N-GET is given only a message ID, so its builder has to supply the class and instance UIDs
    // itself. The other two pass on the UIDs of the caller. The value 0x0101 says that no data set
    // follows, which fits the single PDV expected below.
    const Case cases[] = {
        {"N-GET", [](MCNetFieldArray& c) { return MCNetNGetSCU(0).CreateNGetRQ(3, c); }, "1.2.840.10008.5.1.1.16",
         0x0110, 0x0101, "1.2.840.10008.5.1.1.17", -1},
        {"N-DELETE", [](MCNetFieldArray& c) { return MCNetNDeleteSCU(0).CreateNDeleteRQ(4, "1.2.3", "4.5.6", c); },
         "1.2.3", 0x0150, 0x0101, "4.5.6", -1},
        {"N-ACTION", [](MCNetFieldArray& c) { return MCNetNActionSCU(0).CreateNActionRQ(5, "1.2.3", "4.5.6", c); },
         "1.2.3", 0x0130, 0x0101, "4.5.6", 1},
    };
    for (const Case& c : cases)
    {
        MCNetFieldArray command;
        const std::vector<PDV> pdvs = SplitPDUs(ToBytes(c.build(command)));
        ASSERT_EQ(pdvs.size(), 1u) << c.name;
        EXPECT_EQ(pdvs[0].contextID, 1);
        EXPECT_EQ(pdvs[0].control, 0x03);
        MCNetFieldArray sent;
        ASSERT_TRUE(sent.FillFromBuffer(0, pdvs[0].value.data(), static_cast<unsigned long>(pdvs[0].value.size())));
        // The group length counts what follows its own element, and that element takes 12 bytes:
        // an 8-byte header and a 4-byte value.
        EXPECT_EQ(sent.GetField(0x0000, 0x0000)->ToULong(), pdvs[0].value.size() - 12) << c.name;
        EXPECT_STREQ(sent.GetField(0x0000, 0x0003)->ToString(), c.classUID);
        EXPECT_STREQ(sent.GetField(0x0000, 0x1001)->ToString(), c.instanceUID);
        EXPECT_EQ(netmessage::CommandValue(sent, 0x0100), c.commandField) << c.name;
        EXPECT_EQ(netmessage::CommandValue(sent, 0x0800), c.dataSetType);
        EXPECT_EQ(netmessage::CommandValue(sent, 0x1008), c.actionType);
        EXPECT_EQ(sent.GetField(0x0000, 0x1005), nullptr); // N-GET asks for every attribute
    }
}

TEST(MCNetPrint, ImageBoxIsSplitToThePeersMaximum)
{
    testsupport::TempFolder dir;
    // The size has to match the dump below: 200 rows of 200 one-byte samples make 40000 bytes.
    ASSERT_TRUE(testsupport::WriteBytes(dir.File("pixels.raw"), std::vector<unsigned char>(40000, 0x80)));
    // A value after "=" is not literal text: dump2dcm takes it as a UID name or, for the pixel
    // data, as the file to load. The dump leaves out (0028,0103), which a check below relies on.
    const std::string dump = "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                             "(0008,0018) UI [1.2.3.4.5]\n"
                             "(0028,0002) US 1\n"
                             "(0028,0004) CS [MONOCHROME2]\n"
                             "(0028,0010) US 200\n"
                             "(0028,0011) US 200\n"
                             "(0028,0100) US 8\n"
                             "(0028,0101) US 8\n"
                             "(0028,0102) US 7\n"
                             "(7fe0,0010) OB =" +
                             dir.File("pixels.raw") + "\n";
    ASSERT_TRUE(testsupport::WriteBytes(dir.File("image.txt"), dump.data(), dump.size()));
    ASSERT_EQ(testsupport::RunTool({LUMORA_TOOL_DUMP2DCM, dir.File("image.txt"), dir.File("image.dcm")}).exitCode, 0);
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(dir.File("image.dcm").c_str(), false));

    MCNetNSetSCU set(16384);
    MCNetFieldArray command;
    MCNetFieldArray data;
    const std::vector<PDV> pdvs =
        SplitPDUs(ToBytes(set.CreateNSetRQ(0, 8, 5, "1.2.840.10008.5.1.1.4", "9.8.7", &file, 1, command, data)));
    // More than 40000 bytes at 16378 per fragment need at least three data PDVs, and the command
    // comes before them.
    ASSERT_GE(pdvs.size(), 4u);
    EXPECT_EQ(pdvs[0].control, 0x03);
    Bytes joined;
    for (size_t i = 1; i < pdvs.size(); ++i)
    {
        EXPECT_EQ(pdvs[i].contextID, 5);
        // Data fragments carry 0x00 and only the last one 0x02. A receiver has no other sign that
        // the data set is complete.
        EXPECT_EQ(pdvs[i].control, i + 1 == pdvs.size() ? 0x02 : 0x00);
        if (i + 1 < pdvs.size())
        {
            // The maximum of 16384 less 4 bytes of PDV length, context ID and control byte. Only
            // the last fragment may be shorter.
            EXPECT_EQ(pdvs[i].value.size(), 16378u);
        }
        joined.insert(joined.end(), pdvs[i].value.begin(), pdvs[i].value.end());
    }
    EXPECT_GT(joined.size(), 40000u);

    // DCMTK reads the image box as we meant it.
    ASSERT_TRUE(testsupport::WriteBytes(dir.File("box.raw"), joined));
    // The joined bytes are a bare data set without a file header, so dcmdump has to be told with
    // -f and -ti to read it as implicit little endian.
    const auto shown = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-f", "-ti", "+L", dir.File("box.raw")});
    ASSERT_EQ(shown.exitCode, 0) << shown.errors;
    // The aspect ratio 1\1 is not in the dump above, so it has to come from the builder.
    for (const char* expected :
         {"(2020,0010) US 1", "(2020,0110) SQ", "(0028,0004) CS [MONOCHROME2]", "(0028,0010) US 200",
          "(0028,0034) IS [1\\1]", "(0028,0102) US 7", "# 40000, 1 PixelData"})
        EXPECT_NE(shown.output.find(expected), std::string::npos) << expected << "\n" << shown.output;
    // An attribute that the source image lacks must not be made up in the image box.
    EXPECT_EQ(shown.output.find("(0028,0103)"), std::string::npos);
    MCNetFieldArray back;
    ASSERT_TRUE(back.FillFromBuffer(0, joined.data(), static_cast<unsigned long>(joined.size())));
    // Elements are in ascending tag order, so the pixel data is the last element of the single
    // image item.
    const MCNetField& pixels = back.GetField(0x2020, 0x0110)->m_vItems.at(0).m_vItems.back();
    EXPECT_EQ(pixels.m_nGroup, 0x7FE0);
    EXPECT_EQ(pixels.GetDataSize(), 40000u);
}

TEST(MCNetPrint, FilmSessionAndFilmBoxAnswers)
{
    // The request names a class but no instance UID, which leaves it to the provider to assign
    // one.
    MCNetFieldArray request;
    netmessage::SetText(request, 0x0000, 0x0002, "1.2.840.10008.5.1.1.2");
    netmessage::SetUS(request, 0x0100, 0x0140);
    netmessage::SetUS(request, 0x0110, 21);
    netmessage::SetUS(request, 0x0800, 0x0102);
    netmessage::SetGroupLength(request);
    Bytes rq;
    netmessage::AppendMessage(rq, request, 0, 3, netmessage::CONTROL_COMMAND, 0);
    MCNetNCreateSCP session("1.2.3.100", 0);
    MCNetFieldArray received;
    unsigned char contextID = 0;
    ASSERT_TRUE(session.GetNCreateRQ(rq.data(), static_cast<unsigned int>(rq.size()), received, contextID));
    EXPECT_EQ(contextID, 3);

    MCNetFieldArray response;
    MCNetFieldArray data;
    netmessage::SetText(data, 0x2000, 0x0010, "1");
    std::vector<PDV> pdvs = SplitPDUs(ToBytes(session.CreateNCreateRSP(1, received, 3, response, data)));
    ASSERT_EQ(pdvs.size(), 1u);
    EXPECT_EQ(netmessage::CommandValue(response, 0x0800), 0x0101);
    EXPECT_EQ(netmessage::CommandValue(response, 0x0900), 0);
    EXPECT_EQ(netmessage::CommandValue(response, 0x0120), 21);
    EXPECT_STREQ(response.GetField(0x0000, 0x1000)->ToString(), "1.2.3.100");
    // A film session is answered without a data set, so the attributes passed in must be gone from
    // the list afterwards.
    EXPECT_EQ(data.GetFieldCount(), 0u);

    MCNetNCreateSCP box("1.2.3.100", 0);
    MCNetField reference;
    // The same request is answered again. The reference to a film session in (2010,0500) is what
    // makes this one a film box, which gets a UID of its own and a data set that lists its image
    // boxes.
    reference.AddField(0x2010, 0x0500, 0, nullptr, ' ');
    data.Add(reference);
    pdvs = SplitPDUs(ToBytes(box.CreateNCreateRSP(1, received, 3, response, data)));
    ASSERT_EQ(pdvs.size(), 2u);
    EXPECT_EQ(netmessage::CommandValue(response, 0x0800), 0x0102);
    const CStringA filmBox = response.GetField(0x0000, 0x1000)->ToString();
    EXPECT_NE(filmBox, "1.2.3.100");
    EXPECT_EQ(pdvs[1].control, 0x02);
    const MCNetField* boxes = data.GetField(0x2010, 0x0510);
    ASSERT_NE(boxes, nullptr);
    ASSERT_EQ(boxes->m_vItems.size(), 2u);
    for (int i = 0; i < 2; ++i)
    {
        // Element 0 of an item is the class UID and element 1 the instance UID. Image boxes are
        // numbered from 1 below the film box, so the two UIDs end in ".1" and ".2".
        CStringA uid = boxes->m_vItems[static_cast<size_t>(i)].m_vItems.at(1).ToString();
        CStringA expected;
        expected.Format("%s.%d", static_cast<const char*>(filmBox), i + 1);
        EXPECT_STREQ(uid, expected);
    }
}

TEST(MCNetPrint, ResponsesWithCommandAndDataInOnePDU)
{
    MCNetFieldArray command;
    netmessage::SetUS(command, 0x0100, 0x8130);
    netmessage::SetUS(command, 0x0800, 0x0102);
    netmessage::SetUS(command, 0x0900, 0x0000);
    netmessage::SetGroupLength(command);
    MCNetFieldArray result;
    netmessage::SetText(result, 0x2100, 0x0020, "PENDING");
    Bytes pdvs;
    netmessage::AppendMessage(pdvs, command, 0, 1, netmessage::CONTROL_COMMAND, 0);
    Bytes data;
    netmessage::AppendMessage(data, result, 1, 1, netmessage::CONTROL_DATA_SET, 0);
    // Join both PDVs into one P-DATA-TF PDU.
    Bytes pdu(pdvs.begin(), pdvs.end());
    // Skips the 6-byte PDU header of the second message, so that its PDV directly follows the
    // first inside one PDU.
    pdu.insert(pdu.end(), data.begin() + 6, data.end());
    const uint32_t length = static_cast<uint32_t>(pdu.size() - 6);
    // The length still describes the command alone and has to cover both PDVs now. It is written
    // big-endian, with shifts of 24, 16, 8 and 0.
    for (int i = 0; i < 4; ++i)
        pdu[2 + i] = static_cast<unsigned char>(length >> (24 - 8 * i));

    MCNetNActionSCU action(0);
    std::atomic<bool> stop{false};
    MCNetFieldArray answer;
    std::vector<MCNetFieldArray> sets;
    // Starts at a value that is not success, so the 0 checked below must have been set by the
    // parser.
    unsigned short status = 0xFFFF;
    EXPECT_TRUE(
        action.GetNActionRQResponse(pdu.data(), static_cast<unsigned long>(pdu.size()), stop, 1, answer, sets, status));
    EXPECT_FALSE(action.IsPartialData());
    EXPECT_EQ(status, 0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_STREQ(sets[0].GetField(0x2100, 0x0020)->ToString(), "PENDING ");
    // Three bytes short of the declared PDU length, the response is merely unfinished: the parser
    // returns false with the partial flag set.
    const Bytes cut(pdu.begin(), pdu.end() - 3);
    sets.clear();
    EXPECT_FALSE(
        action.GetNActionRQResponse(cut.data(), static_cast<unsigned long>(cut.size()), stop, 1, answer, sets, status));
    EXPECT_TRUE(action.IsPartialData());
}

TEST(MCNetPrint, PrintDataAndTables)
{
    MCNGetPrintData data;
    EXPECT_STREQ(MCNGetPrintData::Entry(MCNGetPrintData::m_vPrintPriority, data.m_nPrintPriority), "HIGH");
    EXPECT_STREQ(MCNGetPrintData::Entry(MCNGetPrintData::m_vFilmDestination, data.m_nFilmDestination), "PROCESSOR");
    EXPECT_STREQ(MCNGetPrintData::Entry(MCNGetPrintData::m_vMagnificationType, data.m_nMagnificationType), "NONE");
    EXPECT_STREQ(MCNGetPrintData::Entry(MCNGetPrintData::m_vImageDisplayFormat, data.m_nImageDisplayFormat),
                 "STANDARD\\1,2");
    // An index beyond the table gives a default entry instead of reading outside it.
    EXPECT_STREQ(MCNGetPrintData::Entry(MCNGetPrintData::m_vFilmSize, 99), "8INX10IN");
    // The two film size tables have to stay equally long, so a size added to one needs its
    // counterpart in the other.
    EXPECT_EQ(MCNGetPrintData::m_vFilmSize.size(), MCNGetPrintData::m_vFilmSize2.size());
    // Even lengths mean that no padding blank has to be added when an entry is sent as an element
    // value.
    for (const CStringA& priority : MCNGetPrintData::m_vPrintPriority)
        EXPECT_EQ(priority.GetLength() % 2, 0);
    data.m_nResolution = 1;
    MCNGetPrintData copy;
    copy.SetPrintData(data);
    EXPECT_EQ(copy.m_nResolution, 1u);
    EXPECT_EQ(MCNGetPrintData(data).m_nResolution, 1u);
}
} // namespace
