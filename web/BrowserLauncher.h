#pragma once

#include <QUrl>

namespace qv {

/// Opens `url` in the user's browser without waiting for it: the first command of $BROWSER that starts
/// (a colon-separated list; "%s" in a command stands for the address, else the address is appended),
/// else xdg-open. The address is passed as one argument, never through a shell. Returns false when no
/// command could be started. Only http and https addresses are opened.
bool openInDefaultBrowser(const QUrl& url);

} // namespace qv
