// Person names in multi-byte character sets (ISO 2022 JIS and KS X 1001, GB18030, UTF-8 and the
// single-byte sets), from pydicom's charset files: every place that shows or edits a name (the
// Print Series Header title, the default annotation text, the person name editor) decodes the
// name before it takes a caret for a delimiter, and shows what pydicom decodes.

#include "commands/tests/CommandsFixture.h"
#include "core/tests/Corpus.h"

#include "dialogs/NSViewPrint.h"
#include "series/CDicomSeries.h"
#include "shell/DICOMSeries.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUtilities.h"
#include "ui/editors/EditTag.h"
#include "ui/editors/NSTagPN.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>
#include <map>
#include <sstream>

using namespace commands_test;

namespace
{
const char* const kNames[] = {"chrJapMulti.dcm", "chrJapMultiExplicitIR6.dcm",
                              "chrH31.dcm",      "chrH32.dcm",
                              "chrI2.dcm",       "chrKoreanMulti.dcm",
                              "chrX1.dcm",       "chrX2.dcm",
                              "chrGerm.dcm",     "chrGreek.dcm",
                              "chrRuss.dcm",     "chrArab.dcm"};

// The patient's name of each file as pydicom decodes it (UTF-8), by path.
std::map<std::string, std::string> PydicomNames(const std::vector<std::string>& paths)
{
    std::vector<std::string> args = {LUMORA_TOOL_PYTHON3, "-c",
                                     "import sys\nfrom pydicom import dcmread\nfor p in sys.argv[1:]:\n"
                                     "    n = str(dcmread(p).PatientName)\n"
                                     "    sys.stdout.buffer.write((p + '\\t' + n + '\\n').encode('utf-8'))\n"};
    args.insert(args.end(), paths.begin(), paths.end());
    const testsupport::ToolResult result = testsupport::RunTool(args, "", 120);
    testsupport::ExpectJudgeExited(args, result);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    std::map<std::string, std::string> names;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        if (const size_t tab = line.find('\t'); tab != std::string::npos)
            names[line.substr(0, tab)] = line.substr(tab + 1);
    return names;
}

// The name as a title shows it: components separated by blanks.
std::string Shown(std::string name)
{
    std::replace(name.begin(), name.end(), '^', ' ');
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::vector<std::string> Components(const std::string& name)
{
    std::vector<std::string> parts;
    std::istringstream in(name);
    for (std::string part; std::getline(in, part, '^');)
        parts.push_back(part);
    return parts;
}

class MultiByteNames : public CommandsTest
{
};

TEST_F(MultiByteNames, TitlesAnnotationsAndTheNameEditorShowWhatPydicomDecodes)
{
    std::vector<std::string> paths;
    for (const char* name : kNames)
        paths.push_back(corpus::Path(std::string("charset_files/") + name));
    const std::map<std::string, std::string> decoded = PydicomNames(paths);
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        ASSERT_EQ(decoded.count(path), 1u);
        const std::string name = decoded.at(path);

        // Print Series Header's title block.
        std::vector<CDicomFile*> files = {new CDicomFile(CStringA(path.c_str()))};
        auto series = std::make_shared<DICOMSeries>(new CDicomSeries(files));
        NSViewPrint print(QRectF(0, 0, 500, 700));
        print.setSeries({series});
        EXPECT_EQ(print.patient(), Shown(name));

        // The default annotation text of the name.
        CDicomFile file;
        ASSERT_TRUE(file.ReadFile(CStringA(path.c_str()), false));
        NSDefaultAnnotation item;
        item.nGroup = 0x0010;
        item.nElement = 0x0010;
        EXPECT_EQ(NSUtilities::defaultAnnotationText(&file, item, 0), Shown(name));

        // The person name editor (names of one component group): the fields hold the decoded
        // components, and a middle name typed in is stored so that pydicom reads the rest as
        // it was.
        if (name.find('=') != std::string::npos)
            continue;
        std::vector<std::string> parts = Components(name);
        parts.resize(2);
        std::string family, given;
        m_script.AnswerWindow(
            [&](PlatformWindowController& window)
            {
                auto& pn = dynamic_cast<NSTagPN&>(window);
                family = pn.textFieldFamilyName->text().toStdString();
                given = pn.textFieldGivenName->text().toStdString();
                QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "X");
                QCoreApplication::sendEvent(pn.textFieldMiddleName, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, "X");
                QCoreApplication::sendEvent(pn.textFieldMiddleName, &release);
                window.PressOK();
            });
        EXPECT_TRUE(EditTag(&file, file.GetTag(0x0010, 0x0010), "", 0));
        EXPECT_EQ(family, parts[0]);
        EXPECT_EQ(given, parts[1]);
        const std::string saved = m_dir.File("named.dcm");
        ASSERT_TRUE(file.CDicomHeader::WriteFile(CStringA(saved.c_str())));
        EXPECT_EQ(PydicomNames({saved})[saved], parts[0] + "^" + parts[1] + "^X");
    }
}
} // namespace
