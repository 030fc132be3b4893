/*
 * Gives a controller a dialog built on demand and runs it either in a nested event loop
 * (runModalLoop) or in steps driven by the caller (the modal session methods). The close box and
 * Esc reach the controller through PlatformControllerDialog, which asks windowCloseRequested and
 * leaves the hiding to closeWindow. closeWindow stores the code and calls windowWillClose, whose
 * base version ends the loop through stopModal.
 */
#include "PlatformWindowController.h"

#include "PlatformInteraction.h"
#include "PlatformRunLoop.h"
#include "QtSupport.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>

// The window of a controller: hands every way of closing to the controller's one close path.
class PlatformControllerDialog : public QDialog
{
public:
    explicit PlatformControllerDialog(PlatformWindowController* controller) : m_pController(controller) {}

    // After this a late close, Esc or accept does nothing.
    void Detach() { m_pController = nullptr; }

protected:
    // The close box.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore(); // the controller hides the window itself
        if (m_pController)
            m_pController->windowCloseRequested();
    }
    // Esc (and the close box of some platforms) come here.
    void reject() override
    {
        if (m_pController)
            m_pController->windowCloseRequested();
    }
    // QDialog::accept is not called, so the window hides only if onButtonOK closes it.
    void accept() override
    {
        if (m_pController)
            m_pController->onButtonOK();
    }

private:
    PlatformWindowController* m_pController;
};

PlatformWindowController::PlatformWindowController(std::string layoutName) : m_strLayoutName(std::move(layoutName)) {}

PlatformWindowController::~PlatformWindowController()
{
    stopModal(m_nCloseCode);
    if (m_pWindow)
    {
        // Detached first, so deleting the dialog cannot call back into a controller that is being
        // destroyed.
        static_cast<PlatformControllerDialog*>(m_pWindow.data())->Detach();
        delete m_pWindow.data();
    }
}

QDialog* PlatformWindowController::window()
{
    // Once loaded, the window is not built again: if the dialog has been deleted elsewhere, the
    // QPointer answers null.
    if (m_pWindow || m_bLoaded)
        return m_pWindow;
    if (!EnsureWidgetApplication())
        return nullptr;
    // Flag and pointer are set before the build, so window() called from buildWindow or
    // windowDidLoad returns this dialog instead of building another.
    m_bLoaded = true;
    m_pWindow = new PlatformControllerDialog(this);
    m_pWindow->setObjectName(QString::fromStdString(m_strLayoutName));
    buildWindow(*m_pWindow);
    windowDidLoad();
    return m_pWindow;
}

void PlatformWindowController::buildWindow(QDialog&) {}

void PlatformWindowController::windowDidLoad() {}

// An override must call this or stopModal, or the modal loop goes on after the window has hidden.
void PlatformWindowController::windowWillClose()
{
    stopModal(m_nCloseCode);
}

void PlatformWindowController::windowCloseRequested()
{
    closeWindow(CloseCancel);
}

void PlatformWindowController::closeWindow(int code)
{
    // m_bClosing turns away a closeWindow call made from windowWillClose, so the first code
    // stands.
    if (!m_pWindow || !m_pWindow->isVisible() || m_bClosing)
        return;
    m_bClosing = true;
    m_nCloseCode = code;
    windowWillClose();
    m_pWindow->hide();
    m_bClosing = false;
}

int PlatformWindowController::runModal()
{
    return Interaction::Provider().RunModalWindow(*this);
}

int PlatformWindowController::runModalLoop()
{
    QDialog* dialog = window();
    // A second run while one is under way answers CloseCancel and leaves the first alone.
    if (!dialog || m_pLoop)
        return CloseCancel;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    QEventLoop loop;
    m_pLoop = &loop;
    // The answer if the loop ends without stopModal, as when the application quits.
    m_nStopCode = m_nCloseCode;
    PlatformRunLoop::EnterBlockingRun();
    loop.exec(QEventLoop::DialogExec);
    m_pLoop = nullptr;
    // The run is over however it ended; a window still up goes now, without a second close.
    if (m_pWindow && m_pWindow->isVisible())
        m_pWindow->hide();
    // Comes after the hide because leaving the outermost run fires the held timer ticks, whose
    // actions should find the run over.
    PlatformRunLoop::LeaveBlockingRun();
    return m_nStopCode;
}

void PlatformWindowController::stopModal(int code)
{
    if (!m_pLoop)
        return;
    // runModalLoop returns this member, not the loop's exit value. The first call wins: after
    // stopModal(1), a stopModal(0) finds no loop and the answer stays 1.
    m_nStopCode = code;
    m_pLoop->exit(code);
    m_pLoop = nullptr; // the run is over once it is told to end
}

void PlatformWindowController::beginModalSession()
{
    QDialog* dialog = window();
    if (!dialog)
        return;
    m_bInSession = true;
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // Lets the window's queued events, such as its first paint, run before the caller starts its
    // work.
    PlatformRunLoop::PumpEvents();
}

bool PlatformWindowController::runModalSession()
{
    if (!m_bInSession)
        return false;
    PlatformRunLoop::PumpEvents();
    // False once the window has closed, which tells the caller to stop; the session itself lasts
    // until endModalSession.
    return m_pWindow && m_pWindow->isVisible();
}

void PlatformWindowController::endModalSession()
{
    if (!m_bInSession)
        return;
    m_bInSession = false;
    if (m_pWindow)
        m_pWindow->hide();
}

// Either button may be null. Each call connects again, so passing the same button twice would run
// its action twice per click.
void PlatformWindowController::setStandardButtons(QPushButton* ok, QPushButton* cancel)
{
    m_pOK = ok;
    m_pCancel = cancel;
    if (ok)
    {
        ok->setDefault(true);
        QObject::connect(ok, &QPushButton::clicked, [this] { onButtonOK(); });
    }
    if (cancel)
        QObject::connect(cancel, &QPushButton::clicked, [this] { onButtonCancel(); });
}

void PlatformWindowController::PressOK()
{
    if (m_pOK && m_pOK->isEnabled() && m_pOK->isVisible())
        m_pOK->click();
}

void PlatformWindowController::PressCancel()
{
    if (m_pCancel && m_pCancel->isEnabled() && m_pCancel->isVisible())
        m_pCancel->click();
}

void PlatformWindowController::PressEscape()
{
    if (!m_pWindow)
        return;
    // Sent to the dialog itself, whose Esc handling calls reject; a focused child does not see the
    // key first.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_pWindow, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_pWindow, &release);
}

void PlatformWindowController::PressCloseBox()
{
    if (m_pWindow)
        m_pWindow->close(); // delivers a close event, as the window manager's close box does
}
