#pragma once

#include <QQuickView>

#include <functional>

namespace qv {

/// The one window of the application: 290 x 430, without the window manager's frame (the content draws
/// its own title strip, which moves the window through the window manager), named "main". The program
/// makes the one main window and hands it to the application's delegate (AppDelegate::adoptMainWindow),
/// from which everything else that shows or moves it gets it. A close request goes to `shouldClose`;
/// when that says no, the window stays (the application delegate hides or minimises it instead).
class MainWindow : public QQuickView {
    Q_OBJECT
public:
    static constexpr int kWidth = 290;
    static constexpr int kHeight = 430;

    explicit MainWindow(QQmlEngine* engine, QWindow* parent = nullptr);

    /// Asked on every close request; true lets the window close. Unset lets every close through.
    void setShouldClose(std::function<bool(MainWindow&)> shouldClose) {
        m_shouldClose = std::move(shouldClose);
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<bool(MainWindow&)> m_shouldClose;
};

} // namespace qv
