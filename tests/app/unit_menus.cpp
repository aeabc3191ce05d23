// The menus' rows for every state, read as (title, enabled, checked, action) tables.

#include "app/MenuModel.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace qv {
namespace {

// One row as the tables spell it; "-" is a separator.
struct Row {
    std::string title;
    bool enabled = true;
    bool checked = false;
    MenuAction action = MenuAction::none;
};

const Row kSeparator{"-", false, false, MenuAction::none};

std::vector<Row> simplified(const std::vector<MenuRow>& rows) {
    std::vector<Row> out;
    for (const MenuRow& row : rows) {
        if (row.isSeparator) {
            out.push_back(kSeparator);
            continue;
        }
        out.push_back(Row{row.title.toStdString(), row.enabled, row.checked, row.action});
    }
    return out;
}

bool operator==(const Row& a, const Row& b) {
    return a.title == b.title && a.enabled == b.enabled && a.checked == b.checked && a.action == b.action;
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << "{\"" << row.title << "\", " << (row.enabled ? "enabled" : "disabled") << ", "
        << (row.checked ? "checked" : "unchecked") << ", action " << static_cast<int>(row.action) << "}";
}

const QString kEmail = QStringLiteral("ada@example.com");

struct StatusCase {
    const char* name;
    StatusMenuState state;
    std::vector<Row> rows;
};

StatusMenuState status(bool recording, bool paused, bool authenticating, bool signedIn, bool beta,
                       const char* timer = "00:00") {
    StatusMenuState s;
    s.isRecording = recording;
    s.isPaused = paused;
    s.timerString = QString::fromLatin1(timer);
    s.isAuthenticating = authenticating;
    if (signedIn) {
        s.signedInEmail = kEmail;
    }
    s.betaChannel = beta;
    return s;
}

const std::vector<Row> kStatusTail = {
    {"Check for Updates…", true, false, MenuAction::checkForUpdates},
    {"Beta Updates", true, false, MenuAction::toggleBetaChannel},
    kSeparator,
    {"Quit Quorvane", true, false, MenuAction::quitApp},
};

std::vector<Row> concat(std::initializer_list<std::vector<Row>> parts) {
    std::vector<Row> out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

const Row kOpen{"Open Quorvane", true, false, MenuAction::openMainWindow};
const Row kSignIn{"Sign In to Quorvane", true, false, MenuAction::signIn};
const Row kSigningIn{"Signing in…", false, false, MenuAction::none};

TEST(StatusMenu, RowsForEveryState) {
    std::vector<Row> betaTail = kStatusTail;
    betaTail[1].checked = true;
    const std::vector<StatusCase> cases = {
        {"idle, signed out", status(false, false, false, false, false),
         concat({{kOpen, kSeparator, kSignIn, kSeparator}, kStatusTail})},
        {"idle, signing in", status(false, false, true, false, false),
         concat({{kOpen, kSeparator, kSigningIn, kSeparator}, kStatusTail})},
        {"signing in wins over a session", status(false, false, true, true, false),
         concat({{kOpen, kSeparator, kSigningIn, kSeparator}, kStatusTail})},
        {"idle, signed in", status(false, false, false, true, false),
         concat(
             {{kOpen, kSeparator, {"Sign Out ada@example.com", true, false, MenuAction::signOut}, kSeparator},
              kStatusTail})},
        {"signing out",
         [] {
             StatusMenuState s = status(false, false, false, true, false);
             s.isSigningOut = true;
             return s;
         }(),
         concat({{kOpen, kSeparator, {"Signing Out…", false, false, MenuAction::none}, kSeparator},
                 kStatusTail})},
        {"beta channel", status(false, false, false, false, true),
         concat({{kOpen, kSeparator, kSignIn, kSeparator}, betaTail})},
        {"recording", status(true, false, false, false, false, "01:07"),
         concat({{{"Recording 01:07", false, false, MenuAction::none},
                  {"Pause", true, false, MenuAction::togglePause},
                  {"Stop Recording", true, false, MenuAction::stopRecording},
                  kSeparator,
                  kOpen,
                  kSeparator,
                  kSignIn,
                  kSeparator},
                 kStatusTail})},
        {"recording, paused, signed in, beta", status(true, true, false, true, true, "12:59"),
         concat({{{"Recording 12:59", false, false, MenuAction::none},
                  {"Resume", true, false, MenuAction::togglePause},
                  {"Stop Recording", true, false, MenuAction::stopRecording},
                  kSeparator,
                  kOpen,
                  kSeparator,
                  {"Sign Out ada@example.com", true, false, MenuAction::signOut},
                  kSeparator},
                 betaTail})},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(simplified(statusMenuRows(c.state)), c.rows);
    }
}

TEST(StatusMenu, QuitCarriesCtrlQAndNothingElseHasAKey) {
    for (const MenuRow& row : statusMenuRows(status(true, false, false, true, false))) {
        EXPECT_EQ(row.shortcut.isEmpty(), row.action != MenuAction::quitApp) << row.title.toStdString();
    }
    EXPECT_EQ(statusMenuRows({}).back().shortcut, QKeySequence(QStringLiteral("Ctrl+Q")));
}

struct SettingsCase {
    const char* name;
    SettingsMenuState state;
    std::vector<Row> rows;
};

SettingsMenuState settings(bool authenticating, bool signedIn,
                           std::optional<PermissionAuthorizationStatus> accessibility) {
    SettingsMenuState s;
    s.isAuthenticating = authenticating;
    if (signedIn) {
        s.signedInEmail = kEmail;
    }
    s.accessibility = accessibility;
    return s;
}

const std::vector<Row> kQualityAndRate = {
    {"Quality", true, false, MenuAction::none},
    {"Frame Rate", true, false, MenuAction::none},
};
const std::vector<Row> kAccessibility = {
    kSeparator,
    {"Accessibility Access", true, false, MenuAction::openAccessibilityAccess},
};
// The tray menu's update rows, last: a desktop without a tray reaches them here.
const std::vector<Row> kSettingsUpdates = {
    kSeparator,
    {"Check for Updates…", true, false, MenuAction::checkForUpdates},
    {"Beta Updates", true, false, MenuAction::toggleBetaChannel},
};

TEST(SettingsMenu, RowsForEveryState) {
    using S = PermissionAuthorizationStatus;
    SettingsMenuState beta = settings(false, false, S::denied);
    beta.betaChannel = true;
    std::vector<Row> betaUpdates = kSettingsUpdates;
    betaUpdates[2].checked = true;
    const std::vector<SettingsCase> cases = {
        {"signed out, no accessibility entry", settings(false, false, std::nullopt),
         concat({{kSignIn, kSeparator}, kQualityAndRate, kSettingsUpdates})},
        {"signing in", settings(true, true, std::nullopt),
         concat({{kSigningIn, kSeparator}, kQualityAndRate, kSettingsUpdates})},
        {"signed in", settings(false, true, S::authorized),
         concat({{{"ada@example.com", false, false, MenuAction::none},
                  {"Sign Out", true, false, MenuAction::signOut},
                  kSeparator},
                 kQualityAndRate,
                 kSettingsUpdates})},
        {"signing out",
         [&] {
             SettingsMenuState s = settings(false, true, S::authorized);
             s.isSigningOut = true;
             return s;
         }(),
         concat({{{"ada@example.com", false, false, MenuAction::none},
                  {"Signing Out…", false, false, MenuAction::none},
                  kSeparator},
                 kQualityAndRate,
                 kSettingsUpdates})},
        {"accessibility denied", settings(false, false, S::denied),
         concat({{kSignIn, kSeparator}, kQualityAndRate, kAccessibility, kSettingsUpdates})},
        {"accessibility never asked", settings(false, false, S::notDetermined),
         concat({{kSignIn, kSeparator}, kQualityAndRate, kAccessibility, kSettingsUpdates})},
        {"accessibility waiting for the system", settings(false, false, S::needsSystemCompletion),
         concat({{kSignIn, kSeparator}, kQualityAndRate, kAccessibility, kSettingsUpdates})},
        {"beta channel: checked as in the tray menu", beta,
         concat({{kSignIn, kSeparator}, kQualityAndRate, kAccessibility, betaUpdates})},
    };
    for (const SettingsCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(simplified(settingsMenuRows(c.state)), c.rows);
    }
}

TEST(SettingsMenu, QualityAndFrameRateSubmenusCheckTheCurrentChoice) {
    for (const QualityPreset quality : EnumCases<QualityPreset>::all) {
        for (const FrameRate rate : EnumCases<FrameRate>::all) {
            SettingsMenuState state;
            state.quality = quality;
            state.frameRate = rate;
            const auto rows = settingsMenuRows(state);
            const MenuRow& qualityRow = rows[2];
            const MenuRow& rateRow = rows[3];
            ASSERT_EQ(qualityRow.submenu.size(), 5u);
            const char* titles[] = {"Auto", "720p", "1080p", "2K", "4K"};
            for (std::size_t i = 0; i < 5; ++i) {
                const MenuRow& item = qualityRow.submenu[i];
                EXPECT_EQ(item.title, QString::fromUtf8(titles[i]));
                EXPECT_EQ(item.argument, item.title);
                EXPECT_EQ(item.action, MenuAction::selectQuality);
                EXPECT_EQ(item.checked, EnumCases<QualityPreset>::all[i] == quality);
            }
            ASSERT_EQ(rateRow.submenu.size(), 2u);
            EXPECT_EQ(rateRow.submenu[0].title, QStringLiteral("30 fps"));
            EXPECT_EQ(rateRow.submenu[1].title, QStringLiteral("60 fps"));
            EXPECT_EQ(rateRow.submenu[0].checked, rate == FrameRate::fps30);
            EXPECT_EQ(rateRow.submenu[1].checked, rate == FrameRate::fps60);
            EXPECT_EQ(rateRow.submenu[1].argument, QStringLiteral("60 fps"));
            EXPECT_EQ(rateRow.submenu[1].action, MenuAction::selectFrameRate);
        }
    }
}

TEST(MainMenu, ApplicationAndEditMenusWithTheirKeys) {
    const auto rows = mainMenuRows(QStringLiteral("Quorvane"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].title, QStringLiteral("Quorvane"));
    EXPECT_EQ(simplified(rows[0].submenu),
              (std::vector<Row>{
                  {"Check for Updates…", true, false, MenuAction::checkForUpdates},
                  // Never checked here: only the tray menu shows the channel.
                  {"Beta Updates", true, false, MenuAction::toggleBetaChannel},
                  kSeparator,
                  {"Hide Quorvane", true, false, MenuAction::hideApplication},
                  kSeparator,
                  {"Quit Quorvane", true, false, MenuAction::quitApp},
              }));
    EXPECT_EQ(rows[0].submenu[3].shortcut, QKeySequence(QStringLiteral("Ctrl+H")));
    EXPECT_EQ(rows[0].submenu[5].shortcut, QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(rows[1].title, QStringLiteral("Edit"));
    const std::vector<std::pair<const char*, const char*>> edit = {
        {"Undo", "Ctrl+Z"}, {"Redo", "Ctrl+Shift+Z"}, {"-", ""},      {"Cut", "Ctrl+X"},
        {"Copy", "Ctrl+C"}, {"Paste", "Ctrl+V"},      {"Delete", ""}, {"Select All", "Ctrl+A"},
    };
    ASSERT_EQ(rows[1].submenu.size(), edit.size());
    for (std::size_t i = 0; i < edit.size(); ++i) {
        const MenuRow& row = rows[1].submenu[i];
        EXPECT_EQ(row.isSeparator ? QStringLiteral("-") : row.title, QString::fromUtf8(edit[i].first));
        EXPECT_EQ(row.shortcut, QKeySequence(QString::fromUtf8(edit[i].second)));
    }
    EXPECT_EQ(mainMenuRows(QStringLiteral("Other"))[0].submenu.back().title, QStringLiteral("Quit Other"));
}

// What QML reads of a row list, read back into rows: every field but the key, submenus included.
std::vector<MenuRow> readBack(const QVariantList& list) {
    std::vector<MenuRow> rows;
    for (const QVariant& entry : list) {
        const QVariantMap map = entry.toMap();
        MenuRow row;
        row.title = map.value(QStringLiteral("title")).toString();
        row.symbol = map.value(QStringLiteral("symbol")).toString();
        row.symbolDescription = map.value(QStringLiteral("description")).toString();
        row.isSeparator = map.value(QStringLiteral("separator")).toBool();
        row.enabled = map.value(QStringLiteral("enabled")).toBool();
        row.checked = map.value(QStringLiteral("checked")).toBool();
        row.action = static_cast<MenuAction>(map.value(QStringLiteral("action")).toInt());
        row.argument = map.value(QStringLiteral("argument")).toString();
        row.submenu = readBack(map.value(QStringLiteral("submenu")).toList());
        rows.push_back(row);
    }
    return rows;
}

void dropKeys(std::vector<MenuRow>& rows) {
    for (MenuRow& row : rows) {
        row.shortcut = {};
        dropKeys(row.submenu);
    }
}

// The rows QML menus are drawn from carry every row whole: disabled and checked rows, separators, symbols,
// actions with their arguments, and submenus.
TEST(MenuRows, ReachQmlWhole) {
    SettingsMenuState settings;
    settings.signedInEmail = QStringLiteral("ada@example.com");
    settings.isSigningOut = true;
    settings.quality = QualityPreset::p1080;
    settings.accessibility = PermissionAuthorizationStatus::denied;
    settings.betaChannel = true;
    StatusMenuState status;
    status.isRecording = true;
    MenuRow symbolled;
    symbolled.title = QStringLiteral("Edit Zoom");
    symbolled.symbol = QStringLiteral("slider.horizontal.3");
    symbolled.symbolDescription = QStringLiteral("Zoom settings");
    symbolled.action = MenuAction::editZoom;
    symbolled.argument = QStringLiteral("7");
    for (std::vector<MenuRow> rows :
         {settingsMenuRows(settings), statusMenuRows(status), mainMenuRows(QStringLiteral("Quorvane")),
          std::vector<MenuRow>{symbolled}}) {
        dropKeys(rows);
        EXPECT_EQ(readBack(menuRowsToVariant(rows)), rows);
    }
}

} // namespace
} // namespace qv
