#pragma once

// A read-only list of the values of one binary number element (SS, US, SL, UL, FL, FD), one
// value a row, under a box titled with the element's description; the window title names the
// value type. The element is borrowed and never changed.

#include "PlatformWindowController.h"

#include <QStringList>

class CDicomTag;
class NSTableNumberValue;
class QGroupBox;
class QListView;

class NSTagNumberViewer : public PlatformWindowController
{
public:
    NSTagNumberViewer();

    // Before the window loads.
    void setDICOMTag(const CDicomTag* tag) { theTag = tag; }
    const QStringList& values() const { return arrayValues; }

    // The value texts of an element and the title of its value type; none for another VR.
    static QStringList valuesOf(const CDicomTag& tag, QString* title = nullptr);

    QGroupBox* tagDescription = nullptr;
    QPushButton* buttonOK = nullptr;
    NSTableNumberValue* tableNumberValue = nullptr;
    QListView* tableView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    const CDicomTag* theTag = nullptr;
    QString theDescription;
    QStringList arrayValues;
};
