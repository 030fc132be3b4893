#pragma once

// The base of every window controller: a window built in code from the controller's layout,
// loaded on first use, with one life cycle for all of them:
//
// - window() builds the window (buildWindow) and then calls windowDidLoad, once.
// - Every way of closing (OK, Cancel, Esc, the close box, closeWindow) goes through one path:
//   the close code is stored (OK 1, Cancel 0; the close box and Esc count as Cancel),
//   windowWillClose runs, the window hides. The base windowWillClose ends the modal run with
//   the close code.
// - runModal runs the window in its own modal loop (through the scripting seam) and answers
//   the code the run ended with. The system's timers hold their ticks during the run.
// - Stepped modal sessions (begin, run once per unit of work, end) keep a window up while the
//   caller works on the main thread; each step pumps events, so timers fire and a Cancel
//   button pressed by the person reaches its action.
//
// UI code only (this header includes Qt). Main thread only.

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <string>

class QEventLoop;

class PlatformWindowController
{
public:
    static constexpr int CloseCancel = 0;
    static constexpr int CloseOK = 1;

    // layoutName names the window's layout (the controller's class name).
    explicit PlatformWindowController(std::string layoutName);
    virtual ~PlatformWindowController();
    PlatformWindowController(const PlatformWindowController&) = delete;
    PlatformWindowController& operator=(const PlatformWindowController&) = delete;

    const std::string& layoutName() const { return m_strLayoutName; }

    // The window, built and loaded on first use.
    QDialog* window();
    bool isWindowLoaded() const { return m_bLoaded; }

    int closeCode() const { return m_nCloseCode; }
    void setCloseCode(int code) { m_nCloseCode = code; }

    // The one close path: stores the code, runs windowWillClose and hides the window. Does
    // nothing when the window is not shown.
    void closeWindow(int code);
    // Actions of the standard buttons; a window may give them other meanings.
    virtual void onButtonOK() { closeWindow(CloseOK); }
    virtual void onButtonCancel() { closeWindow(CloseCancel); }

    // Runs the window modally through the scripting seam; answers the code the run ended with.
    int runModal();
    // The real modal loop (the providers of the scripting seam call it).
    int runModalLoop();
    // Ends the modal run (when one is under way) with the code.
    void stopModal(int code);
    bool isInModalRun() const { return m_pLoop != nullptr; }

    // Stepped modal session: begin shows the window (loading it) and makes it key; each
    // runModalSession pumps the events queued so far and answers whether the window is still
    // open; end hides the window.
    void beginModalSession();
    bool runModalSession();
    void endModalSession();
    bool isInModalSession() const { return m_bInSession; }

    // The standard buttons of the layout, for the gestures below and for Esc/Return.
    void setStandardButtons(QPushButton* ok, QPushButton* cancel);
    QPushButton* okButton() const { return m_pOK; }
    QPushButton* cancelButton() const { return m_pCancel; }

    // Gestures as a person makes them, through real input events (scripts of tests).
    void PressOK();     // clicks the OK button
    void PressCancel(); // clicks the Cancel button
    void PressEscape(); // the Esc key
    void PressCloseBox();

protected:
    // Lays out the window's widgets; called once, before windowDidLoad.
    virtual void buildWindow(QDialog& window);
    virtual void windowDidLoad();
    // Runs once per close, whichever way the window closes; the base ends the modal run with
    // the close code.
    virtual void windowWillClose();
    // The close box or Esc: the base closes the window as Cancel. A window that must stay up
    // (the work it shows goes on) answers otherwise.
    virtual void windowCloseRequested();

private:
    friend class PlatformControllerDialog;

    std::string m_strLayoutName;
    QPointer<QDialog> m_pWindow;
    QPointer<QPushButton> m_pOK;
    QPointer<QPushButton> m_pCancel;
    QEventLoop* m_pLoop = nullptr;
    int m_nCloseCode = CloseCancel;
    int m_nStopCode = CloseCancel;
    bool m_bLoaded = false;
    bool m_bClosing = false;
    bool m_bInSession = false;
};
