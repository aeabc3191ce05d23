#include "editor_ui/EditorWindow.h"

#include "controls/Theme.h"
#include "editor_ui/EditorWindowSize.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>

#include <pwd.h>
#include <unistd.h>

#include <cmath>
#include <utility>
#include <vector>

namespace qv {

namespace {

QUrl contentSource() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Quorvane/Editor/EditorContentView.qml"));
}

} // namespace

EditorWindow::EditorWindow(QQmlEngine* engine, std::unique_ptr<EditorViewModel> model)
    : QQuickView(engine, nullptr)
    , m_model(std::move(model)) {
    setTitle(QStringLiteral("Preview"));
    setObjectName(QStringLiteral("preview"));
    setMinimumSize(QSize(900, 600));
    setResizeMode(QQuickView::SizeRootObjectToView);
    setColor(Theme::colour(Theme::Colour::background, true));
    setInitialProperties({{QStringLiteral("editorWindow"), QVariant::fromValue(this)},
                          {QStringLiteral("viewModel"), QVariant::fromValue(m_model.get())}});
    setSource(contentSource());
}

QQmlComponent* EditorWindow::prepareContent(QQmlEngine* engine, QObject* parent) {
    return new QQmlComponent(engine, contentSource(), QQmlComponent::Asynchronous, parent);
}

EditorWindow::~EditorWindow() {
    // The content goes before the model it binds to.
    setSource(QUrl());
    if (QQmlEngine* qml = engine()) {
        qml->collectGarbage();
    }
}

QString EditorWindow::userDisplayName() const {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return qEnvironmentVariable("USER");
    }
    // The full name is the first comma-separated field of the GECOS entry.
    const QString fullName =
        QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(u',', 0, 0);
    return fullName.trimmed().isEmpty() ? QString::fromLocal8Bit(found->pw_name) : fullName;
}

void EditorWindow::present() {
    const Size content = editorWindowContentSize(m_model->displayVideoSize());
    const QSize size(static_cast<int>(std::ceil(content.width)), static_cast<int>(std::ceil(content.height)));
    resize(size);
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        setPosition(available.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    show();
    raise();
    requestActivate();
}

void EditorWindow::closeFromApp(const QPointer<EditorWindow>& window) {
    if (!window) {
        return;
    }
    window->m_allowsWindowClose = true;
    window->close();
}

bool EditorWindow::requestDiscard() {
    if (!m_model->isIdle() || !m_model->canDiscard()) {
        return false;
    }
    emit discardConfirmationRequested();
    return true;
}

bool EditorWindow::confirmDiscard() {
    if (!m_model->canDiscard() || !m_model->discardSession()) {
        return false;
    }
    if (m_model->hooks().onDismiss) {
        m_model->hooks().onDismiss();
    }
    return true;
}

bool EditorWindow::event(QEvent* event) {
    if (event->type() == QEvent::Close) {
        if (m_allowsWindowClose) {
            // The dismissal runs once, however often the close is delivered.
            if (auto dismiss = std::exchange(onDismiss, nullptr)) {
                dismiss();
            }
        } else {
            event->ignore();
            requestDiscard();
            return true;
        }
    }
    return QQuickView::event(event);
}

} // namespace qv
