#pragma once

// The two-level progress panel of the send commands: one bar and line for the series, one for
// the files of the series being prepared, and Cancel. Shown without a modal run and closed by
// its user, who runs one pass of the event pump after each change so that the panel is drawn
// and its Cancel reached, and who stops once isCanceled says so.

#include "PlatformWindowController.h"

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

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
    // True once Cancel (or the close box, or Esc) was pressed.
    bool isCanceled() const { return m_bCanceled; }
    // Marks the panel cancelled and disables its button.
    void onButtonCancel() override;

    // Told the series and file lines after each change of either, in order (the panel's
    // history, for tests); an empty function stops the telling.
    using TextObserver = std::function<void(const std::string& series, const std::string& file)>;
    static void SetTextObserver(TextObserver observer);

    QProgressBar* levelSeries = nullptr;
    QProgressBar* levelFile = nullptr;
    QLabel* textFieldSeries = nullptr;
    QLabel* textFieldFile = nullptr;
    QPushButton* buttonCancel = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    // The close box and Esc are Cancel; the panel stays up until its user closes it.
    void windowCloseRequested() override { onButtonCancel(); }

private:
    void textsChanged();
    bool m_bCanceled = false;
};
