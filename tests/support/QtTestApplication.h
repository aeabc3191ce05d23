#pragma once

// The Qt application object of a test program and a wait on its event loop, one for every Qt test.
// A program names the kind it needs in its build (qv_add_tests' GUI and WIDGETS lists): QV_TEST_WIDGETS
// makes a QApplication (dialogs, widgets), QV_TEST_GUI a QGuiApplication (windows, fonts), and neither a
// QCoreApplication, which needs no display. The definitions hold for a whole program, so every file of
// it agrees on the kind.

#if defined(QV_TEST_WIDGETS)
#include <QApplication>
#elif defined(QV_TEST_GUI)
#include <QGuiApplication>
#else
#include <QCoreApplication>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

#ifndef QV_TEST_PROGRAM
#define QV_TEST_PROGRAM "qv-test"
#endif

namespace qv::test {

#if defined(QV_TEST_WIDGETS)
using TestApplication = QApplication;
#elif defined(QV_TEST_GUI)
using TestApplication = QGuiApplication;
#else
using TestApplication = QCoreApplication;
#endif

/// The program's application object, made on first use; it lives until the process ends.
inline TestApplication& application() {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = QV_TEST_PROGRAM;
        static char* argv[] = {name, nullptr};
        new TestApplication(argc, argv);
    }
    auto* made = qobject_cast<TestApplication*>(QCoreApplication::instance());
    if (!made) {
        std::fprintf(stderr, "%s: another kind of application object was made first\n", QV_TEST_PROGRAM);
        std::abort();
    }
    return *made;
}

/// Runs the event loop until `done` holds or `limit` passes; returns whether `done` held.
inline bool processUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    application();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace qv::test
