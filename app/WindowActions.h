// The window's actions beyond its controls, each on a key and on the context
// menu that a right click on the window's background opens. The menu is
// built from one list: an action is one entry, and the menu, the shortcuts
// and the "Keyboard shortcuts" box all follow the list.
#pragma once

#include <QKeySequence>
#include <QString>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

struct WindowAction {
    // As the menu shows it; an empty text is a separator.
    QString Text;
    // The shortcut; it works while the window is the active one.
    QKeySequence Keys;
    std::function<void()> Run;
    // Shown as the shortcut when the key is handled elsewhere (Space is the
    // window's only where no focused button takes it first); Keys is then
    // empty.
    QString KeysShown;
    // When set, the item has a check mark that shows this each time the menu
    // opens.
    std::function<bool()> Checked;
};

// An item on a shortcut (none when keys is empty).
WindowAction MenuItem(const QString &text, const QKeySequence &keys, std::function<void()> run);
// An item whose key the window handles itself; the menu shows keysShown.
WindowAction MenuItemShowingKeys(const QString &text, const QString &keysShown,
                                 std::function<void()> run);
// An item with a check mark that shows checked() each time the menu opens.
WindowAction CheckedMenuItem(const QString &text, const QKeySequence &keys,
                             std::function<bool()> checked, std::function<void()> run);
// A separator between groups of items.
WindowAction MenuSeparator();

// The menu of the given actions, in their order, owned by window; each
// action's shortcut is put on window so that it works without the menu.
QMenu *BuildActionMenu(QWidget *window, const std::vector<WindowAction> &actions);

// The shortcut an item of the menu shows: its key in the desktop's native
// text, or KeysShown.
QString ShownKeys(const QAction &action);

// The lines of the "Keyboard shortcuts" box: the key, a tab and what it
// does, for every item of the menu that has one, in the menu's order.
QStringList ShortcutLines(const QMenu &menu);
