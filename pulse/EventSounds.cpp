#include "pulse/EventSounds.h"

#include <canberra.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>

namespace qv {

struct EventSounds::Context {
    std::mutex lock;
    ca_context* context = nullptr;
    uint32_t nextID = 1;
};

namespace {

struct Pending {
    std::function<void(bool)> finished;
};

void whenFinished(ca_context*, uint32_t, int error, void* userdata) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(userdata));
    if (pending->finished) {
        pending->finished(error == CA_SUCCESS);
    }
}

} // namespace

EventSounds::EventSounds()
    : m_context(std::make_unique<Context>()) {
    if (ca_context_create(&m_context->context) != CA_SUCCESS) {
        m_context->context = nullptr;
        return;
    }
    ca_context_change_props(m_context->context, CA_PROP_APPLICATION_NAME, "Quorvane", CA_PROP_APPLICATION_ID,
                            "quorvane", nullptr);
}

EventSounds::~EventSounds() {
    if (m_context->context) {
        // Destroying the context cancels what plays; pending callbacks run with an error first.
        ca_context_destroy(m_context->context);
    }
}

void EventSounds::playFile(const std::filesystem::path& file, std::function<void(bool played)> finished) {
    std::lock_guard guard(m_context->lock);
    if (!m_context->context) {
        if (finished) {
            finished(false);
        }
        return;
    }
    auto* pending = new Pending{std::move(finished)};
    ca_proplist* properties = nullptr;
    ca_proplist_create(&properties);
    ca_proplist_sets(properties, CA_PROP_MEDIA_FILENAME, file.c_str());
    ca_proplist_sets(properties, CA_PROP_MEDIA_ROLE, "event");
    // Not cached: the cue is ours, not a theme sound the server should keep.
    ca_proplist_sets(properties, CA_PROP_CANBERRA_CACHE_CONTROL, "never");
    const int result =
        ca_context_play_full(m_context->context, m_context->nextID++, properties, whenFinished, pending);
    ca_proplist_destroy(properties);
    if (result != CA_SUCCESS) {
        // The callback is not called for a sound that never started.
        std::unique_ptr<Pending> owned(pending);
        if (owned->finished) {
            owned->finished(false);
        }
    }
}

void EventSounds::playEvent(const std::string& eventID) {
    std::lock_guard guard(m_context->lock);
    if (!m_context->context) {
        return;
    }
    ca_context_play(m_context->context, m_context->nextID++, CA_PROP_EVENT_ID, eventID.c_str(),
                    CA_PROP_MEDIA_ROLE, "event", nullptr);
}

std::optional<double> waveFileDuration(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<char, 12> riff{};
    if (!in.read(riff.data(), riff.size()) || std::memcmp(riff.data(), "RIFF", 4) != 0 ||
        std::memcmp(riff.data() + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    auto little = [](const unsigned char* p, int bytes) {
        uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = (value << 8) | p[i];
        }
        return value;
    };
    uint32_t byteRate = 0;
    for (;;) {
        std::array<unsigned char, 8> header{};
        if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) {
            return std::nullopt;
        }
        const uint32_t size = little(header.data() + 4, 4);
        if (std::memcmp(header.data(), "fmt ", 4) == 0) {
            std::array<unsigned char, 16> format{};
            if (size < format.size() || !in.read(reinterpret_cast<char*>(format.data()), format.size())) {
                return std::nullopt;
            }
            if (little(format.data(), 2) != 1) { // PCM only
                return std::nullopt;
            }
            byteRate = little(format.data() + 8, 4);
            in.seekg(size - format.size() + (size & 1), std::ios::cur);
        } else if (std::memcmp(header.data(), "data", 4) == 0) {
            if (byteRate == 0) {
                return std::nullopt;
            }
            return static_cast<double>(size) / byteRate;
        } else {
            in.seekg(size + (size & 1), std::ios::cur);
        }
    }
}

} // namespace qv
