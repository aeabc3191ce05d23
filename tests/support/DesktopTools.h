#pragma once

// Running the desktop's own tools from UI tests: xdotool, xprop, xwininfo and ImageMagick's import, each
// as a process with a time limit.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace qv::test {

struct ToolResult {
    int exitCode = -1;
    QString out;
};

inline ToolResult runTool(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                          int timeoutMs = 15000) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput())};
}

/// Ends `process` (terminated, killed when it does not go within 5 s) and drops it; nothing when none runs.
inline void stopProcess(std::unique_ptr<QProcess>& process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
    process.reset();
}

/// Polls `condition` every 50 ms until it holds or `limit` passes.
inline bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

/// The id of the visible window of process `pid` titled exactly `title`, once it exists. (xdotool
/// matches any one of its conditions unless told --all.)
inline std::optional<QString> findWindow(const QString& title, qint64 pid, std::chrono::milliseconds limit) {
    std::optional<QString> found;
    waitFor(
        [&] {
            const ToolResult r =
                runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                         QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                         QLatin1Char('^') + title + QLatin1Char('$')});
            const QStringList ids = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (r.exitCode == 0 && ids.size() == 1) {
                found = ids.front().trimmed();
            }
            return found.has_value();
        },
        limit);
    return found;
}

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
};

inline WindowGeometry windowGeometry(const QString& id) {
    const QString out = runTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}).out;
    auto number = [&](const char* label) {
        const QRegularExpression re(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return re.match(out).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"),
            number("Height"), out.contains(QStringLiteral("IsViewable"))};
}

/// The window manager's state of a client window: "Normal", "Iconic" or "Withdrawn" (empty when unknown).
inline QString wmState(const QString& id) {
    const QString out =
        runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("WM_STATE")}).out;
    return QRegularExpression(QStringLiteral("window state: (\\w+)")).match(out).captured(1);
}

inline QString netWmState(const QString& id) {
    return runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")}).out;
}

/// Saves what the window shows on screen into `path` and returns it.
inline QImage screenshot(const QString& id, const QString& path) {
    runTool(QStringLiteral("import"), {QStringLiteral("-window"), id, path});
    return QImage(path);
}

/// The screenshots folder of the build: build/<preset>/screenshots.
inline QString screenshotPath(const QString& name) {
    const QString folder = QStringLiteral(QV_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

/// Screenshots the window into `path` until `ready` holds for the picture (a window draws its first frame a
/// little after it is mapped) or `limit` passes; returns the last picture.
inline QImage screenshotWhen(const QString& id, const QString& path,
                             const std::function<bool(const QImage&)>& ready,
                             std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QImage image;
    waitFor(
        [&] {
            // Raised first: what covers the window would be in the picture.
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), id});
            image = screenshot(id, path);
            return !image.isNull() && ready(image);
        },
        limit);
    return image;
}

/// Like screenshotWhen, and then on until the picture has stopped changing (two pictures `interval` apart
/// are the same), so a screen that fades or slides in is saved at rest; returns the last picture, which
/// is null when `ready` never held or the window never settled within `limit`.
inline QImage screenshotSettled(const QString& id, const QString& path,
                                const std::function<bool(const QImage&)>& ready,
                                std::chrono::milliseconds limit = std::chrono::seconds(30),
                                std::chrono::milliseconds interval = std::chrono::milliseconds(150)) {
    QImage previous;
    QImage image;
    const bool settled = waitFor(
        [&] {
            runTool(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), id});
            image = screenshot(id, path);
            if (image.isNull() || !ready(image)) {
                previous = QImage();
                return false;
            }
            if (!previous.isNull() && image == previous) {
                return true;
            }
            previous = image;
            QThread::msleep(static_cast<unsigned long>(interval.count()));
            return false;
        },
        limit);
    return settled ? image : QImage();
}

/// Whether `actual` is within `tolerance` of `expected` in each channel.
inline bool near(QColor actual, QColor expected, int tolerance = 2) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

} // namespace qv::test
