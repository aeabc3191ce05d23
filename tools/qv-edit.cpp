// qv-edit: the editor model headless. Opens SESSION the way the application hands a finished recording
// to the editor, applies the operations in order through the model, and saves as the model does (every
// edit goes into the session's metadata.json at once).
//
//   qv-edit SESSION OP…
//
//   split T               split the segment under the playhead placed at T (edited seconds)
//   delete I              remove segment I (its index in the kept ranges)
//   rate I R              play segment I at rate R (0.2 … 5)
//   undo | redo           step through the edit history
//   zoom-add S E [LEVEL]  add a zoom region over edited seconds S … E (then set its LEVEL)
//   zoom-move I DT        move zoom region I (its place in the start-ordered list) by DT edited seconds
//   zoom-delete I         remove zoom region I
//   set KEY VALUE         change one presentation or export setting: backgroundStyle (its title, e.g.
//                         "None", "Ink"), backgroundPadding, screenCornerRadius, backgroundShadowDepth,
//                         canvasAspectRatio, cursorVisible, cursorSize, webcamAnchor, webcamFrameType,
//                         webcamRoundness, webcamSize, webcamOverlayEnabled (true|false), exportQuality
//                         (Auto|720p|1080p|2K|4K), exportFrameRate ("30 fps"|"60 fps"|source)
//   export                render the edited clip (or take it from the render cache)
//   save                  render and copy it into Downloads ($XDG_DOWNLOAD_DIR, else the desktop's)
//   share                 render, sign in (stored session, else through the browser), upload to the web
//                         application (QUORVANE_WEB_BASE_URL, else the built-in one) and remove the session
//
// export, save and share start the way the editor's buttons do and return at once: an action listed right
// after another one is started while the first still runs (and is refused as busy, as in the editor).
// Every other operation, and the end, waits until running actions are over.
//
// Prints one JSON object on stdout: "timelineEdit" (the model's edit), "segments", "zoomRanges", and,
// when they ran, "export" (file), "saved" (copy in Downloads), "shareURL" (the web application's share
// address), "clipPage" (the page the editor opens), plus "status" (the model's last message). A refused
// or failed operation prints "qv-edit: OP: <the model's message>" on stderr and the tool exits 1 after
// the remaining operations; bad arguments exit 2.

#include "editor/DownloadsCopy.h"
#include "editor/EditorStartingValues.h"
#include "editor/EditorViewModel.h"
#include "model/JsonFileWriter.h"
#include "pulse/NullAudioOutput.h"
#include "tools/ToolSupport.h"
#include "tools/WebToolSupport.h"
#include "web/AppAuthService.h"
#include "web/ClipShare.h"
#include "web/UploadSession.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEventLoop>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qv;

int usage(const std::string& problem = {}) {
    if (!problem.empty()) {
        std::cerr << "qv-edit: " << problem << "\n";
    }
    std::cerr << "usage: qv-edit SESSION OP…  (split T | delete I | rate I R | undo | redo |\n"
                 "       zoom-add S E [LEVEL] | zoom-move I DT | zoom-delete I | set KEY VALUE |\n"
                 "       export | save | share)\n";
    return 2;
}

struct Operation {
    std::string name;
    std::vector<std::string> arguments;
    std::string text() const {
        std::string all = name;
        for (const auto& argument : arguments) {
            all += " " + argument;
        }
        return all;
    }
};

int arity(const std::string& name) {
    if (name == "undo" || name == "redo" || name == "export" || name == "save" || name == "share") {
        return 0;
    }
    if (name == "split" || name == "delete" || name == "zoom-delete") {
        return 1;
    }
    if (name == "rate" || name == "zoom-move" || name == "set") {
        return 2;
    }
    if (name == "zoom-add") {
        return 2; // and an optional third number, the level
    }
    return -1;
}

// Bad arguments are found before anything runs (exit 2): every number an operation takes must be a finite
// number, an index a whole one, and a rate inside the editor's range.
std::optional<std::string> argumentProblem(const Operation& op) {
    const auto number = [&](std::size_t i) { return tools::parseFiniteNumber(op.arguments.at(i)); };
    const auto whole = [&](std::size_t i) {
        const auto n = number(i);
        return n && *n == static_cast<double>(static_cast<long long>(*n));
    };
    if (op.name == "split" && !number(0)) {
        return "split: T must be a number";
    }
    if ((op.name == "delete" || op.name == "zoom-delete") && !whole(0)) {
        return op.name + ": I must be a whole number";
    }
    if (op.name == "rate") {
        const auto r = number(1);
        if (!whole(0) || !r) {
            return std::string("rate: I must be a whole number and R a number");
        }
        // The editor's range of rates (a rate outside it would be clamped, not refused).
        if (!(*r >= 0.2 && *r <= 5)) {
            return std::string("rate: R must be between 0.2 and 5");
        }
    }
    if (op.name == "zoom-move" && (!whole(0) || !number(1))) {
        return std::string("zoom-move: I must be a whole number and DT a number");
    }
    if (op.name == "zoom-add" && (!number(0) || !number(1))) {
        return std::string("zoom-add: S and E must be numbers");
    }
    return std::nullopt;
}

bool isAction(const std::string& name) {
    return name == "export" || name == "save" || name == "share";
}

void waitUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
}

class Driver {
public:
    Driver(EditorViewModel& model, Json& report)
        : m_model(model)
        , m_report(report) {}

    bool anyRunning() const { return m_running > 0 || m_model.isBusy(); }

    // Applies one operation; false when the model refused it or its arguments were bad.
    bool apply(const Operation& op) {
        const auto number = [&](std::size_t i) { return tools::parseFiniteNumber(op.arguments.at(i)); };
        const auto index = [&](std::size_t i) -> std::optional<int> {
            const auto n = number(i);
            if (!n || *n != static_cast<int>(*n)) {
                return std::nullopt;
            }
            return static_cast<int>(*n);
        };
        if (op.name == "split") {
            const auto t = number(0);
            if (!t) {
                return fail(op, "T must be a number");
            }
            m_model.playback()->seek(*t);
            return m_model.timeline()->splitAtPlayhead() || failWithModel(op);
        }
        if (op.name == "delete") {
            const auto i = index(0);
            return (i && m_model.timeline()->deleteSelectedSegment(*i)) ||
                   (i ? failWithModel(op) : fail(op, "I must be a whole number"));
        }
        if (op.name == "rate") {
            const auto i = index(0);
            const auto r = number(1);
            if (!i || !r) {
                return fail(op, "I must be a whole number and R a number");
            }
            return m_model.timeline()->setSegmentPlaybackRate(*i, *r) ||
                   fail(op, "the segment does not exist or already has that rate");
        }
        if (op.name == "undo") {
            return m_model.timeline()->undo() || fail(op, "there is nothing to undo");
        }
        if (op.name == "redo") {
            return m_model.timeline()->redo() || fail(op, "there is nothing to redo");
        }
        if (op.name == "zoom-add") {
            return zoomAdd(op);
        }
        if (op.name == "zoom-move") {
            const auto id = zoomID(op, 0);
            const auto dt = number(1);
            if (!id || !dt) {
                return id ? fail(op, "DT must be a number") : false;
            }
            return m_model.timeline()->moveZoomRegion(*id, true, *dt).changed ||
                   fail(op, "the region cannot move there");
        }
        if (op.name == "zoom-delete") {
            const auto id = zoomID(op, 0);
            return id && (m_model.timeline()->deleteZoomRegion(*id) || fail(op, "no such zoom region"));
        }
        if (op.name == "set") {
            return set(op);
        }
        if (op.name == "export") {
            return exportClip(op);
        }
        if (op.name == "save") {
            if (!m_model.startSaveToDownloads()) {
                return fail(op, "the editor is busy with another share or save");
            }
            track(op);
            return true;
        }
        if (op.name == "share") {
            if (!m_model.share()) {
                return fail(op, "the editor is busy with another share or save");
            }
            track(op);
            return true;
        }
        return fail(op, "unknown operation");
    }

    bool m_failed = false;

private:
    bool fail(const Operation& op, const std::string& message) {
        std::cerr << "qv-edit: " << op.text() << ": " << message << "\n";
        m_failed = true;
        return false;
    }
    bool failWithModel(const Operation& op) {
        return fail(op, m_model.errorMessage() ? m_model.errorMessage()->toStdString() : "refused");
    }

    std::optional<Uuid> zoomID(const Operation& op, std::size_t i) {
        const auto n = tools::parseFiniteNumber(op.arguments.at(i));
        const auto& ranges = m_model.timelineEdit().zoomRanges;
        if (!n || *n < 0 || *n != static_cast<int>(*n) || static_cast<std::size_t>(*n) >= ranges.size()) {
            fail(op, "no zoom region " + op.arguments.at(i) + " (there are " + std::to_string(ranges.size()) +
                         ")");
            return std::nullopt;
        }
        return ranges[static_cast<std::size_t>(*n)].id;
    }

    bool zoomAdd(const Operation& op) {
        const auto s = tools::parseFiniteNumber(op.arguments.at(0));
        const auto e = tools::parseFiniteNumber(op.arguments.at(1));
        std::optional<double> level;
        if (op.arguments.size() > 2) {
            level = tools::parseFiniteNumber(op.arguments.at(2));
            if (!level) {
                return fail(op, "LEVEL must be a number");
            }
        }
        if (!s || !e || !(*e > *s)) {
            return fail(op, "S and E must be numbers with S < E");
        }
        // As the zoom track does it: add a region at the middle, then drag its edges to S and E.
        const double middle = (*s + *e) / 2;
        const auto source = m_model.timelineEdit().sourceTime(middle).value_or(middle);
        if (m_model.timeline()->zoomRegion(source)) {
            return fail(op, "a zoom region already covers that time");
        }
        if (!m_model.timeline()->addZoom(middle)) {
            // A session whose video cannot be read has no timeline to put a region on.
            if (!(m_model.playback()->durationSeconds() > 0)) {
                return fail(op, "the session has no readable video");
            }
            return fail(op, "there is no room for a zoom region there");
        }
        const auto id = m_model.timeline()->selectedZoomRegionID();
        m_model.timeline()->resizeZoomRegion(*id, *s, *e, false);
        if (level) {
            m_model.timeline()->setZoomLevel(*level, *id);
        }
        return true;
    }

    bool set(const Operation& op) {
        const std::string& key = op.arguments.at(0);
        const std::string& value = op.arguments.at(1);
        const auto number = tools::parseFiniteNumber(value);
        const auto flag = [&]() -> std::optional<bool> {
            if (value == "true") {
                return true;
            }
            if (value == "false") {
                return false;
            }
            return std::nullopt;
        }();
        if (key == "exportQuality") {
            const auto quality = fromRawValue<QualityPreset>(value);
            if (!quality) {
                return fail(op, "exportQuality takes Auto, 720p, 1080p, 2K or 4K");
            }
            m_model.presentation()->setExportQuality(*quality);
            return true;
        }
        if (key == "exportFrameRate") {
            if (value == "source") {
                m_model.presentation()->setExportFrameRate(std::nullopt);
                return true;
            }
            const auto rate = fromRawValue<FrameRate>(value);
            if (!rate) {
                return fail(op, "exportFrameRate takes \"30 fps\", \"60 fps\" or source");
            }
            m_model.presentation()->setExportFrameRate(*rate);
            return true;
        }
        PreviewConfiguration c = m_model.presentation()->configuration();
        bool ok = true;
        if (key == "backgroundStyle") {
            const auto style = fromRawValue<BackgroundStyle>(value);
            ok = style.has_value();
            if (ok) {
                c.backgroundStyle = *style;
            }
        } else if (key == "canvasAspectRatio") {
            const auto ratio = fromRawValue<CanvasAspectRatio>(value);
            ok = ratio.has_value();
            if (ok) {
                c.canvasAspectRatio = *ratio;
            }
        } else if (key == "webcamAnchor") {
            const auto anchor = fromRawValue<WebcamOverlayAnchor>(value);
            ok = anchor.has_value();
            if (ok) {
                c.webcamAnchor = *anchor;
            }
        } else if (key == "webcamFrameType") {
            const auto type = fromRawValue<WebcamOverlayFrameType>(value);
            ok = type.has_value();
            if (ok) {
                c.webcamFrameType = *type;
            }
        } else if (key == "webcamOverlayEnabled" || key == "cursorVisible") {
            ok = flag.has_value();
            if (ok) {
                (key == "cursorVisible" ? c.cursorConfiguration.isVisible : c.webcamOverlayEnabled) = *flag;
            }
        } else {
            double* field = key == "backgroundPadding"       ? &c.backgroundPadding
                            : key == "screenCornerRadius"    ? &c.screenCornerRadius
                            : key == "backgroundShadowDepth" ? &c.backgroundShadowDepth
                            : key == "webcamRoundness"       ? &c.webcamRoundness
                            : key == "webcamSize"            ? &c.webcamSize
                            : key == "cursorSize"            ? &c.cursorConfiguration.size
                                                             : nullptr;
            if (field == nullptr) {
                return fail(op, "unknown setting " + key);
            }
            ok = number.has_value();
            if (ok) {
                *field = *number;
            }
        }
        if (!ok) {
            return fail(op, "bad value for " + key);
        }
        m_model.presentation()->setConfiguration(c.normalized()); // an unchanged value is no error
        return true;
    }

    bool exportClip(const Operation& op) {
        if (m_model.isBusy()) {
            return fail(op, "the editor is busy with another share or save");
        }
        ++m_running;
        [](Driver* driver, Operation operation) -> QCoro::Task<void> {
            try {
                const auto video = co_await driver->m_model.prepareShareVideo();
                driver->m_report["export"] = video.url.string();
            } catch (const std::exception& error) {
                driver->fail(operation, error.what());
            }
            // The rendering step leaves its progress text for the share or save that follows it in the
            // editor; an export alone ends here, so the model has nothing left to say about it (the file,
            // or the failure on stderr, is the outcome).
            driver->m_model.setStatusMessage(std::nullopt);
            --driver->m_running;
        }(this, op);
        return true;
    }

    // Counts a started share or save as running until the model says it ended, and reports its failure.
    void track(const Operation& op) {
        ++m_running;
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(&m_model, &EditorViewModel::actionFinished, [this, op, connection] {
            QObject::disconnect(*connection);
            if (m_model.errorMessage()) {
                fail(op, m_model.errorMessage()->toStdString());
            }
            --m_running;
        });
    }

    EditorViewModel& m_model;
    Json& m_report;
    int m_running = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3 || std::string(argv[1]).rfind("--", 0) == 0) {
        return usage();
    }
    const std::filesystem::path session = std::filesystem::absolute(argv[1]);
    std::vector<Operation> operations;
    for (int i = 2; i < argc;) {
        Operation op{argv[i], {}};
        int n = arity(op.name);
        if (n < 0) {
            return usage("unknown operation " + op.name);
        }
        if (op.name == "zoom-add" && i + 3 < argc && tools::parseFiniteNumber(argv[i + 3])) {
            n = 3;
        }
        if (i + n >= argc) {
            return usage(op.name + " needs " + std::to_string(n) + " argument(s)");
        }
        for (int k = 1; k <= n; ++k) {
            op.arguments.emplace_back(argv[i + k]);
        }
        if (const auto problem = argumentProblem(op)) {
            return usage(*problem);
        }
        operations.push_back(std::move(op));
        i += n + 1;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(session, ec)) {
        std::cerr << "qv-edit: " << session.string() << " is not a session folder\n";
        return 1;
    }

    Json report = Json::object();
    const AppAuthService auth = tools::makeToolAuthService();
    EditorHandOverSettings settings;
    settings.shareBaseURL = auth.webBaseURL();
    settings.openedAt = QDateTime::currentDateTime();
    const auto uploads = std::make_shared<UploadSession>();
    EditorHooks hooks;
    hooks.ensureSignedInForShare = [auth]() -> QCoro::Task<AppAuthSession> {
        QCoro::Task<std::optional<AppAuthSession>> load = auth.loadStoredSession();
        if (const auto stored = co_await load) {
            co_return *stored;
        }
        std::cerr << "qv-edit: opening the browser to sign in…\n";
        QCoro::Task<AppAuthSession> signIn = auth.signIn();
        co_return co_await signIn;
    };
    hooks.uploadShareVideo = [uploads, &report](std::filesystem::path file, ThumbnailResult thumbnail,
                                                std::filesystem::path folder, QString title, QString token,
                                                QUrl webApp) -> QCoro::Task<ClipShareResult> {
        QCoro::Task<ClipShareResult> upload =
            shareClip(QString::fromStdString(file.string()), std::move(thumbnail),
                      QString::fromStdString(folder.string()), title, token, webApp, uploads);
        const ClipShareResult result = co_await upload;
        report["shareURL"] = result.shareURL.toString().toStdString();
        co_return result;
    };
    hooks.openSharedURL = [&report](const QUrl& page) { report["clipPage"] = page.toString().toStdString(); };
    std::string lastSaved;
    hooks.saveLocalBuildClip = [&lastSaved](const std::filesystem::path& file) {
        const auto copy = saveRecordingCopyToDownloads(file, std::nullopt, QDateTime::currentDateTime());
        lastSaved = copy.string();
        return copy;
    };

    // Nothing is shown or heard here: the composed picture only, on a silent clock.
    EditorViewModel model(makeEditorStartingValues(session, settings), hooks, nullptr,
                          std::make_unique<EditorPlayback>(
                              EditorPlayback::Options{false, std::make_unique<NullAudioOutput>()}));
    Driver driver(model, report);
    for (std::size_t i = 0; i < operations.size(); ++i) {
        const bool followsAction = i > 0 && isAction(operations[i].name) && isAction(operations[i - 1].name);
        if (!followsAction) {
            waitUntil([&] { return !driver.anyRunning(); });
        }
        driver.apply(operations[i]);
    }
    waitUntil([&] { return !driver.anyRunning(); });

    const ClipTimelineEdit& edit = model.timelineEdit();
    report["timelineEdit"] = edit.toJson();
    Json segments = Json::array();
    for (const ClipTimelineSegment& s : edit.segments()) {
        segments.push_back({{"index", s.index},
                            {"sourceStartSeconds", s.sourceStartSeconds},
                            {"sourceDurationSeconds", s.sourceDurationSeconds},
                            {"editedStartSeconds", s.editedStartSeconds},
                            {"editedDurationSeconds", s.editedDurationSeconds},
                            {"playbackRate", s.playbackRate}});
    }
    report["segments"] = segments;
    report["zoomRanges"] = edit.toJson()["zoomRanges"];
    if (!lastSaved.empty()) {
        report["saved"] = lastSaved;
    }
    if (model.statusMessage()) {
        report["status"] = model.statusMessage()->toStdString();
    }
    try {
        std::cout << json::dump(report, json::Style::pretty) << std::endl;
    } catch (const std::exception& error) {
        std::cerr << "qv-edit: " << error.what() << "\n";
        return 1;
    }
    return driver.m_failed ? 1 : 0;
}
