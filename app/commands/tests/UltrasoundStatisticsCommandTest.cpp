// The Selection menu's statistics commands on an ultrasound series open the windows calibrated
// by the file's ultrasound regions, answered by script.

#include "CommandsFixture.h"

#include "ui/dialogs/NSUSROIInfo.h"
#include "ui/dialogs/NSUSSelectionInfo.h"
#include "ui/dialogs/TableUSKeptSelectionInfo.h"
#include "ui/dialogs/TableUSSelectionInfo.h"

#include <QComboBox>

#include <fstream>

using namespace commands_test;

namespace
{
// A 16 x 16 ultrasound image with one tissue region of 0.01 cm by 0.02 cm pixels.
std::string MakeUltrasound(const TempDir& dir)
{
    // The last element of the text dump names this file after an equals sign, and dump2dcm reads
    // the pixel bytes from there. 256 words make up the 16 x 16 image.
    WriteBytes(dir.File("us.raw"), Words(std::vector<int>(256, 40)));
    // The stream is a temporary, closed at the end of this statement, so dump2dcm reads a complete
    // file. The one sequence item is the region: its corners 0,0 and 15,15 cover the whole image.
    std::ofstream(dir.File("us.txt")) << "(0002,0010) UI =LittleEndianExplicit\n"
                                         "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.6.1]\n"
                                         "(0008,0018) UI [1.2.3.4.5.6.8]\n(0008,0060) CS [US]\n"
                                         "(0010,0010) PN [Test^Patient]\n(0010,0020) LO [ID1]\n"
                                         "(0020,000d) UI [1.2.3.4.5]\n(0020,000e) UI [1.2.3.4.5.2]\n"
                                      << GreyLines(16, 16, 16, 12, 0)
                                      << "(0018,6011) SQ\n(fffe,e000) na\n(0018,6012) US 1\n(0018,6014) US 1\n"
                                         "(0018,6018) UL 0\n(0018,601a) UL 0\n(0018,601c) UL 15\n(0018,601e) UL 15\n"
                                         "(0018,6024) US 3\n(0018,6026) US 3\n(0018,602c) FD 0.01\n"
                                         "(0018,602e) FD 0.02\n(fffe,e00d) na\n(fffe,e0dd) na\n"
                                         "(7fe0,0010) OW ="
                                      << dir.File("us.raw") << "\n";
    const std::string out = dir.File("us.dcm");
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function returns a
    // string.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File("us.txt"), out}), 0);
    return out;
}

class UltrasoundStatisticsCommandTest : public CommandsTest
{
};
} // namespace

TEST_F(UltrasoundStatisticsCommandTest, TheSelectionInformationCommandsOpenTheUltrasoundWindows)
{
    ASSERT_NE(Open(MakeUltrasound(m_dir)), nullptr);
    ASSERT_TRUE(series()->IsUSModality());
    // Both corners count, so columns 0 to 9 and rows 0 to 9 give the 100 pixels; 9 x 9 would give
    // an area of 0.0162.
    CRect block(0, 0, 9, 9);
    series()->GetFrame(0UL)->NewRegion(block);
    std::string area;
    // Queued before the command, because the answer runs while the window is open. The area starts
    // empty, so the check after the command also fails if no window came.
    m_script.AnswerWindow(
        [&area](PlatformWindowController& window)
        {
            EXPECT_EQ(window.layoutName(), "NSUSSelectionInfo");
            auto& information = dynamic_cast<NSUSSelectionInfo&>(window);
            EXPECT_EQ(information.comboRegion->currentIndex(), 1);
            area = information.tableUSSelectionInfo->objectValue("Area", 0).toStdString();
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuSelectionCurrentSelectionInfo:"));
    // 100 pixels of 0.01 x 0.02 cm.
    EXPECT_EQ(area, "0.0200");

    // The kept selection's window needs this step first.
    ASSERT_TRUE(Perform("onMenuSelectionKeepSelection:"));
    m_script.AnswerWindow(
        [&area](PlatformWindowController& window)
        {
            EXPECT_EQ(window.layoutName(), "NSUSROIInfo");
            // The variable now takes the unit; left over from the first window it would read
            // 0.0200 and fail the check.
            area = dynamic_cast<NSUSROIInfo&>(window).tableUSKeptSelectionInfo->objectValue("Units X", 0).toStdString();
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuSelectionKeptSelectionInfo:"));
    EXPECT_EQ(area, "cm");
}
