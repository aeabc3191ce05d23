#pragma once

// Shared by the controls' tests: the process's application object, a wait on the event loop and a window
// showing a piece of QML (the settings portal's stand-in is in TestPortal.h).

#include "tests/controls/TestPortal.h"
#include "tests/support/DesktopTools.h"
#include "tests/support/QtTestApplication.h"
#include "tests/support/QuickItems.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

namespace qv::test {

/// A window showing `qml` (a document importing Quorvane.Controls), with an engine of its own; shown and
/// exposed when made.
class QmlWindow {
public:
    explicit QmlWindow(const char* qml) {
        m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view = std::make_unique<QQuickView>(&m_engine, nullptr);
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/test.qml")));
        if (!component.isReady()) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        m_view->setContent(QUrl(), &component, component.create());
        m_view->show();
        EXPECT_TRUE(processUntil([&] { return m_view->isExposed(); }, std::chrono::seconds(30)));
    }
    ~QmlWindow() { m_view.reset(); }

    QQuickView& view() { return *m_view; }
    QQuickItem* root() { return m_view->rootObject(); }
    QString id() const { return QString::number(m_view->winId()); }

    /// The first item of the window (popups included) named `name`.
    QQuickItem* item(const QString& name) { return findItem(m_view->contentItem(), name); }
    QQuickItem* item(const char* name) { return item(QString::fromLatin1(name)); }

    /// Brings the window to the front with the keyboard's focus (as a click on it would).
    void activate() {
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id()});
        processUntil([&] { return m_view->isActive(); }, std::chrono::seconds(10));
    }
    /// Presses and lets go of `key` (an X key name: "Tab", "space", "Return", "Right") on the desktop.
    void key(const char* key) {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
        processUntil([] { return false; }, std::chrono::milliseconds(150));
    }
    /// Clicks the middle of `target` with the desktop's pointer.
    void click(QQuickItem* target) {
        const QPoint global = m_view->mapToGlobal(
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        runTool(QStringLiteral("xdotool"),
                {QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                 QStringLiteral("click"), QStringLiteral("1")});
        processUntil([] { return false; }, std::chrono::milliseconds(250));
    }

private:
    // Made first: the engine needs the application object.
    TestApplication& m_application = application();
    QQmlEngine m_engine;
    std::unique_ptr<QQuickView> m_view;
};

} // namespace qv::test
