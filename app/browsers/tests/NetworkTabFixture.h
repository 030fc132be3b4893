#pragma once

// The program launched over a temporary home folder whose configuration folder may hold a node
// list before launch, with the network tab at hand. Unexpected alerts and dialogs fail the test.

#include "browsers/NSViewNetwork.h"
#include "browsers/NetworkNodeList.h"

#include "shell/tests/DelegateFixture.h"

#include "PlatformFolders.h"
#include "network/NetLib.h"
#include "shell/DICOMDocument.h"

#include <filesystem>
#include <string>
#include <vector>

class NetworkTabFixture : public DelegateFixture
{
protected:
    void SetUp() override
    {
        DNL_SetServerList({});
        PlatformFolders::SetHomeFolder(m_dir.File(""));
        UserDefaults::SetFilePath(m_dir.File("settings.json")); // the file Launch uses
        std::filesystem::create_directories(ConfigFolder());
        m_script.SetFailureHook([](const std::string& what) { ADD_FAILURE() << "unexpected " << what; });
    }
    void TearDown() override
    {
        if (m_delegate)
            ShutDown();
        PlatformFolders::SetHomeFolder("");
        DNL_SetServerList({});
        EXPECT_TRUE(m_script.Failures().empty());
    }
    std::string ConfigFolder() const { return m_dir.File("Documents/Merid Data/Configuration"); }
    void LaunchWith(const std::vector<_SERVERLIST>& nodes)
    {
        ASSERT_TRUE(NetworkNodeList::WriteFile(ConfigFolder(), nodes));
        Launch();
        ASSERT_NE(m_delegate->getNetworkView(), nullptr);
    }
    NSViewNetwork& tab() { return *m_delegate->getNetworkView(); }
    DICOMDocument& doc() { return *m_delegate->getDocument(); }
    // One poll, with the tab's own timer stopped afterwards: a wait window that lets the run loop
    // run (an echo's) must not start a poll of its own between the test's ticks.
    void Tick()
    {
        tab().networkTimer();
        tab().killTimer();
    }
};
