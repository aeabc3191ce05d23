#pragma once

// The harness's gnome-keyring locked and its unlock prompt answered, as a user would: the prompt is a
// window on the test display, dismissed with Escape or answered with the harness's password.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace qv::test {

inline bool run(const QString& program, const QStringList& arguments) {
    return QProcess::execute(program, arguments) == 0;
}

inline bool lockTheKeyring() {
    return run("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.secrets",
                             "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
                             "array:objpath:/org/freedesktop/secrets/collection/login"});
}

// Answers the keyring's unlock prompt once it shows: dismissed (Escape), or with the harness's password.
inline void answerThePrompt(bool unlock) {
    const QString answer = unlock
                               ? QStringLiteral("xdotool type --delay 20 quorvane-test; xdotool key Return")
                               : QStringLiteral("xdotool key Escape");
    QProcess::startDetached("timeout",
                            {"20", "sh", "-c",
                             "w=$(xdotool search --sync --name 'Unlock Login Keyring' | head -1) && "
                             "sleep 0.5 && xdotool windowfocus --sync \"$w\" && " +
                                 answer});
}

} // namespace qv::test
