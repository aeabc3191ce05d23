#include "app/MenuModel.h"

#include "app/RawText.h"

#include <QAction>
#include <QMenu>

namespace qv {

namespace {

MenuRow row(const QString& title, MenuAction action, QKeySequence shortcut = {}) {
    MenuRow r;
    r.title = title;
    r.action = action;
    r.shortcut = std::move(shortcut);
    return r;
}

MenuRow disabledRow(const QString& title) {
    MenuRow r;
    r.title = title;
    r.enabled = false;
    return r;
}

// "Check for Updates…" and "Beta Updates", the same in every menu that offers them; the check mark
// shows the channel only where the menu is drawn from the state.
std::vector<MenuRow> updateRows(bool betaChecked) {
    MenuRow beta = row(QStringLiteral("Beta Updates"), MenuAction::toggleBetaChannel);
    beta.checked = betaChecked;
    return {row(QStringLiteral("Check for Updates…"), MenuAction::checkForUpdates), beta};
}

} // namespace

std::vector<MenuRow> statusMenuRows(const StatusMenuState& state) {
    std::vector<MenuRow> rows;
    if (state.isRecording) {
        rows.push_back(disabledRow(QStringLiteral("Recording ") + state.timerString));
        rows.push_back(row(state.isPaused ? QStringLiteral("Resume") : QStringLiteral("Pause"),
                           MenuAction::togglePause));
        rows.push_back(row(QStringLiteral("Stop Recording"), MenuAction::stopRecording));
        rows.push_back(MenuRow::separator());
    }
    rows.push_back(row(QStringLiteral("Open Quorvane"), MenuAction::openMainWindow));
    rows.push_back(MenuRow::separator());
    if (state.isAuthenticating) {
        rows.push_back(disabledRow(QStringLiteral("Signing in…")));
    } else if (state.signedInEmail && state.isSigningOut) {
        rows.push_back(disabledRow(QStringLiteral("Signing Out…")));
    } else if (state.signedInEmail) {
        rows.push_back(row(QStringLiteral("Sign Out ") + *state.signedInEmail, MenuAction::signOut));
    } else {
        rows.push_back(row(QStringLiteral("Sign In to Quorvane"), MenuAction::signIn));
    }
    rows.push_back(MenuRow::separator());
    for (MenuRow& update : updateRows(state.betaChannel)) {
        rows.push_back(std::move(update));
    }
    rows.push_back(MenuRow::separator());
    rows.push_back(
        row(QStringLiteral("Quit Quorvane"), MenuAction::quitApp, QKeySequence(QStringLiteral("Ctrl+Q"))));
    return rows;
}

std::vector<MenuRow> settingsMenuRows(const SettingsMenuState& state) {
    std::vector<MenuRow> rows;
    if (state.isAuthenticating) {
        rows.push_back(disabledRow(QStringLiteral("Signing in…")));
    } else if (state.signedInEmail) {
        rows.push_back(disabledRow(*state.signedInEmail));
        rows.push_back(state.isSigningOut ? disabledRow(QStringLiteral("Signing Out…"))
                                          : row(QStringLiteral("Sign Out"), MenuAction::signOut));
    } else {
        rows.push_back(row(QStringLiteral("Sign In to Quorvane"), MenuAction::signIn));
    }
    rows.push_back(MenuRow::separator());

    MenuRow quality;
    quality.title = QStringLiteral("Quality");
    for (const QualityPreset preset : EnumCases<QualityPreset>::all) {
        MenuRow item = row(rawText(preset), MenuAction::selectQuality);
        item.argument = rawText(preset);
        item.checked = preset == state.quality;
        quality.submenu.push_back(item);
    }
    rows.push_back(quality);

    MenuRow frameRate;
    frameRate.title = QStringLiteral("Frame Rate");
    for (const FrameRate rate : EnumCases<FrameRate>::all) {
        MenuRow item = row(rawText(rate), MenuAction::selectFrameRate);
        item.argument = rawText(rate);
        item.checked = rate == state.frameRate;
        frameRate.submenu.push_back(item);
    }
    rows.push_back(frameRate);

    if (state.accessibility && *state.accessibility != PermissionAuthorizationStatus::authorized) {
        rows.push_back(MenuRow::separator());
        rows.push_back(row(QStringLiteral("Accessibility Access"), MenuAction::openAccessibilityAccess));
    }
    // Also here, not only in the tray's menu: a desktop without a tray has no other way to them.
    rows.push_back(MenuRow::separator());
    for (MenuRow& update : updateRows(state.betaChannel)) {
        rows.push_back(std::move(update));
    }
    return rows;
}

std::vector<MenuRow> mainMenuRows(const QString& applicationName) {
    // Only what means something on this desktop: there is no system About panel, and hiding other
    // applications or showing them all again is the window manager's business, not an application's.
    MenuRow application;
    application.title = applicationName;
    application.submenu = updateRows(false);
    application.submenu.insert(application.submenu.end(),
                               {
                                   MenuRow::separator(),
                                   row(QStringLiteral("Hide ") + applicationName, MenuAction::hideApplication,
                                       QKeySequence(QStringLiteral("Ctrl+H"))),
                                   MenuRow::separator(),
                                   row(QStringLiteral("Quit ") + applicationName, MenuAction::quitApp,
                                       QKeySequence(QStringLiteral("Ctrl+Q"))),
                               });

    MenuRow edit;
    edit.title = QStringLiteral("Edit");
    edit.submenu = {
        row(QStringLiteral("Undo"), MenuAction::undo, QKeySequence(QStringLiteral("Ctrl+Z"))),
        row(QStringLiteral("Redo"), MenuAction::redo, QKeySequence(QStringLiteral("Ctrl+Shift+Z"))),
        MenuRow::separator(),
        row(QStringLiteral("Cut"), MenuAction::cut, QKeySequence(QStringLiteral("Ctrl+X"))),
        row(QStringLiteral("Copy"), MenuAction::copy, QKeySequence(QStringLiteral("Ctrl+C"))),
        row(QStringLiteral("Paste"), MenuAction::paste, QKeySequence(QStringLiteral("Ctrl+V"))),
        row(QStringLiteral("Delete"), MenuAction::deleteSelection),
        row(QStringLiteral("Select All"), MenuAction::selectAll, QKeySequence(QStringLiteral("Ctrl+A"))),
    };
    return {application, edit};
}

QVariantList menuRowsToVariant(const std::vector<MenuRow>& rows) {
    QVariantList list;
    for (const MenuRow& row : rows) {
        list.append(QVariantMap{{QStringLiteral("title"), row.title},
                                {QStringLiteral("symbol"), row.symbol},
                                {QStringLiteral("description"), row.symbolDescription},
                                {QStringLiteral("enabled"), row.enabled},
                                {QStringLiteral("checked"), row.checked},
                                {QStringLiteral("separator"), row.isSeparator},
                                {QStringLiteral("action"), static_cast<int>(row.action)},
                                {QStringLiteral("argument"), row.argument},
                                {QStringLiteral("submenu"), menuRowsToVariant(row.submenu)}});
    }
    return list;
}

namespace {

constexpr int kActionRole = 0;
constexpr int kArgumentRole = 1;

bool sameShape(const QList<QAction*>& actions, const std::vector<MenuRow>& rows) {
    if (actions.size() != static_cast<qsizetype>(rows.size())) {
        return false;
    }
    for (qsizetype i = 0; i < actions.size(); ++i) {
        const MenuRow& r = rows[static_cast<std::size_t>(i)];
        QMenu* submenu = actions[i]->menu();
        if (actions[i]->isSeparator() != r.isSeparator || (submenu != nullptr) != !r.submenu.empty() ||
            (submenu && !sameShape(submenu->actions(), r.submenu))) {
            return false;
        }
    }
    return true;
}

void apply(QAction& action, const MenuRow& r, const std::function<void(MenuAction, const QString&)>& choose);

void fill(QMenu& menu, const std::vector<MenuRow>& rows,
          const std::function<void(MenuAction, const QString&)>& choose) {
    for (const MenuRow& r : rows) {
        if (r.isSeparator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = nullptr;
        if (!r.submenu.empty()) {
            QMenu* submenu = menu.addMenu(r.title);
            fill(*submenu, r.submenu, choose);
            action = submenu->menuAction();
        } else {
            action = menu.addAction(r.title);
            // The row is read when the entry is chosen, so an entry updated in place does what it shows.
            QObject::connect(action, &QAction::triggered, action, [action, choose] {
                const QVariantList data = action->data().toList();
                if (data.size() == 2) {
                    choose(static_cast<MenuAction>(data[kActionRole].toInt()),
                           data[kArgumentRole].toString());
                }
            });
        }
        apply(*action, r, choose);
    }
}

void apply(QAction& action, const MenuRow& r, const std::function<void(MenuAction, const QString&)>& choose) {
    if (r.isSeparator) {
        return;
    }
    action.setText(r.title);
    action.setEnabled(r.enabled);
    action.setCheckable(r.checked);
    action.setChecked(r.checked);
    action.setShortcut(r.shortcut);
    // The menus only show shortcuts; the main window binds the keys itself.
    action.setShortcutContext(Qt::WidgetShortcut);
    action.setData(QVariantList{static_cast<int>(r.action), r.argument});
    if (QMenu* submenu = action.menu()) {
        submenu->setTitle(r.title);
        const QList<QAction*> children = submenu->actions();
        for (qsizetype i = 0; i < children.size(); ++i) {
            apply(*children[i], r.submenu[static_cast<std::size_t>(i)], choose);
        }
    }
}

} // namespace

void renderMenu(QMenu& menu, const std::vector<MenuRow>& rows,
                const std::function<void(MenuAction, const QString&)>& choose) {
    const QList<QAction*> actions = menu.actions();
    if (!actions.isEmpty() && sameShape(actions, rows)) {
        for (qsizetype i = 0; i < actions.size(); ++i) {
            apply(*actions[i], rows[static_cast<std::size_t>(i)], choose);
        }
        return;
    }
    for (QAction* action : actions) {
        if (QMenu* submenu = action->menu()) {
            submenu->deleteLater();
        }
    }
    menu.clear();
    fill(menu, rows, choose);
}

} // namespace qv
