// qv-play SESSION [--seconds S] [--rate R] [--seek T]… [--null-audio] [--report]
//
// Plays a session folder through the editor's player: the plain recording when its stored edit keeps
// everything, else the edited clip drawn by the CPU compositor (default look), with the sound on the
// default PulseAudio output (--null-audio: a silent clock instead). Pictures are taken at 1/60 s ticks.
// Playback starts at 0 at rate R (default 1) and ends at the end of the clip, or after S seconds of wall
// time. Each --seek T is made in turn, the first before playback starts and each further one after one more
// second of playback.
//
// --report prints one JSON line per tick {"tick","wall","time","frame"} (frame: the index on the clip's frame
// grid of the picture shown, null before the first), one per seek completion {"seek","finished","time"}
// and one at the end of playback {"end","time","wall"}. The last line, always printed, is the summary
// {"ticks","framesShown","framesDue","tickSecondsMean","tickSecondsMax","ended","time"}: distinct pictures
// shown against grid frames whose time was played, and the time each tick took.

#include "export/SessionAssetComposer.h"
#include "platform/HostClock.h"
#include "player/MediaPlayer.h"
#include "pulse/NullAudioOutput.h"
#include "pulse/PulseAudioOutput.h"
#include "tools/ToolSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace qv;

int usage() {
    std::cerr << "usage: qv-play SESSION [--seconds S] [--rate R] [--seek T]... [--null-audio] [--report]\n";
    return 2;
}

std::string number(double value) {
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// Player events, run by the tick loop.
class EventQueue {
public:
    void post(std::function<void()> task) {
        std::lock_guard guard(m_lock);
        m_tasks.push_back(std::move(task));
    }
    void run() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard guard(m_lock);
            tasks.swap(m_tasks);
        }
        for (auto& task : tasks) {
            task();
        }
    }

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    std::filesystem::path session;
    std::optional<double> seconds;
    double rate = 1;
    std::vector<double> seeks;
    bool nullAudio = false;
    bool report = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        auto value = [&]() -> std::optional<double> {
            if (i + 1 >= argc) {
                return std::nullopt;
            }
            return tools::parseFiniteNumber(argv[++i]);
        };
        if (argument == "--seconds") {
            seconds = value();
            if (!seconds || *seconds <= 0) {
                std::cerr << "qv-play: --seconds needs a positive number\n";
                return 2;
            }
        } else if (argument == "--rate") {
            const auto r = value();
            if (!r || *r <= 0 || *r > 16) {
                std::cerr << "qv-play: --rate needs a number above 0 and at most 16\n";
                return 2;
            }
            rate = *r;
        } else if (argument == "--seek") {
            const auto t = value();
            if (!t) {
                std::cerr << "qv-play: --seek needs a time in seconds\n";
                return 2;
            }
            seeks.push_back(*t);
        } else if (argument == "--null-audio") {
            nullAudio = true;
        } else if (argument == "--report") {
            report = true;
        } else if (!argument.empty() && argument[0] == '-') {
            std::cerr << "qv-play: unknown option '" << argument << "'\n";
            return usage();
        } else if (session.empty()) {
            session = argument;
        } else {
            return usage();
        }
    }
    if (session.empty()) {
        return usage();
    }
    std::error_code error;
    if (!std::filesystem::is_regular_file(session / "display.mov", error)) {
        std::cerr << "qv-play: " << session.string() << ": no display.mov in this folder\n";
        return 1;
    }

    SessionAssetComposer composer(session);
    const auto display = MediaAsset::openIfReadable(composer.finalVideoURL());
    const double sourceDuration = display ? std::max(0.0, display->durationSeconds()) : 0.0;
    std::shared_ptr<const PlayerItem> item;
    try {
        const auto edit = composer.loadTimelineEdit(sourceDuration);
        if (!edit || edit->isIdentity(sourceDuration)) {
            item = PlayerItem::plain(composer.makePreviewPlayerItem());
        } else {
            item = PlayerItem::composed(composer.buildAsset(edit, SessionBuildConfiguration{}));
        }
    } catch (const std::exception& failure) {
        std::cerr << "qv-play: " << failure.what() << "\n";
        return 1;
    }
    if (item->durationSeconds() <= 0) {
        std::cerr << "qv-play: " << session.string() << ": the recording has nothing to play\n";
        return 1;
    }

    std::unique_ptr<AudioOutput> output;
    if (nullAudio) {
        output = std::make_unique<NullAudioOutput>();
    } else {
        try {
            output = std::make_unique<PulseAudioOutput>();
        } catch (const std::exception& failure) {
            std::cerr << "qv-play: " << failure.what() << " (use --null-audio to play without sound)\n";
            return 1;
        }
    }
    EventQueue events;
    MediaPlayer player(std::move(output),
                       [&events](std::function<void()> task) { events.post(std::move(task)); });
    bool ended = false;
    const int64_t start = HostClock::nowNanoseconds();
    auto wall = [start] { return static_cast<double>(HostClock::nowNanoseconds() - start) / 1e9; };
    player.setEndHandler([&](const std::shared_ptr<const PlayerItem>&) {
        ended = true;
        if (report) {
            std::cout << "{\"end\":true,\"time\":" << number(player.currentTime())
                      << ",\"wall\":" << number(wall()) << "}\n";
        }
    });
    player.replaceCurrentItem(item);

    auto seekTo = [&](double target) {
        player.seek(target, [&, target](bool finished) {
            if (report) {
                std::cout << "{\"seek\":" << number(target)
                          << ",\"finished\":" << (finished ? "true" : "false")
                          << ",\"time\":" << number(player.currentTime()) << "}\n";
            }
        });
    };
    size_t nextSeek = 0;
    if (!seeks.empty()) {
        seekTo(seeks[nextSeek++]);
    }
    player.setRate(rate);

    const double frameSeconds = item->frameDuration.seconds();
    uint64_t ticks = 0;
    uint64_t shown = 0;
    double tickTotal = 0;
    double tickLongest = 0;
    PixelBufferRef lastPicture;
    // Frames due: every grid frame whose time was played through (counted from where each stretch of
    // playback began, so seeks neither add nor remove frames).
    double dueFrames = 0;
    double lastTime = player.currentTime();
    double nextSeekAt = 1.0;
    int64_t nextTick = HostClock::nowNanoseconds();
    constexpr int64_t kTick = 1'000'000'000 / 60;
    while (!ended && (!seconds || wall() < *seconds)) {
        nextTick += kTick;
        const int64_t now = HostClock::nowNanoseconds();
        if (nextTick > now) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(nextTick - now));
        } else {
            nextTick = now;
        }
        events.run();
        if (ended) {
            break;
        }
        const int64_t begin = HostClock::nowNanoseconds();
        const double time = player.currentTime();
        const auto frame = player.frameAt(time);
        const double spent = static_cast<double>(HostClock::nowNanoseconds() - begin) / 1e9;
        ++ticks;
        tickTotal += spent;
        tickLongest = std::max(tickLongest, spent);
        if (frame && frame->pixels && frame->pixels != lastPicture) {
            lastPicture = frame->pixels;
            ++shown;
        }
        if (time > lastTime) {
            dueFrames += std::floor(time / frameSeconds + 1e-6) - std::floor(lastTime / frameSeconds + 1e-6);
        }
        lastTime = time;
        if (report) {
            std::cout << "{\"tick\":" << ticks << ",\"wall\":" << number(wall())
                      << ",\"time\":" << number(time) << ",\"frame\":";
            if (frame) {
                std::cout << static_cast<int64_t>(std::floor(frame->itemTime / frameSeconds + 1e-6));
            } else {
                std::cout << "null";
            }
            std::cout << "}\n";
        }
        if (nextSeek < seeks.size() && wall() >= nextSeekAt) {
            seekTo(seeks[nextSeek++]);
            lastTime = seeks[nextSeek - 1];
            nextSeekAt += 1.0;
        }
    }
    player.pause();
    events.run();
    std::cout << "{\"ticks\":" << ticks << ",\"framesShown\":" << shown
              << ",\"framesDue\":" << static_cast<int64_t>(dueFrames)
              << ",\"tickSecondsMean\":" << number(ticks ? tickTotal / static_cast<double>(ticks) : 0)
              << ",\"tickSecondsMax\":" << number(tickLongest) << ",\"ended\":" << (ended ? "true" : "false")
              << ",\"time\":" << number(player.currentTime()) << "}\n";
    return 0;
}
