#pragma once

// Widget tests: a headless widget application, and every interaction answered by a script
// whose surprises fail the test instead of waiting for a person.

#include "PlatformInteraction.h"
#include "QtSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <memory>

// Types the text into the widget key by key, as a person does (validators and text-edit
// signals see every key).
inline void TypeKeys(QWidget& widget, const QString& text)
{
    for (QChar c : text)
    {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&widget, &release);
    }
}

// Replaces the field's text as a person does: select all, erase, type.
inline void RetypeKeys(QLineEdit& field, const QString& text)
{
    field.selectAll();
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(&field, &erase);
    TypeKeys(field, text);
}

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
