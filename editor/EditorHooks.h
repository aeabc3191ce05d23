#pragma once

#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"
#include "model/CursorEditConfiguration.h"
#include "model/CustomBackgroundItem.h"
#include "model/ThumbnailResult.h"
#include "model/Uuid.h"
#include "web/AppAuthSession.h"
#include "web/ClipShareResult.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// Everything the editor model reaches outside itself, supplied by whoever opens the editor (the
// application core). Every hook but saveLocalBuildClip is called on the model's (GUI) thread, and the two
// asynchronous ones resume there; saveLocalBuildClip copies a whole movie file and is called on a worker
// thread. An empty hook does nothing (an empty sign-in or upload hook fails the share).
struct EditorHooks {
    // The signed-in session, signing the user in first when needed. Fails with the sign-in's error.
    std::function<QCoro::Task<AppAuthSession>()> ensureSignedInForShare;
    // Uploads a rendered clip: (file, thumbnail, session folder, title, session token, web application
    // address) → the web application's record of the clip. Fails with the upload's error.
    std::function<QCoro::Task<ClipShareResult>(std::filesystem::path, ThumbnailResult, std::filesystem::path,
                                               QString, QString, QUrl)>
        uploadShareVideo;
    // Opens an address in the browser.
    std::function<void(const QUrl&)> openSharedURL;
    // Copies a rendered file into Downloads and returns the copy; throws on failure (on a worker thread,
    // so it must not touch GUI-thread objects). Absent: saving to Downloads is not offered.
    std::function<std::filesystem::path(const std::filesystem::path&)> saveLocalBuildClip;
    // Presentation changes reported back, so they become the next recording's defaults.
    std::function<void(BackgroundStyle, std::optional<std::string>, QImage)> onBackgroundChange;
    std::function<void(double)> onBackgroundPaddingChange;
    std::function<void(CanvasAspectRatio)> onCanvasAspectRatioChange;
    std::function<void(const CursorEditConfiguration&)> onCursorConfigurationChange;
    std::function<void(const std::vector<CustomBackgroundItem>&, std::optional<Uuid>)>
        onCustomBackgroundsChange;
    // Closes the editor window (without asking).
    std::function<void()> onDismiss;
};

} // namespace qv
