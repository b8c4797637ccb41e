#include "WindowActions.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <memory>
#include <utility>

WindowAction MenuItem(const QString &text, const QKeySequence &keys, std::function<void()> run) {
    WindowAction action;
    action.Text = text;
    action.Keys = keys;
    action.Run = std::move(run);
    return action;
}

WindowAction MenuItemShowingKeys(const QString &text, const QString &keysShown,
                                 std::function<void()> run) {
    WindowAction action = MenuItem(text, QKeySequence(), std::move(run));
    action.KeysShown = keysShown;
    return action;
}

WindowAction CheckedMenuItem(const QString &text, const QKeySequence &keys,
                             std::function<bool()> checked, std::function<void()> run) {
    WindowAction action = MenuItem(text, keys, std::move(run));
    action.Checked = std::move(checked);
    return action;
}

WindowAction MenuSeparator() { return WindowAction(); }

QMenu *BuildActionMenu(QWidget *window, const std::vector<WindowAction> &actions) {
    auto *menu = new QMenu(window);
    // The items with a check mark, set again from what they show whenever the
    // menu opens and after any of them ran (so that a group of them, such as
    // the equalizer's modes, always shows the one in force).
    auto marks = std::make_shared<std::vector<std::pair<QAction *, std::function<bool()>>>>();
    auto showMarks = [marks] {
        for (const auto &[action, checked] : *marks)
            action->setChecked(checked());
    };
    QObject::connect(menu, &QMenu::aboutToShow, menu, showMarks);
    for (const WindowAction &entry : actions) {
        if (entry.Text.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        // A tab in the text puts what follows it in the menu's shortcut column.
        const QString text = entry.KeysShown.isEmpty()
                                 ? entry.Text
                                 : entry.Text + QLatin1Char('\t') + entry.KeysShown;
        QAction *action = menu->addAction(text);
        action->setShortcut(entry.Keys);
        action->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(action, &QAction::triggered, window, entry.Run);
        if (entry.Checked) {
            action->setCheckable(true);
            marks->emplace_back(action, entry.Checked);
            QObject::connect(action, &QAction::triggered, menu, showMarks);
        }
        // On the window too: a shortcut works only on an action of a visible
        // widget, and the menu is hidden most of the time.
        window->addAction(action);
    }
    showMarks();
    return menu;
}

QString ShownKeys(const QAction &action) {
    if (!action.shortcut().isEmpty())
        return action.shortcut().toString(QKeySequence::NativeText);
    const qsizetype tab = action.text().indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : action.text().mid(tab + 1);
}

QStringList ShortcutLines(const QMenu &menu) {
    QStringList lines;
    for (const QAction *action : menu.actions()) {
        const QString keys = ShownKeys(*action);
        if (action->isSeparator() || keys.isEmpty())
            continue;
        QString what = action->text().section(QLatin1Char('\t'), 0, 0);
        if (what.endsWith(QStringLiteral("...")))
            what.chop(3);
        lines.append(keys + QLatin1Char('\t') + what);
    }
    return lines;
}
