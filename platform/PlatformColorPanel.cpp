/*
 * One dialog is made on first use and shared from then on, together with the current action and
 * the last colour. A change in the dialog updates the stored colour first and then calls the
 * action, so an action that asks for the colour gets the new one.
 */
#include "PlatformColorPanel.h"

#include "QtSupport.h"

#include <QColorDialog>
#include <QPointer>

namespace
{

// The pointer turns null when the dialog is destroyed, and the next use then makes a new one.
QPointer<QColorDialog> g_panel;
std::function<void(const PlatformColor&)> g_action;
PlatformColor g_color;

PlatformColor PanelColor(const QColor& color)
{
    return PlatformColor::FromRgb(color.redF(), color.greenF(), color.blueF(), color.alphaF());
}

QColorDialog* Panel()
{
    if (!g_panel)
    {
        g_panel = new QColorDialog();
        g_panel->setOption(QColorDialog::DontUseNativeDialog, true);
        g_panel->setOption(QColorDialog::NoButtons, true);
        // Connected once, when the dialog is made; showing it again only swaps g_action, so a
        // change never calls two actions.
        QObject::connect(g_panel, &QColorDialog::currentColorChanged,
                         [](const QColor& color)
                         {
                             g_color = PanelColor(color);
                             if (g_action)
                                 g_action(g_color);
                         });
    }
    return g_panel;
}

} // namespace

ColorResult PlatformColorPanel::Choose(const ColorRequest& request)
{
    return Interaction::Provider().RunColor(request);
}

void PlatformColorPanel::Show(const PlatformColor& color, std::function<void(const PlatformColor&)> action)
{
    if (!EnsureWidgetApplication())
        return;
    QColorDialog* panel = Panel();
    g_action = nullptr; // setting the start colour is not a change the person made
    if (color.IsValid())
        panel->setCurrentColor(
            QColor::fromRgbF(float(color.Red()), float(color.Green()), float(color.Blue()), float(color.Alpha())));
    // Read back from the dialog because an invalid start colour leaves its previous colour in
    // place, and that one must be reported.
    g_color = PanelColor(panel->currentColor());
    g_action = std::move(action);
    panel->show();
    panel->raise();
}

void PlatformColorPanel::Hide()
{
    if (g_panel)
        g_panel->hide();
}

bool PlatformColorPanel::IsVisible()
{
    return g_panel && g_panel->isVisible();
}

PlatformColor PlatformColorPanel::Color()
{
    return g_color;
}
