#pragma once

// The windows of the CD/DVD and ZIP commands: the CD behaviour dialog, the write progress and
// the burn set-up panel. Each is a window controller run through the scripting seam; main
// thread only. The series chooser is the framework's NSSelectSeries.

#include "PlatformWindowController.h"

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QProgressBar;
class QRadioButton;

// OK (when asked for) and Cancel at the foot of a controller's window, wired to its actions.
void AddStandardButtons(PlatformWindowController& controller, QDialog& window, QLayout& layout, bool withOK = true);

// The disc's autorun behaviour (0, 1 or 2) and the compression of its files (0 JPEG 2000,
// 1 JPEG, 2 as stored), two groups of radio buttons. Both choices are remembered under
// "CD Autorun Behavior" and "CD Compression Method" (the choice plus 3, so that an absent key or
// an old small value falls back to the first-use choices: autorun 1, files as stored) when the
// person presses OK, and offered again the next time. OK answers 1 and Cancel 0; the close box
// answers 1 with the choices on screen, unsaved.
class NSSelectCDBehavior : public PlatformWindowController
{
public:
    NSSelectCDBehavior();
    long long getSelection() const { return selection; }
    long long getCompressionSelection() const { return compressionSelection; }
    // Turn the radio button of the choice on and the other two off; a choice outside 0..2
    // changes nothing.
    void setRadioState();
    void setCompressionRadioState();

    void onRadio1();
    void onRadio2();
    void onRadio3();
    void onRadioCompressionJPEG2000();
    void onRadioCompressionJPEG();
    void onRadioCompressionAsIs();
    void onButtonOK() override;

    long long selection = 1;
    long long compressionSelection = 2;
    QRadioButton* radioButton1 = nullptr;
    QRadioButton* radioButton2 = nullptr;
    QRadioButton* radioButton3 = nullptr;
    QRadioButton* radioButtonJPEG2000 = nullptr;
    QRadioButton* radioButtonJPEG = nullptr;
    QRadioButton* radioButtonAsIs = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowCloseRequested() override;
};

// Progress of writing the chosen series: one bar for the series, one for the files of the one
// being written. Cancel sets a flag that the writer reads between files.
class NSWriteSeries : public PlatformWindowController
{
public:
    NSWriteSeries();
    void setSeriesMaxValue(long value);
    void setSeriesPosition(long value);
    void setSeriesText(const std::string& text);
    void setFileMaxValue(long value);
    void setFilePosition(long value);
    void setFileText(const std::string& text);
    bool getCancel() const { return m_bCancel; }
    void onButtonCancel() override;

    // Tests see every step of the writer (after the texts are set, before the pump).
    static void setStepObserver(std::function<void(NSWriteSeries&)> observer);
    static void notifyStep(NSWriteSeries& window);

    QLabel* textSeries = nullptr;
    QLabel* textFile = nullptr;
    QProgressBar* progressSeries = nullptr;
    QProgressBar* progressFile = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    // The close box and Esc cancel; the window stays up until the writer ends its session.
    void windowCloseRequested() override;

private:
    bool m_bCancel = false;
};

// The burn set-up: the drive to burn onto (the drives found, or an address typed in, such as
// "stdio:/path/disc.iso" for an image file) and the disc's name.
class NSBurnSetup : public PlatformWindowController
{
public:
    NSBurnSetup();
    std::string getDrive() const;
    void setDrive(const std::string& address);
    std::string getVolumeName() const;

    QComboBox* popupDrive = nullptr;
    QComboBox* fieldVolume = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};
