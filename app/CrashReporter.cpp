#include "app/CrashReporter.h"

#define BACKWARD_HAS_DW 1
#include <backward.hpp>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#ifndef QV_CRASH_REPORT_ENDPOINT
#define QV_CRASH_REPORT_ENDPOINT ""
#endif
#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

namespace qv {

namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Prepared before any crash, so the handler only formats numbers into a fixed buffer.
char g_folder[4096];
// The handler runs on its own stack, so a stack overflow can still be reported.
std::array<char, 256 * 1024> g_alternateStack;

void writeReport(int signal, siginfo_t* info, void* context) {
    char path[sizeof(g_folder) + 64];
    std::snprintf(path, sizeof(path), "%s/crash-%lld-%d.txt", g_folder,
                  static_cast<long long>(std::time(nullptr)), static_cast<int>(getpid()));
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    FILE* file = fdopen(fd, "w");
    if (!file) {
        close(fd);
        return;
    }
    std::fprintf(file,
                 "Quorvane crash report\nversion: %s\nenvironment: release\nsignal: %d (%s)\ntime: %lld\n\n",
                 QV_VERSION, signal, strsignal(signal), static_cast<long long>(std::time(nullptr)));

    auto* ucontext = static_cast<ucontext_t*>(context);
    backward::StackTrace trace;
    void* errorAddress = nullptr;
#ifdef REG_RIP
    errorAddress = reinterpret_cast<void*>(ucontext->uc_mcontext.gregs[REG_RIP]);
#endif
    if (errorAddress) {
        trace.load_from(errorAddress, 64, ucontext, info ? info->si_addr : nullptr);
    } else {
        trace.load_here(64, ucontext, info ? info->si_addr : nullptr);
    }
    backward::Printer printer;
    printer.address = true;
    printer.object = true;
    printer.snippet = false; // source files are not ours to read into a report
    printer.color_mode = backward::ColorMode::never;
    printer.print(trace, file);
    std::fclose(file);
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    writeReport(signal, info, context);
    // Die of the same signal with its default action, so the exit status and a core dump stay as they
    // would be without the report.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    raise(signal);
}

bool isAllowedEndpoint(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    return url.scheme() == QLatin1String("http") &&
           (url.host() == QLatin1String("localhost") || QHostAddress(url.host()).isLoopback());
}

} // namespace

QString CrashReporter::reportFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Quorvane/crashes");
}

bool CrashReporter::install(const QString& folder) {
    const QByteArray encoded = QFile::encodeName(folder);
    if (encoded.size() >= static_cast<qsizetype>(sizeof(g_folder)) || !QDir().mkpath(folder)) {
        return false;
    }
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    std::memcpy(g_folder, encoded.constData(), static_cast<std::size_t>(encoded.size()) + 1);

    stack_t stack{};
    stack.ss_sp = g_alternateStack.data();
    stack.ss_size = g_alternateStack.size();
    sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) {
        sigaction(signal, &action, nullptr);
    }
    return true;
}

std::optional<QUrl> CrashReporter::configuredEndpoint() {
    const QString text = QString::fromUtf8(QV_CRASH_REPORT_ENDPOINT).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return QUrl(text);
}

void CrashReporter::sendPendingReports(const QUrl& endpoint, QNetworkAccessManager& network,
                                       const QString& folder) {
    if (!isAllowedEndpoint(endpoint)) {
        return;
    }
    const QDir dir(folder);
    const QStringList reports = dir.entryList({QStringLiteral("crash-*.txt")}, QDir::Files, QDir::Name);
    for (const QString& name : reports) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024) {
            continue;
        }
        QNetworkRequest request(endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain; charset=utf-8"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setTransferTimeout(30000);
        QNetworkReply* reply = network.post(request, file.readAll());
        const QString path = file.fileName();
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, path] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
                QFile::remove(path);
            }
            reply->deleteLater();
        });
    }
}

} // namespace qv
