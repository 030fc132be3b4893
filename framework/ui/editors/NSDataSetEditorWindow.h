#pragma once

// What the header editor and the file editors share over the element table: the content tabs,
// the UID generator, header template and text export commands on the data set being edited,
// the states of their buttons, and whether the data set was changed.

#include "ui/editors/NSElementTableWindow.h"

class CDicomFile;
class QTabBar;

class NSDataSetEditorWindow : public NSElementTableWindow
{
public:
    // The data set that the table shows and the commands change; null without one.
    virtual CDicomFile* editedFile() const = 0;
    bool edited() const { return isEdited; }

    void onButtonTabChanged();
    void onButtonUIDGenerator();
    virtual void onButtonInsertTemplate();
    void onButtonExportToTextFile();

    QTabBar* tabContent = nullptr;
    QPushButton* buttonUIDGenerator = nullptr;
    QPushButton* buttonInsertTemplate = nullptr;
    QPushButton* buttonExportToTextFile = nullptr;

protected:
    using NSElementTableWindow::NSElementTableWindow;

    // The tabs that pick which elements the table shows, added to the layout.
    void buildContentTabs(QDialog& window, QVBoxLayout& layout);
    // The element buttons as the table's selection says, the template and export buttons (where
    // the window has them) with a data set; answers whether there is one.
    bool enableDataSetButtons();
    // After an insertion: the table reloaded and, for a new element, its row selected and shown.
    void showInsertion(bool bNew, unsigned short group, unsigned short element);

    bool isEdited = false;
};
