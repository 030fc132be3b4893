/*
 * Shows short messages in a translucent window and plugs that window into PlatformNotice as its
 * presenter. showWithDelay hands text, time and opacity to the notice; the presenter's Present
 * builds and shows a pop-up, and Dismiss destroys it. The text travels through the global
 * thePopUpMessage, which the view reads when it paints.
 */
#include "ui/common/NSPopUpHUD.h"

#include "PlatformFont.h"
#include "PlatformNotice.h"

#include <QDialog>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// Shared by all views: a new value also changes what a view already on screen draws at its next
// repaint.
std::string thePopUpMessage;

NSPopUpView::NSPopUpView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void NSPopUpView::setMessage(const std::string& message)
{
    thePopUpMessage = message;
}

void NSPopUpView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    QPainterPath panel;
    panel.addRoundedRect(bounds, 9, 9);
    painter.fillPath(panel, QColor(128, 128, 128));
    QFont font(QString::fromStdString(PlatformFont::SubstituteFamily("Lucida Grande")));
    font.setPointSizeF(16);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(bounds, Qt::AlignCenter, QString::fromStdString(thePopUpMessage));
}

void NSPopUpWindow::initWindow(QWidget& window)
{
    // These flags and the show-without-activating attribute keep the keyboard focus where the
    // person is working.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    // Only a starting value; Present replaces it with the opacity asked for.
    window.setWindowOpacity(0.75);
}

NSPopUpHUD::NSPopUpHUD() : PlatformWindowController("NSPopUpHUD") {}

void NSPopUpHUD::buildWindow(QDialog& window)
{
    NSPopUpWindow::initWindow(window);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    popUpView = new NSPopUpView(&window);
    layout->addWidget(popUpView);
    window.resize(420, 60);
}

namespace
{

// The pop-up as the look of the platform's transient notice: one on screen at a time.
class PopUpPresenter : public NoticePresenter
{
public:
    void Present(const std::string& message, double opacity) override
    {
        // Set before the window is shown, so the first paint already has the new text.
        NSPopUpView::setMessage(message);
        auto hud = std::make_unique<NSPopUpHUD>();
        QDialog* window = hud->window();
        // Without a window the new controller is dropped and m_hud keeps the earlier one.
        if (!window)
            return;
        const QFontMetricsF metrics(QFont(QString::fromStdString(PlatformFont::SubstituteFamily("Lucida Grande")), 16));
        // Measured in the same family and point size as the view paints with. A text 300 wide
        // gives 348; one 100 wide would give 148 and is raised to 240.
        const int width = std::max(240, int(metrics.horizontalAdvance(QString::fromStdString(message))) + 48);
        window->resize(width, window->height());
        window->setWindowOpacity(opacity);
        window->show();
        hud->getPopUpView()->update();
        m_hud = std::move(hud); // the one showing before goes away here
    }

    void Dismiss() override { m_hud.reset(); }

private:
    // Owns the pop-up on screen; empty after Dismiss.
    std::unique_ptr<NSPopUpHUD> m_hud;
};

PopUpPresenter& Presenter()
{
    // Deliberately not deleted, so the pointer held by PlatformNotice stays valid while static
    // objects are destroyed at exit.
    static PopUpPresenter* presenter = new PopUpPresenter(); // lives as long as the notices
    return *presenter;
}

// The framework's notices look like pop-ups from the start.
const bool g_bInstalled = (NSPopUpHUD::installAsNoticePresenter(), true);

} // namespace

void NSPopUpHUD::installAsNoticePresenter()
{
    PlatformNotice::SetPresenter(&Presenter());
}

void NSPopUpHUD::showWithDelay(int64_t seconds, const std::string& message, double alpha)
{
    // Makes the pop-up the presenter again in case another one was set since load.
    installAsNoticePresenter();
    PlatformNotice::Show(message, double(std::max<int64_t>(seconds, 0)), std::clamp(alpha, 0.0, 1.0));
}
