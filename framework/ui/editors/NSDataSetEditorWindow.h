#pragma once

// What the header editor and the file editors share over the element table: the content tabs,
// the UID generator, header template and text export commands on the data set being edited,
// the states of their buttons, and whether the data set was changed.

#include "ui/editors/NSElementTableWindow.h"

#include <functional>
#include <vector>

class CDicomFile;
class CDicomTag;
class CStringA;
class QTabBar;

class NSDataSetEditorWindow : public NSElementTableWindow
{
public:
    // The data set that the table shows and the commands change; null without one.
    virtual CDicomFile* editedFile() const = 0;
    bool edited() const { return isEdited; }

    void onButtonTabChanged();
    void onButtonUIDGenerator();
    void onButtonInsertTemplate();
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
    // Whether Paste and templates may add the element: not what describes the stored pixel data
    // (the transfer syntax passes: OK re-encodes the frames for it).
    virtual bool mayAddElement(unsigned short group, unsigned short element) const;
    // Adds the clipboard's elements that mayAddElement takes; names the others. True when some
    // element was added.
    bool pasteClipboardInto(CDicomFile& file);

    bool isEdited = false;

private:
    // mayAddElement as a filter that collects the names of the elements it refuses.
    std::function<bool(const CDicomTag&)> addGuard(std::vector<CStringA>& refused) const;
    static void tellRefused(const std::vector<CStringA>& refused);
};
