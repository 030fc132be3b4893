#pragma once

// What the editor tests share: a headless application with every modal window, alert and
// panel answered by a script, typing through real key events, and small data sets.

#include "PlatformInteraction.h"
#include "PlatformWindowController.h"
#include "QtSupport.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "tests/WidgetTest.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace editors_test
{

// A widget test that also empties the element clipboard the editors share.
class EditorTest : public WidgetTest
{
protected:
    void TearDown() override
    {
        WidgetTest::TearDown();
        for (CDicomTag* tag : CDicomTag::g_vpTagCopy)
            delete tag;
        CDicomTag::g_vpTagCopy.clear();
        CDicomTag::g_vpTagCopy.characterSet.Empty();
    }
};

// Types the text into the widget as key presses, one character each.
inline void Type(QWidget* widget, const QString& text)
{
    for (QChar ch : text)
    {
        const int key = ch.toUpper().unicode();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(ch));
        QCoreApplication::sendEvent(widget, &release);
    }
}

// An element of text, added to the data set.
inline void AddText(CDicomFile& file, unsigned short g, unsigned short e, const char* value)
{
    CDicomTag tag(g, e, value);
    file.AddTag(&tag);
}

// The bytes of an element's value ("" when absent or empty).
inline std::string ValueOf(CDicomFile& file, unsigned short g, unsigned short e)
{
    const CDicomTag* tag = file.GetTag(g, e);
    if (tag == nullptr || tag->GetData() == nullptr || tag->GetDataSize() == 0xFFFFFFFFu)
        return "";
    return std::string(reinterpret_cast<const char*>(tag->GetData()), tag->GetDataSize());
}

// The answers that follow a window whose script clicks Paste and then Insert Template: the
// notice of the pasted elements left out, the template chosen and shown, the notice of its
// elements left out.
inline void AnswerPasteThenTemplate(ScriptedInteraction& script, const std::string& templatePath)
{
    script.AnswerAlert(1000);
    script.AnswerPanel({templatePath});
    script.AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
    script.AnswerAlert(1000);
}

// The notice that names the elements Paste or a template left out, each name after a "\n".
inline std::string LeftOutNotice(const std::string& names)
{
    return "These elements describe the stored pixel data or cannot be changed here, and were not added:" + names;
}

} // namespace editors_test
