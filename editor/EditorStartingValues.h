#pragma once

#include "app/WindowDisplayName.h"
#include "model/BackgroundStyle.h"
#include "model/CanvasAspectRatio.h"
#include "model/ClipTimelineEdit.h"
#include "model/CursorEditConfiguration.h"
#include "model/CustomBackgroundItem.h"
#include "model/FrameRate.h"
#include "model/Geometry.h"
#include "model/PreviewConfiguration.h"
#include "model/QualityPreset.h"
#include "model/RecordingMode.h"
#include "model/Uuid.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv {

// What the recording was of: "Screen", the window's display name, or "Fragment".
QString clipSourceLabel(RecordingMode mode, const std::optional<RecordedWindowName>& window);

// What the application core hands to a new editor: its recording mode and window, its presentation
// settings (the defaults of every new editor, updated by the editor's reports), the two export
// preferences as stored (none when the preference store has no text under the key), the web
// application's address, and the time the editor opens.
struct EditorHandOverSettings {
    RecordingMode selectedMode = RecordingMode::screen;
    std::optional<RecordedWindowName> selectedWindow;
    BackgroundStyle backgroundStyle = PreviewConfiguration{}.backgroundStyle;
    double backgroundPadding = PreviewConfiguration{}.backgroundPadding;
    CanvasAspectRatio canvasAspectRatio = CanvasAspectRatio::original;
    std::optional<std::string> customBackgroundImagePath;
    QImage customBackgroundThumbnail;
    std::vector<CustomBackgroundItem> customBackgrounds;
    std::optional<Uuid> selectedCustomBackgroundID;
    CursorEditConfiguration cursorEditConfiguration;
    std::optional<QString> exportQualityPreference;   // "exportQuality"
    std::optional<QString> exportFrameRatePreference; // "exportFrameRate"
    std::optional<QUrl> shareBaseURL;
    QDateTime openedAt;
};

// The editor model's starting values for one session folder.
struct EditorStartingValues {
    std::filesystem::path sessionDirectory;
    std::filesystem::path videoURL; // "display.mov" in the session folder
    QString clipSourceLabel;
    QString previewTitle;  // the first 200 characters of the label, else of the video's file name
    Size displayVideoSize; // upright size of the recording; 800 × 450 without a video track
    double sourceDurationSeconds = 0;
    double frameDurationSeconds = 1.0 / 30;
    ClipTimelineEdit timelineEdit;
    std::optional<int> selectedTimelineSegmentIndex;
    PreviewConfiguration configuration; // presentation settings, camera fields included
    QImage customBackgroundThumbnail;
    bool hasCameraControls = false;
    QualityPreset exportQuality = QualityPreset::auto_;
    std::optional<FrameRate> exportFrameRate;
    std::optional<QUrl> shareBaseURL;
    QDateTime sessionStartedAt;

    bool operator==(const EditorStartingValues&) const = default;
};

// Works out the starting values of an editor opened on `sessionDirectory` from the hand-over settings
// and the session's files (read through a SessionAssetComposer: the recording's size, duration and
// frame rate, the stored edit or the clicks' automatic zoom regions, the stored camera overlay). Never
// fails: missing or unreadable files give the defaults. Reads files; any thread.
EditorStartingValues makeEditorStartingValues(const std::filesystem::path& sessionDirectory,
                                              const EditorHandOverSettings& settings);

} // namespace qv
