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
class QToolBar;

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
