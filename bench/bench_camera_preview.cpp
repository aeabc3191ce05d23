// bench_camera_preview: what the recorder window's live camera preview costs. The synthetic 1280x720
// camera runs at 30 fps; the process's CPU time is measured first with the camera alone, then with the
// preview item (290 x 430, as in the recorder window) drawing every frame, on whatever renderer Qt Quick
// picks here (Mesa llvmpipe under Xvfb: a software rasteriser). The difference is the preview's cost,
// printed as a share of one core; the goal is at most 15 %.
//
//   scripts/with-desktop build/dev/bench/bench_camera_preview [--seconds S]

#include "recorder_ui/RecorderCameraPreviewView.h"
#include "v4l2/CameraSession.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/resource.h>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs the event loop for `seconds` and returns the share of one core the process used meanwhile.
double coreShareOver(double seconds) {
    const double cpu0 = cpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    return (cpuSeconds() - cpu0) / wall;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: bench_camera_preview [--seconds S]\n");
            return 2;
        }
    }
    QGuiApplication app(argc, argv);
    auto camera = qv::CameraSession::open("synthetic:testsrc2=size=1280x720:rate=30");
    camera->startRunning();

    // Settle, then the camera alone.
    coreShareOver(1);
    const uint64_t framesBefore = camera->frameCount();
    const double cameraAlone = coreShareOver(seconds);
    const double cameraFps = double(camera->frameCount() - framesBefore) / seconds;

    QQuickWindow window;
    window.resize(290, 430);
    auto* preview = new qv::RecorderCameraPreviewView(window.contentItem());
    preview->setSize(QSizeF(290, 430));
    preview->setSession(camera);
    window.show();
    std::string renderer = "unknown";
    QObject::connect(
        &window, &QQuickWindow::beforeRendering, &window,
        [&] {
            if (renderer == "unknown" && QOpenGLContext::currentContext()) {
                renderer = reinterpret_cast<const char*>(
                    QOpenGLContext::currentContext()->functions()->glGetString(GL_RENDERER));
            }
        },
        Qt::DirectConnection);
    coreShareOver(1);
    const int drawnBefore = preview->framesDrawn();
    const double withPreview = coreShareOver(seconds);
    const double drawnFps = double(preview->framesDrawn() - drawnBefore) / seconds;

    const auto api = window.rendererInterface()->graphicsApi();
    std::printf("renderer: %s (Qt Quick graphics API %d)\n", renderer.c_str(), int(api));
    std::printf("camera alone: %.1f %% of a core at %.1f fps\n", cameraAlone * 100, cameraFps);
    std::printf("camera + preview: %.1f %% of a core, %.1f frames drawn per second\n", withPreview * 100,
                drawnFps);
    const double cost = (withPreview - cameraAlone) * 100;
    std::printf("preview cost: %.1f %% of a core (goal <= 15 %%): %s\n", cost,
                cost <= 15 ? "met" : "NOT met");
    camera->stopRunning();
    return 0;
}
