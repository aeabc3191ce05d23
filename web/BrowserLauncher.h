#pragma once

#include <QUrl>

namespace qv {

/// Opens `url` in the user's browser without waiting for it: the first command of $BROWSER that starts
/// (a colon-separated list; an argument "%s" stands for the address, else the address is appended),
/// else xdg-open. The address is passed as one argument, never through a shell: a command with "%s"
/// inside a larger argument is skipped, since the address would become part of text the command may
/// interpret. Returns false when no command could be started. Only http and https addresses are opened.
bool openInDefaultBrowser(const QUrl& url);

} // namespace qv
