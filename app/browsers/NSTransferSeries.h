#pragma once

// The two-level progress panel of the send commands: one bar and line for the series, one for
// the files of the series being prepared. Shown without a modal run and closed by its user,
// who runs one pass of the event pump after each change so that the panel is drawn.

#include "PlatformWindowController.h"

#include <functional>
#include <string>

class QLabel;
class QProgressBar;

class NSTransferSeries : public PlatformWindowController
{
public:
    NSTransferSeries();

    void setSeriesMaxValue(unsigned long long nValue);
    void setFileMaxValue(unsigned long long nValue);
    void setSeriesPosition(unsigned long long nValue);
    void setFilePosition(unsigned long long nValue);
    void setSeriesText(const std::string& text);
    void setFileText(const std::string& text);

    // Brings the panel up, key and in front, without a modal run.
    void showPanel();
    // Takes the panel off the screen.
    void closePanel();

    // Told the series and file lines after each change of either, in order (the panel's
    // history, for tests); an empty function stops the telling.
    using TextObserver = std::function<void(const std::string& series, const std::string& file)>;
    static void SetTextObserver(TextObserver observer);

    QProgressBar* levelSeries = nullptr;
    QProgressBar* levelFile = nullptr;
    QLabel* textFieldSeries = nullptr;
    QLabel* textFieldFile = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    // The panel has no answer to give: its user closes it when the work is done.
    void windowCloseRequested() override {}

private:
    void textsChanged();
};
