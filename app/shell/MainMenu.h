#pragma once

// The main menu: every menu and item of the viewer with its command tag and action name.
// Items whose command the delegate does not carry yet are present but stay disabled.

#include <QObject>

#include <functional>
#include <map>
#include <string>

class QAction;
class QMenu;
class QMenuBar;

struct MenuItemSpec
{
    const char* title;  // "-" for a separator; a title ending in ">" opens a submenu
    int tag;            // command identifier; 0 for an item that no rule names
    const char* action; // the delegate's action, "" for submenus and separators
    const char* shortcut;
    bool checkable;
};

class MainMenu : public QObject
{
    Q_OBJECT
public:
    // Validation answers whether an item is enabled and may set its check state.
    using Validator = std::function<bool(QAction*)>;
    using Dispatcher = std::function<bool(const std::string& action, QAction* item)>;

    // hasAction tells which actions are built; dispatcher runs them.
    MainMenu(QMenuBar* menuBar, const std::function<bool(const std::string&)>& hasAction, Dispatcher dispatcher,
             Validator validator);

    QAction* ItemWithTag(int tag) const;
    QAction* ItemWithAction(const std::string& action) const;
    // The top-level menu of that title and a submenu item's own menu.
    QMenu* MenuTitled(const QString& title) const;
    static QMenu* SubmenuTitled(QMenu* menu, const QString& title);
    // Appends a built item to a menu (the Level-Window presets, made at launch).
    QAction* AddItem(QMenu* menu, const QString& title, int tag, const std::string& action, const QString& shortcut);
    // Takes an item that AddItem appended out of its menu and deletes it.
    void RemoveItem(QAction* item);
    // Runs validation over every item of the menu (the platform does it before showing one).
    void ValidateMenu(QMenu* menu);
    void ValidateAll();

    static int TagOf(const QAction* item);
    static std::string ActionOf(const QAction* item);

private:
    QMenuBar* m_pMenuBar;
    Dispatcher m_dispatcher;
    Validator m_validator;
    std::multimap<int, QAction*> m_byTag;
    std::map<std::string, QAction*> m_byAction;
};
