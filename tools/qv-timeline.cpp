// qv-timeline: a command-line driver for the clip timeline edit, for tests and for people checking an
// edit by hand. Reads one timeline edit in its stored JSON form on stdin and prints one line of JSON:
//
//   qv-timeline normalize --duration D [--min M]           the normalised edit
//   qv-timeline split --at T --duration D --min M           the edit split at edited time T
//   qv-timeline remove --index I --duration D [--min-edited E]
//   qv-timeline rate --index I --rate R --duration D        range I set to rate R
//   qv-timeline source-time --at T                          source time of edited time T
//   qv-timeline edited-time --at S                          edited time of source time S
//   qv-timeline segments                                    the segments of the kept ranges
//
// A refused operation (or a time that maps to nothing) prints null and exits 0. Bad input (stdin not a
// timeline edit, a bad or missing option) prints one line "qv-timeline: <problem>" on stderr and exits 2.
// Numbers accept "inf" and "nan", so the edit's own handling of them can be tried.

#include "model/ClipTimelineEdit.h"
#include "model/Json.h"

#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

using namespace qv;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double parseNumber(const std::string& text, const std::string& option) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        throw UsageError("bad number \"" + text + "\" for --" + option);
    }
    return value;
}

std::int64_t parseIndex(const std::string& text, const std::string& option) {
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc{} || ptr != end) {
        throw UsageError("bad index \"" + text + "\" for --" + option);
    }
    return value;
}

// "--name value" options, each known to the command and given at most once.
class Options {
public:
    Options(int argc, char** argv, const std::set<std::string>& known) {
        for (int i = 2; i < argc; ++i) {
            const std::string_view arg = argv[i];
            if (!arg.starts_with("--")) {
                throw UsageError("unexpected argument \"" + std::string(arg) + "\"");
            }
            const std::string name(arg.substr(2));
            if (!known.contains(name)) {
                throw UsageError("unknown option --" + name);
            }
            if (i + 1 >= argc) {
                throw UsageError("--" + name + " needs a value");
            }
            if (!m_values.emplace(name, argv[++i]).second) {
                throw UsageError("--" + name + " given twice");
            }
        }
    }

    double number(const std::string& name) const { return parseNumber(required(name), name); }
    double number(const std::string& name, double fallback) const {
        const auto it = m_values.find(name);
        return it == m_values.end() ? fallback : parseNumber(it->second, name);
    }
    std::int64_t index(const std::string& name) const { return parseIndex(required(name), name); }

private:
    const std::string& required(const std::string& name) const {
        const auto it = m_values.find(name);
        if (it == m_values.end()) {
            throw UsageError("missing --" + name);
        }
        return it->second;
    }

    std::map<std::string, std::string> m_values;
};

ClipTimelineEdit readEdit() {
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    try {
        return ClipTimelineEdit::fromJson(json::parse(text));
    } catch (const JsonError& error) {
        throw UsageError(std::string("input is not a timeline edit: ") + error.what());
    }
}

Json orNull(const std::optional<ClipTimelineEdit>& edit) {
    return edit ? edit->toJson() : Json(nullptr);
}

Json orNull(const std::optional<double>& value) {
    return value ? json::number(*value) : Json(nullptr);
}

Json segmentsJson(const ClipTimelineEdit& edit) {
    Json array = Json::array();
    for (const ClipTimelineSegment& s : edit.segments()) {
        array.push_back(Json{{"index", s.index},
                             {"sourceStartSeconds", json::number(s.sourceStartSeconds)},
                             {"sourceDurationSeconds", json::number(s.sourceDurationSeconds)},
                             {"editedStartSeconds", json::number(s.editedStartSeconds)},
                             {"editedDurationSeconds", json::number(s.editedDurationSeconds)},
                             {"playbackRate", json::number(s.playbackRate)}});
    }
    return array;
}

Json run(int argc, char** argv) {
    if (argc < 2) {
        throw UsageError(
            "missing command (normalize, split, remove, rate, source-time, edited-time, segments)");
    }
    const std::string command = argv[1];
    if (command == "normalize") {
        const Options options(argc, argv, {"duration", "min"});
        return orNull(readEdit().normalized(options.number("duration"), options.number("min", 0)));
    }
    if (command == "split") {
        const Options options(argc, argv, {"at", "duration", "min"});
        return orNull(readEdit().splittingRange(options.number("at"), options.number("duration"),
                                                options.number("min")));
    }
    if (command == "remove") {
        const Options options(argc, argv, {"index", "duration", "min-edited"});
        return orNull(readEdit().removingSegment(options.index("index"), options.number("duration"),
                                                 options.number("min-edited", 0)));
    }
    if (command == "rate") {
        const Options options(argc, argv, {"index", "rate", "duration"});
        return orNull(readEdit().settingPlaybackRate(options.number("rate"), options.index("index"),
                                                     options.number("duration")));
    }
    if (command == "source-time") {
        const Options options(argc, argv, {"at"});
        return orNull(readEdit().sourceTime(options.number("at")));
    }
    if (command == "edited-time") {
        const Options options(argc, argv, {"at"});
        return orNull(readEdit().editedTime(options.number("at")));
    }
    if (command == "segments") {
        const Options options(argc, argv, {});
        return segmentsJson(readEdit());
    }
    throw UsageError("unknown command \"" + command + "\"");
}

} // namespace

int main(int argc, char** argv) {
    try {
        const std::string text = json::dump(run(argc, argv), json::Style::compact);
        std::printf("%s\n", text.c_str());
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "qv-timeline: %s\n", error.what());
    } catch (const JsonError& error) {
        // Only an input edit holding a number the output cannot carry gets here.
        std::fprintf(stderr, "qv-timeline: cannot print the result: %s\n", error.what());
    }
    return 2;
}
