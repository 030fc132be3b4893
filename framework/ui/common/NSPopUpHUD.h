#pragma once

// The transient pop-up: a translucent rounded panel with one line of text that goes away by
// itself after a number of seconds. It never blocks: showing returns at once, from any thread,
// and a new pop-up replaces the one on screen (the platform notice does the timing).

#include "PlatformWindowController.h"

#include <QWidget>

#include <cstdint>
#include <string>

// The text that every pop-up view draws.
extern std::string thePopUpMessage;

class NSPopUpView : public QWidget
{
public:
    explicit NSPopUpView(QWidget* parent = nullptr);

    static void setMessage(const std::string& message);

protected:
    // The grey rounded panel with the text centred in white.
    void paintEvent(QPaintEvent* event) override;
};

// The pop-up's window: borderless, translucent, not taking the focus.
class NSPopUpWindow
{
public:
    static void initWindow(QWidget& window);
};

class NSPopUpHUD : public PlatformWindowController
{
public:
    NSPopUpHUD();

    // Queues the showing on the main queue and returns at once. seconds below 0 count as 0;
    // alpha is clamped to 0..1.
    static void showWithDelay(int64_t seconds, const std::string& message, double alpha);

    NSPopUpView* getPopUpView() const { return popUpView; }

    // Installs the pop-up as the look of the platform's transient notice (done at load).
    static void installAsNoticePresenter();

protected:
    void buildWindow(QDialog& window) override;
    // The pop-up is never closed by the person.
    void windowCloseRequested() override {}

private:
    NSPopUpView* popUpView = nullptr;
};
