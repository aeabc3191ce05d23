#pragma once

#include "model/AppPermission.h"
#include "model/FrameRate.h"
#include "model/QualityPreset.h"

#include <QKeySequence>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace qv {

/// What a menu row does when chosen. Rows without an action (headings, disabled status lines) carry none.
enum class MenuAction {
    none,
    togglePause,
    stopRecording,
    openMainWindow,
    signIn,
    signOut,
    checkForUpdates,
    toggleBetaChannel,
    hideApplication,
    quitApp,
    selectQuality,   // argument: the quality's raw value
    selectFrameRate, // argument: the frame rate's raw value
    openAccessibilityAccess,
    undo,
    redo,
    cut,
    copy,
    paste,
    deleteSelection,
    selectAll,
    // The editor's timeline menus.
    splitSegment,   // argument: the segment's index; selects it and splits at the playhead
    deleteSegment,  // argument: the segment's index
    editZoom,       // argument: the zoom region's id
    deleteZoom,     // argument: the zoom region's id
    removeAllZooms, // no argument
    addZoom,        // argument: the edited time in seconds (exact decimal text)
};

/// One row of a menu, independent of any toolkit: the menus are built from these for every state and
/// only then turned into real menus, so what a menu shows can be checked without one.
struct MenuRow {
    QString title;             // empty for a separator
    QString symbol;            // the symbol drawn beside the title; empty for none
    QString symbolDescription; // what the symbol says to assistive technology
    bool isSeparator = false;
    bool enabled = true;
    bool checked = false; // shows a check mark
    MenuAction action = MenuAction::none;
    QString argument;      // what the action is about (a quality, a frame rate …); empty otherwise
    QKeySequence shortcut; // empty for none
    std::vector<MenuRow> submenu;

    static MenuRow separator() {
        MenuRow row;
        row.isSeparator = true;
        return row;
    }

    friend bool operator==(const MenuRow&, const MenuRow&) = default;
};

/// The state the tray menu is drawn from.
struct StatusMenuState {
    bool isRecording = false;
    bool isPaused = false;
    QString timerString = QStringLiteral("00:00");
    bool isAuthenticating = false;
    bool isSigningOut = false;
    std::optional<QString> signedInEmail; // the session user's address; none while signed out
    bool betaChannel = false;
};

/// The state the title strip's settings menu is drawn from.
struct SettingsMenuState {
    bool isAuthenticating = false;
    bool isSigningOut = false;
    std::optional<QString> signedInEmail;
    QualityPreset quality = QualityPreset::p2k;
    FrameRate frameRate = FrameRate::fps60;
    /// The status of the first Accessibility entry among the permission summaries; none without one.
    std::optional<PermissionAuthorizationStatus> accessibility;
    bool betaChannel = false;
};

/// The tray menu: recording controls while recording, the way back to the main window, the account,
/// updates and quit.
std::vector<MenuRow> statusMenuRows(const StatusMenuState& state);

/// The settings menu: account, quality, frame rate, while it is missing the input-recording access, then
/// the update rows of the tray menu.
std::vector<MenuRow> settingsMenuRows(const SettingsMenuState& state);

/// The application's main menu: one row per top-level menu ("Quorvane", "Edit"), each with its submenu.
/// `applicationName` names the application in "About …", "Hide …" and "Quit …".
std::vector<MenuRow> mainMenuRows(const QString& applicationName);

/// `rows` as QML reads them, one map a row: "title", "symbol", "description", "enabled", "checked",
/// "separator", "action" (the MenuAction as a number), "argument" and "submenu" (the same, for the rows of
/// its submenu; empty for none). QML hands a chosen row's action and argument back as they came.
QVariantList menuRowsToVariant(const std::vector<MenuRow>& rows);

/// Makes `menu` show `rows`. When the menu already shows rows of the same shape (same count, separators
/// and submenus in the same places) its entries are updated in place, so a menu that is open while the
/// state changes stays open and keeps its place; otherwise it is rebuilt. Each entry keeps its row's
/// action and argument; choosing it calls `choose` with them (as they are when chosen).
void renderMenu(QMenu& menu, const std::vector<MenuRow>& rows,
                const std::function<void(MenuAction, const QString&)>& choose);

} // namespace qv
