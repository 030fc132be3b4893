#pragma once

// Widget tests: a headless widget application, and every interaction answered by a script
// whose surprises fail the test instead of waiting for a person.

#include "PlatformInteraction.h"
#include "QtSupport.h"

#include <gtest/gtest.h>

#include <memory>

class WidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(EnsureWidgetApplication());
        m_script = std::make_unique<ScriptedInteraction>();
        m_script->SetFailureHook([](const std::string& what) { ADD_FAILURE() << what; });
    }
    void TearDown() override
    {
        EXPECT_EQ(m_script->Remaining(), 0u) << "answers the test did not use";
        m_script.reset();
    }

    ScriptedInteraction& Script() { return *m_script; }

private:
    std::unique_ptr<ScriptedInteraction> m_script;
};
