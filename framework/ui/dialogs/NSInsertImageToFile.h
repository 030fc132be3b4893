#pragma once

// Where a new image goes among the frames of a file: before the first, before the current,
// after the current or after the last frame (codes 0 to 3). It only collects the choice; the
// caller inserts the image. There is no Cancel: every run ends with 1.

#include "PlatformWindowController.h"

#include <cstdint>

class QRadioButton;

class NSInsertImageToFile : public PlatformWindowController
{
public:
    enum Position : int64_t
    {
        BeforeFirst = 0,
        BeforeCurrent = 1,
        AfterCurrent = 2,
        AfterLast = 3,
    };

    NSInsertImageToFile();

    // Before the window loads: a single frame offers only before and after it.
    void setIsSingleFrame(bool single) { bIsSingleFrame = single; }
    int64_t getSelection() const { return nSelection; }

    void onRadioBeforeFirst() { choose(BeforeFirst); }
    void onRadioBeforeCurrent() { choose(BeforeCurrent); }
    void onRadioAfterCurrent() { choose(AfterCurrent); }
    void onRadioAfterLast() { choose(AfterLast); }
    void onButtonOK() override { closeWindow(CloseOK); }

    QRadioButton* radioBeforeFirst() const { return m_radios[BeforeFirst]; }
    QRadioButton* radioBeforeCurrent() const { return m_radios[BeforeCurrent]; }
    QRadioButton* radioAfterCurrent() const { return m_radios[AfterCurrent]; }
    QRadioButton* radioAfterLast() const { return m_radios[AfterLast]; }

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    // The close box ends the run like OK.
    void windowCloseRequested() override { closeWindow(CloseOK); }

private:
    void choose(Position position);
    void check(Position on);

    bool bIsSingleFrame = false;
    int64_t nSelection = BeforeFirst;
    QRadioButton* m_radios[4] = {};
};
