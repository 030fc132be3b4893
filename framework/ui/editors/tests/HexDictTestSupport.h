#pragma once

// What the tests of the hex and dictionary windows share: a headless application, a scripted
// seam whose surprises fail the test, a per-test folder and settings file, DICOM fixtures made
// by dump2dcm, and clicks as a person makes them.

#include "core/tests/TestSupport.h"

#include "PlatformInteraction.h"
#include "QtSupport.h"
#include "UserDefaults.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace hexdicttest
{
class WindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureWidgetApplication());
        UserDefaults::SetFilePath(m_dir.File("Vistrel.json"));
        m_script = std::make_unique<ScriptedInteraction>();
        m_script->SetFailureHook([](const std::string& what) { ADD_FAILURE() << what; });
    }
    void TearDown() override
    {
        m_script.reset();
        UserDefaults::SetFilePath("");
    }

    // A file made by dump2dcm from header lines (explicit VR little endian unless the lines
    // say otherwise).
    std::string MakeDicom(const std::string& name, const std::string& lines,
                          const char* syntax = "LittleEndianExplicit", std::vector<std::string> options = {})
    {
        const std::string dump = std::string("(0002,0010) UI =") + syntax +
                                 "\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                 "(0008,0018) UI [1.2.3.4.5.6.7]\n"
                                 "(0008,0060) CS [OT]\n"
                                 "(0010,0010) PN [Test^Patient]\n" +
                                 lines;
        std::ofstream(m_dir.File(name + ".txt")) << dump;
        const std::string out = m_dir.File(name + ".dcm");
        std::vector<std::string> args = {LUMORA_TOOL_DUMP2DCM, "-q"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {m_dir.File(name + ".txt"), out});
        const auto result = testsupport::RunTool(args);
        EXPECT_EQ(result.exitCode, 0) << result.errors << dump;
        return out;
    }
    std::string Dump(const std::vector<std::string>& options, const std::string& path)
    {
        std::vector<std::string> args = {LUMORA_TOOL_DCMDUMP};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path);
        const auto result = testsupport::RunTool(args);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        return result.output;
    }

    static void Click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        button->click();
    }

    testsupport::TempFolder m_dir{"hexdict"};
    std::unique_ptr<ScriptedInteraction> m_script;
};
} // namespace hexdicttest
