#include "web/BrowserLauncher.h"

#include "web/WebAddress.h"

#include <QProcess>
#include <QStringList>

namespace qv {

namespace {

bool startCommand(const QString& command, const QString& address) {
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty()) {
        return false;
    }
    bool substituted = false;
    for (QString& argument : arguments) {
        if (argument == QLatin1String("%s")) {
            argument = address;
            substituted = true;
        } else if (argument.contains(QLatin1String("%s"))) {
            // "%s" inside a larger argument ("sh -c 'firefox %s'") would put the address into text
            // that the command may interpret (a shell would run "$(…)" of it): not started.
            return false;
        }
    }
    if (!substituted) {
        arguments.append(address);
    }
    const QString program = arguments.takeFirst();
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached();
}

} // namespace

bool openInDefaultBrowser(const QUrl& url) {
    if (!isHttpAddress(url)) {
        return false;
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString browsers = qEnvironmentVariable("BROWSER");
    for (const QString& command : browsers.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (startCommand(command, address)) {
            return true;
        }
    }
    return startCommand(QStringLiteral("xdg-open"), address);
}

} // namespace qv
