#pragma once

// Shows the header of one file and answers the element the person picks: getSelectedTag is
// a pointer into the file's own elements (valid while the file is unchanged), null until OK.

#include "ui/editors/NSHeaderTableWindow.h"

class CDicomTag;

class NSSelectTagFromHeader : public NSHeaderTableWindow
{
public:
    NSSelectTagFromHeader();

    CDicomTag* getSelectedTag() const { return pTag; }
    void onButtonHelp();
    // Without a selected row OK does nothing and the window stays open.
    void onButtonOK() override;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    CDicomTag* pTag = nullptr;
};
