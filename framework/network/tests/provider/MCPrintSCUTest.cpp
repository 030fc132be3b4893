#include "network/MCPrintSCU.h"

#include "file/CDicomFile.h"
#include "network/MCNetNCreateSCU.h"
#include "network/NetGlobals.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using provtest::Provider;
using provtest::Storage;

namespace
{
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Three images at two per film print on two films, against our own print provider: the
// second film gets one image, and every step is answered.
TEST(MCPrintSCU, PrintsFilmsOfTheDisplayFormatOnThePrintProvider)
{
    Storage storage;
    DNL_SetEnablePrintSCP(true);
    DNL_SetAETitle("VISTREL");
    std::vector<std::unique_ptr<CDicomFile>> owned;
    std::vector<CDicomFile*> files;
    for (int k = 0; k < 3; ++k)
    {
        provtest::Identity id;
        id.sop += "." + std::to_string(k + 1);
        owned.push_back(std::make_unique<CDicomFile>(
            CStringA(provtest::MakeFile(storage.Folder(), id, "p" + std::to_string(k)).c_str())));
        files.push_back(owned.back().get());
    }
    Provider provider;
    MCNGetPrintData settings;
    settings.m_nImageDisplayFormat = 1;
    settings.m_nNumberOfCopies = 2;
    EXPECT_TRUE(MCPrintSCU::RequestPrint("PRINTER", "127.0.0.1", provider.PortNumber(), false, files, settings));
    const auto& outcome = provider.Finish();
    DNL_SetEnablePrintSCP(false);
    EXPECT_EQ(outcome.result, "Succeeded") << outcome.log;
    EXPECT_EQ(Count(outcome.log, "# N-GET-RQ was received"), 1u);
    EXPECT_EQ(Count(outcome.log, "# N-CREATE-RQ was received"), 3u); // the session and two film boxes
    EXPECT_EQ(Count(outcome.log, "# N-SET-RQ was received"), 3u);
    EXPECT_EQ(Count(outcome.log, "# N-ACTION-RQ was received"), 2u);
    EXPECT_EQ(Count(outcome.log, "# N-DELETE-RQ was received"), 3u);
    EXPECT_NE(outcome.log.find("2000\t 0010\t IS\t 2\t 2"), std::string::npos); // two copies
}

// An empty list still opens and closes a film session.
TEST(MCPrintSCU, EmptyListCreatesAndDeletesOnlyTheSession)
{
    Storage storage;
    DNL_SetEnablePrintSCP(true);
    std::vector<CDicomFile*> none;
    Provider provider;
    MCNGetPrintData settings;
    EXPECT_TRUE(MCPrintSCU::RequestPrint("PRINTER", "127.0.0.1", provider.PortNumber(), false, none, settings));
    const auto& outcome = provider.Finish();
    DNL_SetEnablePrintSCP(false);
    EXPECT_EQ(Count(outcome.log, "# N-CREATE-RQ was received"), 1u);
    EXPECT_EQ(Count(outcome.log, "# N-SET-RQ was received"), 0u);
    EXPECT_EQ(Count(outcome.log, "# N-DELETE-RQ was received"), 1u);
}

// The values the creation requests send for the settings, out-of-range indexes included.
TEST(MCNetNCreateSCU, SendsTheSettingsTexts)
{
    struct Case
    {
        std::function<void(MCNGetPrintData&)> set;
        unsigned short group;
        unsigned short element;
        std::string value; // as encoded, padding included
    };
    const Case cases[] = {
        {[](MCNGetPrintData& p) { p.m_nNumberOfCopies = 1; }, 0x2000, 0x0010, "1 "},
        {[](MCNGetPrintData& p) { p.m_nNumberOfCopies = 10; }, 0x2000, 0x0010, "10"},
        {[](MCNGetPrintData& p) { p.m_nPrintPriority = 1; }, 0x2000, 0x0020, "MED "},
        {[](MCNGetPrintData& p) { p.m_nPrintPriority = 3; }, 0x2000, 0x0020, "HIGH"},
        {[](MCNGetPrintData& p) { p.m_nMediumType = 7; }, 0x2000, 0x0030, "BLUE FILM "},
        {[](MCNGetPrintData& p) { p.m_nFilmDestination = 9; }, 0x2000, 0x0040, "PROCESSOR "},
        {[](MCNGetPrintData& p) { p.m_nMagnificationType = 4; }, 0x2010, 0x0060, "NONE"},
        {[](MCNGetPrintData& p) { p.m_nFilmSize = 12; }, 0x2010, 0x0050, "8INX10IN"},
        {[](MCNGetPrintData& p) { p.m_nImageDisplayFormat = 14; }, 0x2010, 0x0010, "STANDARD\\1,1"},
        {[](MCNGetPrintData& p) { p.m_nFilmOrientation = 1; }, 0x2010, 0x0040, "LANDSCAPE "},
        {[](MCNGetPrintData& p) { p.m_nTrim = 1; }, 0x2010, 0x0140, "YES "},
        {[](MCNGetPrintData& p) { p.m_nResolution = 1; }, 0x2020, 0x0050, "HIGH"},
    };
    for (const Case& c : cases)
    {
        MCNGetPrintData settings;
        c.set(settings);
        MCNetNCreateSCU builder(settings, 0);
        MCNetFieldArray command, data;
        std::unique_ptr<MCNetData> message(c.group == 0x2000
                                               ? builder.CreateNCreateBasicFilmSessionRQ(0, 3, command, data)
                                               : builder.CreateNCreateBasicFilmBoxRQ(0, 3, "1.2.3", command, data));
        ASSERT_TRUE(message);
        // What was sent decodes back to the value.
        MCNetFieldArray sent;
        netmessage::ReadMessages(message->GetData(), message->GetDataSize(), nullptr,
                                 [&](unsigned char, bool isCommand, const std::vector<unsigned char>& bytes)
                                 {
                                     if (!isCommand)
                                         sent.FillFromBuffer(0, bytes.data(), static_cast<unsigned long>(bytes.size()));
                                     return true;
                                 });
        const MCNetField* field = sent.GetField(c.group, c.element);
        ASSERT_NE(field, nullptr) << c.value;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(field->m_pData), field->GetDataSize()), c.value);
        EXPECT_EQ(netmessage::CommandValue(command, 0x0100), 0x0140);
    }
}

} // namespace
