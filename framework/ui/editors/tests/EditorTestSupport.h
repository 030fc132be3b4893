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

} // namespace editors_test
