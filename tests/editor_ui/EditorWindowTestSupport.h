#pragma once

// Shared by the editor window's UI tests: the process's application object, a fixture that shows a
// EditorWindow on a fixture session and finds its items by object name, the application's hand-over to
// the editor, and the look of the fixture's red screen in a picture.

#include "editor_ui/EditorWindow.h"
#include "editor_ui/EditorWindowOpenerService.h"

#include "app/AppState.h"
#include "app/PreferenceStore.h"
#include "tests/web/MemorySessionStore.h"

#include "tests/editor/EditorTestSupport.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/QuickItems.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qv::test {

/// The sRGB red of second 0 of the fixture session, after its trip through H.264.
inline bool isFixtureRed(QColor c) {
    return c.red() > 200 && c.green() < 60 && c.blue() < 60;
}

/// The extent of what `matches` inside `area`, found from the area's edges inwards along its middle row
/// and column (from the outside in, so a cursor drawn over the middle does not cut the search short).
inline QRect extentOf(const QImage& image, const QRect& area, const std::function<bool(QColor)>& matches) {
    const int row = area.center().y(), column = area.center().x();
    int left = area.left(), right = area.right(), top = area.top(), bottom = area.bottom();
    while (left < right && !matches(image.pixelColor(left, row)))
        ++left;
    while (right > left && !matches(image.pixelColor(right, row)))
        --right;
    while (top < bottom && !matches(image.pixelColor(column, top)))
        ++top;
    while (bottom > top && !matches(image.pixelColor(column, bottom)))
        --bottom;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

/// An editor window test: a QML engine of its own, the fixture session and the window shown on it (all
/// gone after each test, the window before its engine).
class EditorWindowFixture : public ::testing::Test {
protected:
    /// The shared wait on the event loop, for the fixtures' own namespaces.
    static bool processUntil(const std::function<bool()>& done,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return test::processUntil(done, limit);
    }
    /// Runs the event loop for `time` (animations end, frames arrive).
    static void settle(std::chrono::milliseconds time = std::chrono::milliseconds(400)) {
        processUntil([] { return false; }, time);
    }

    void SetUp() override {
        application();
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }

    void TearDown() override {
        m_window.reset();
        // Windows the hand-over dismissed go with their engine's life.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_engine.reset();
        m_session.reset();
    }

    /// Shows the editor window over `model` and waits until it is on screen.
    EditorWindow& present(std::unique_ptr<EditorViewModel> model) {
        m_window = std::make_unique<EditorWindow>(m_engine.get(), std::move(model));
        m_window->present();
        EXPECT_TRUE(processUntil([&] { return m_window->isExposed(); }));
        return *m_window;
    }

    EditorViewModel& model() { return *m_window->viewModel(); }

    /// The first item of `root`'s visual tree (delegates and popups included) named `name`.
    static QQuickItem* findIn(QQuickItem* root, const QString& name) { return findItem(root, name, false); }
    /// The same among the visible items only.
    static QQuickItem* findVisibleIn(QQuickItem* root, const QString& name) {
        return findItem(root, name, true);
    }

    /// The application's sign-in, its session kept in memory.
    static AppAuthService memoryAuth() {
        AppAuthService::Services services;
        services.sessionStore = std::make_shared<MemorySessionStore>();
        return AppAuthService(services);
    }

    /// The application's state (its sign-in session kept in memory, its preferences in `preferencesFile`)
    /// as the program makes it.
    static std::unique_ptr<AppState> makeAppState(const QString& preferencesFile) {
        return std::make_unique<AppState>(std::make_shared<PreferenceStore>(preferencesFile), memoryAuth(),
                                          true);
    }

    /// Two recordings of the fixture session in `folder`, to hand over to the editor one after the other.
    static std::pair<std::filesystem::path, std::filesystem::path>
    twoRecordings(const TemporaryFolder& folder) {
        std::pair<std::filesystem::path, std::filesystem::path> sessions{
            folder / "quorvane-2025-03-01-101530", folder / "quorvane-2025-03-01-101700"};
        copySession("", sessions.first);
        copySession("", sessions.second);
        return sessions;
    }

    /// Keeps `image` among the screenshots as `name`.
    static void save(const QImage& image, const QString& name) { image.save(screenshotPath(name)); }

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<EditorSession> m_session;
    std::unique_ptr<EditorWindow> m_window;
};

} // namespace qv::test
