#pragma once

// What the file editor tests share: every dialog answered by script, a private settings file,
// notices that stay up until the test looks, row selection as a person makes it, and files
// written by DCMTK and read back by it.

#include "Dispatch.h"
#include "PlatformNotice.h"
#include "UserDefaults.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "dicom/DicomDefinitions.h"
#include "ui/editors/NSInsertTag.h"
#include "ui/editors/NSTagChoosers.h"
#include "ui/editors/TableEditHeader.h"
#include "ui/editors/NSTagValueEditors.h"
#include "ui/editors/tests/EditorTestSupport.h"
#include "ui/editors/NSElementTableWindow.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace file_editors_test
{
using dicomfile_test::DumpText;
using dicomfile_test::MakeDicom;
using dicomfile_test::ReadBytes;
using dicomfile_test::RunTool;
using dicomfile_test::TempDir;
using editors_test::AnswerPasteThenTemplate;
using editors_test::LeftOutNotice;
using editors_test::Type;

class FileEditorTest : public editors_test::EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        UserDefaults::SetFilePath(dir.File("Vistrel.json"));
        notices = std::make_unique<HeldNoticeDelays>();
    }
    void TearDown() override
    {
        // A notice still queued would show in the next test: let it show here, then hide it.
        QCoreApplication::processEvents();
        Dispatch::DrainMainQueue();
        notices.reset();
        UserDefaults::SetFilePath("");
        EditorTest::TearDown();
    }

    // The notice showing once the queued work has run ("" for none).
    static std::string Notice()
    {
        QCoreApplication::processEvents();
        Dispatch::DrainMainQueue();
        return PlatformNotice::CurrentMessage();
    }

    TempDir dir;
    std::unique_ptr<HeldNoticeDelays> notices;
};

// Selects the rows of the elements, as a click and Ctrl-clicks would.
inline void Select(NSElementTableWindow& editor, std::initializer_list<std::pair<unsigned short, unsigned short>> tags)
{
    editor.tableView->clearSelection();
    for (const auto& [g, e] : tags)
    {
        const int row = editor.tableHeader->rowOfTag(g, e);
        ASSERT_GE(row, 0) << std::hex << g << "," << e;
        editor.tableView->selectionModel()->select(editor.tableHeader->index(row, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Answers a value editor: the text replaces the value and OK is pressed.
inline void TypeValue(PlatformWindowController& window, const char* text)
{
    auto& editor = static_cast<NSTagValueEditor&>(window);
    editor.textFieldValue->selectAll();
    Type(editor.textFieldValue, text);
    window.PressOK();
}

// One image of a file set: the lines of its own (SOP instance UID, numbers...) and its pixels.
struct SetImage
{
    std::string lines;
    std::vector<unsigned char> pixels;
};

// Files IMG1, IMG2, ... of one patient and study (dump2dcm) and a DICOMDIR over them (dcmmkdir),
// in the folder; answers the DICOMDIR's path.
inline std::string MakeFileSet(const std::string& folder, const std::vector<SetImage>& images)
{
    std::filesystem::create_directories(folder);
    auto file = [&folder](const std::string& name) { return folder + "/" + name; };
    std::vector<std::string> args = {LUMORA_TOOL_DCMMKDIR, "-q", "+I", "+id", folder, "+D", file("DICOMDIR")};
    for (size_t i = 0; i < images.size(); ++i)
    {
        const std::string name = "IMG" + std::to_string(i + 1);
        dicomfile_test::WriteBytes(file(name + ".raw"), images[i].pixels);
        std::ofstream(file(name + ".txt"))
            << "(0002,0010) UI =LittleEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
               "(0008,0060) CS [OT]\n(0010,0010) PN [Test^Patient]\n(0010,0020) LO [ID1]\n"
               "(0020,000d) UI [1.2.3.4.5]\n"
            << images[i].lines << dicomfile_test::GreyLines(2, 2, 8, 8, 0) << "(7fe0,0010) OB =" << file(name + ".raw")
            << "\n";
        EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", file(name + ".txt"), file(name)}), 0);
        args.push_back(name);
    }
    EXPECT_EQ(RunTool(args), 0);
    return file("DICOMDIR");
}

// Answers the insert dialog with a group and an element, typed.
inline void InsertElement(PlatformWindowController& window, const char* group, const char* element)
{
    auto& dialog = static_cast<NSInsertTag&>(window);
    Type(dialog.textFieldGroup, group);
    Type(dialog.textFieldElement, element);
    window.PressOK();
}

// Answers the transfer syntax chooser with the syntax of the UID.
inline void ChooseSyntax(PlatformWindowController& window, const std::string& uid)
{
    auto& chooser = static_cast<NSTagTransferSyntax&>(window);
    const std::vector<int>& rows = chooser.offeredRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (uid == syntax[rows[i]][0])
            chooser.comboBox->setCurrentIndex(static_cast<int>(i));
    ASSERT_EQ(chooser.getTransferSyntax().value_or(""), uid);
    window.PressOK();
}

// The bytes of Pixel Data as dcmdump shows them, OB bytes or OW words alike (none without it).
inline std::vector<unsigned char> PixelBytes(const std::string& dump)
{
    std::vector<unsigned char> bytes;
    const size_t at = dump.find("(7fe0,0010) ");
    if (at == std::string::npos)
        return bytes;
    const size_t start = at + 15;
    std::istringstream values(dump.substr(start, dump.find(' ', start) - start));
    for (std::string value; std::getline(values, value, '\\');)
    {
        const unsigned long number = std::stoul(value, nullptr, 16);
        bytes.push_back(static_cast<unsigned char>(number & 0xFF));
        if (value.size() == 4)
            bytes.push_back(static_cast<unsigned char>(number >> 8));
    }
    return bytes;
}

inline std::string TextOf(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Files grow no larger than the limit while it lives (the write fails instead of the process).
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    sighandler_t m_handler;
};

} // namespace file_editors_test
