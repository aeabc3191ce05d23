#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace qv {

/// How long a started browser command has to report a failure (exit with a status other than 0, or
/// crash) before it counts as opened: a browser that opens a window keeps running, a launcher that
/// hands the address on exits with 0.
inline constexpr std::chrono::milliseconds browserLaunchGrace{std::chrono::seconds(10)};

/// Opens `url` in the user's browser: the first command of $BROWSER that opens it (a colon-separated
/// list; an argument "%s" stands for the address, else the address is appended), else xdg-open. A
/// command opens the address when it starts and then keeps running past `grace` or exits with status
/// 0; one that cannot be started, exits with another status (xdg-open without a handler) or crashes
/// does not, and the next one is tried. The address is passed as one argument, never through a shell:
/// a command with "%s" inside a larger argument is skipped, since the address would become part of
/// text the command may interpret. Yields false when no command opened it. Only http and https
/// addresses are opened. A command still running when Quorvane quits is left running.
QCoro::Task<bool> openInDefaultBrowser(QUrl url, std::chrono::milliseconds grace = browserLaunchGrace);

} // namespace qv
