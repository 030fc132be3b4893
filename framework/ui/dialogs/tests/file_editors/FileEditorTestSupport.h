#pragma once

// What the file editor tests share: every dialog answered by script, a private settings file,
// notices that stay up until the test looks, row selection as a person makes it, and files
// written by DCMTK and read back by it.

#include "Dispatch.h"
#include "PlatformNotice.h"
#include "UserDefaults.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "ui/editors/TableEditHeader.h"
#include "ui/editors/NSTagValueEditors.h"
#include "ui/editors/tests/EditorTestSupport.h"
#include "ui/editors/NSElementTableWindow.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

namespace file_editors_test
{
using dicomfile_test::DumpText;
using dicomfile_test::MakeDicom;
using dicomfile_test::ReadBytes;
using dicomfile_test::RunTool;
using dicomfile_test::TempDir;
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

inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}
} // namespace file_editors_test
