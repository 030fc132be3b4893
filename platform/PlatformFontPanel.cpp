/*
 * Lists the font families and keeps one modeless Qt font dialog whose changes go to the action
 * given last. The modal choice does not use that dialog; it goes to the current interaction
 * provider.
 */
#include "PlatformFontPanel.h"

#include "QtSupport.h"

#include <QFontDatabase>
#include <QFontDialog>
#include <QPointer>

#include <algorithm>

namespace
{

// The QPointer turns null if the dialog is deleted elsewhere, and the next Show then builds a new
// one.
QPointer<QFontDialog> g_panel;
std::function<void(const FontChoice&)> g_action;

QFontDialog* Panel()
{
    if (!g_panel)
    {
        g_panel = new QFontDialog();
        g_panel->setOption(QFontDialog::DontUseNativeDialog, true);
        g_panel->setOption(QFontDialog::NoButtons, true);
        QObject::connect(
            g_panel, &QFontDialog::currentFontChanged,
            [](const QFont& font)
            {
                if (g_action)
                    g_action(FontChoice{font.family().toStdString(), font.pointSizeF(), font.bold(), font.italic()});
            });
    }
    return g_panel;
}

} // namespace

std::vector<std::string> PlatformFontPanel::AvailableFamilies()
{
    std::vector<std::string> families;
    if (!EnsureWidgetApplication())
        return families;
    for (const QString& family : QFontDatabase::families())
        families.push_back(family.toStdString());
    std::sort(families.begin(), families.end());
    return families;
}

FontResult PlatformFontPanel::Choose(const FontRequest& request)
{
    return Interaction::Provider().RunFont(request);
}

void PlatformFontPanel::Show(const FontChoice& font, std::function<void(const FontChoice&)> action)
{
    if (!EnsureWidgetApplication())
        return;
    QFontDialog* panel = Panel();
    // Cleared first, because setCurrentFont can emit currentFontChanged, and the starting font
    // would then reach the previous caller's action as if the user had picked it.
    g_action = nullptr;
    QFont start(QString::fromStdString(font.family));
    if (font.pointSize > 0)
        start.setPointSizeF(font.pointSize);
    start.setBold(font.bold);
    start.setItalic(font.italic);
    panel->setCurrentFont(start);
    g_action = std::move(action);
    panel->show();
    panel->raise();
}

void PlatformFontPanel::Hide()
{
    // The action stays set; the dialog is hidden, not deleted.
    if (g_panel)
        g_panel->hide();
}

bool PlatformFontPanel::IsVisible()
{
    return g_panel && g_panel->isVisible();
}
