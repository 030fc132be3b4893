#pragma once

// The main window's command toolbar: opening and closing, the mouse tools, cine and the view
// switches. Each item carries its command tag and identifier; validation enables the items by
// the toolbar rules of the tags, marks the current tool and the switches that are on, and while
// a movie plays disables every item.

#include <QObject>

#include <string>
#include <vector>

class AppDelegate;
class QAction;
class QString;
class QToolBar;

// The resource path of a toolbar picture: ":/icons/<name in lower case, words joined by '-'>.svg".
QString ToolbarPicturePath(const std::string& name);
// Gives a toolbar item the picture of that name (when there is one) and its text as tool tip.
void SetToolbarPicture(QAction& item, const std::string& name);

class MainToolbar : public QObject
{
public:
    MainToolbar(QToolBar* toolbar, AppDelegate& delegate);

    void validate();
    // The item of an identifier ("Pan Hand", "Distance Tool", ...); null when there is none.
    QAction* itemWithIdentifier(const std::string& identifier) const;
    const std::vector<QAction*>& items() const { return m_items; }

private:
    AppDelegate& m_delegate;
    std::vector<QAction*> m_items;
};
