#pragma once

#include "editor/EditorViewModel.h"
#include "model/Geometry.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickView>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace qv {

// The editor window: hosts the editor's content (EditorContentView.qml) over one editor model, which it
// owns, and guards its close button. A close request from the window manager or the user never closes
// the window directly: while the editor is idle it asks (asynchronously, in the content) whether the
// recording is to be discarded; while it renders, uploads or waits for sign-in it does nothing. The window
// goes away only through the editor's own dismissal (closeFromApp), after a confirmed discard or a share,
// or when the application closes it for the next recording.
//
// The content reads `viewModel` and calls the model's operations, and the window's for the close guard;
// the window keeps the window manager's decorations. GUI thread only.
class EditorWindow : public QQuickView {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Editor windows are opened by the hand-over.")
    Q_PROPERTY(qv::EditorViewModel* viewModel READ viewModel CONSTANT FINAL)
    Q_PROPERTY(QString userDisplayName READ userDisplayName CONSTANT FINAL)

public:
    // Hosts `model` (taken over) in a window of `engine`. Nothing is shown until `present`.
    EditorWindow(QQmlEngine* engine, std::unique_ptr<EditorViewModel> model);
    ~EditorWindow() override;

    EditorViewModel* viewModel() const { return m_model.get(); }
    // The user's full name as the system knows it, else the account name.
    QString userDisplayName() const;

    // Called once, when the window is about to close (the application's dismissal handler).
    std::function<void()> onDismiss;
    bool allowsWindowClose() const { return m_allowsWindowClose; }

    // Sizes the window for the model's recording, centres it on the screen and shows it in front.
    void present();
    // Closes `window` from the application's side (if it still exists), without asking.
    static void closeFromApp(const QPointer<EditorWindow>& window);
    // Starts compiling the editor's content in `engine` in the background, with the Qt Quick libraries it
    // imports, so that the first window opens without that wait (a quarter of a second on a busy machine).
    // The component (a child of `parent`) keeps the compiled content in the engine while it lives.
    static QQmlComponent* prepareContent(QQmlEngine* engine, QObject* parent);

    // --- what the content calls ---

    // A request to discard the recording (the close button or the top bar's discard control): while the
    // editor is idle asks for confirmation (discardConfirmationRequested), otherwise nothing happens.
    // Returns whether the question is asked.
    Q_INVOKABLE bool requestDiscard();
    // The confirmation's "Discard Recording": removes the session folder and dismisses the editor. When
    // the folder cannot be removed the editor stays, with the failure in its error line.
    Q_INVOKABLE bool confirmDiscard();

signals:
    void discardConfirmationRequested();

protected:
    bool event(QEvent* event) override;

private:
    std::unique_ptr<EditorViewModel> m_model;
    bool m_allowsWindowClose = false;
};

} // namespace qv
