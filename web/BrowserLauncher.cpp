#include "web/BrowserLauncher.h"

#include "web/LoopResume.h"
#include "web/WebAddress.h"

#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <optional>

namespace qv {

namespace {

// The program and arguments of one browser command for `address`, or none when the command must not run.
std::optional<QStringList> commandFor(const QString& command, const QString& address) {
    QStringList arguments = QProcess::splitCommand(command);
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    bool substituted = false;
    for (QString& argument : arguments) {
        if (argument == QLatin1String("%s")) {
            argument = address;
            substituted = true;
        } else if (argument.contains(QLatin1String("%s"))) {
            // "%s" inside a larger argument ("sh -c 'firefox %s'") would put the address into text
            // that the command may interpret (a shell would run "$(…)" of it): not started.
            return std::nullopt;
        }
    }
    if (!substituted) {
        arguments.append(address);
    }
    return arguments;
}

// Starts one command and waits until it has shown whether it opens the address.
QCoro::Task<bool> launch(QStringList arguments, std::chrono::milliseconds grace) {
    // No parent, and deleted only once it has ended: a browser that is still running when Quorvane
    // quits must not be killed with its QProcess.
    auto* process = new QProcess;
    process->setProgram(arguments.takeFirst());
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);

    QObject scope;
    LoopResume end(&scope);
    bool opened = false;
    QObject::connect(process, &QProcess::finished, &scope, [&](int exitCode, QProcess::ExitStatus status) {
        opened = status == QProcess::NormalExit && exitCode == 0;
        end.finish();
    });
    QObject::connect(process, &QProcess::errorOccurred, &scope, [&, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            process->deleteLater();
            end.finish();
        }
    });
    QTimer patience;
    patience.setSingleShot(true);
    QObject::connect(&patience, &QTimer::timeout, &scope, [&] {
        opened = true; // still running: a browser with its window open
        end.finish();
    });
    patience.start(grace);
    process->start();
    co_await end.wait();
    co_return opened;
}

} // namespace

QCoro::Task<bool> openInDefaultBrowser(QUrl url, std::chrono::milliseconds grace) {
    if (!isHttpAddress(url)) {
        co_return false;
    }
    const QString address = url.toString(QUrl::FullyEncoded);
    QStringList commands = qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    commands.append(QStringLiteral("xdg-open"));
    for (const QString& command : commands) {
        if (const std::optional<QStringList> arguments = commandFor(command, address)) {
            if (co_await launch(*arguments, grace)) {
                co_return true;
            }
        }
    }
    co_return false;
}

} // namespace qv
