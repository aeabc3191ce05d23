#include "x11/ApplicationNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace qv {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The applications folders in the order they take precedence.
std::vector<fs::path> applicationFolders() {
    std::vector<fs::path> folders;
    const std::string home = environment("XDG_DATA_HOME");
    if (!home.empty() && home.front() == '/') {
        folders.push_back(fs::path(home) / "applications");
    } else if (const std::string user = environment("HOME"); !user.empty()) {
        folders.push_back(fs::path(user) / ".local" / "share" / "applications");
    }
    std::string dirs = environment("XDG_DATA_DIRS");
    if (dirs.empty()) {
        dirs = "/usr/local/share:/usr/share";
    }
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && dir.front() == '/') {
            folders.push_back(fs::path(dir) / "applications");
        }
        start = end + 1;
    }
    return folders;
}

// What identifies the folders' state: each folder and when it last changed (an entry added, removed or
// renamed changes its folder).
std::string folderSignature(const std::vector<fs::path>& folders) {
    std::string signature;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const auto changed = fs::last_write_time(folder, ec);
        signature += folder.string() + '=' +
                     (ec ? std::string("-") : std::to_string(changed.time_since_epoch().count())) + '\n';
    }
    return signature;
}

// The locale keys of a Name, most specific first: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER,
// lang (from a locale such as "de_DE.UTF-8@euro").
std::vector<std::string> localeKeys() {
    std::string locale = environment("LC_ALL");
    if (locale.empty()) {
        locale = environment("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = environment("LANG");
    }
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return {};
    }
    std::string modifier;
    if (const size_t at = locale.find('@'); at != std::string::npos) {
        modifier = locale.substr(at + 1);
        locale.erase(at);
    }
    if (const size_t dot = locale.find('.'); dot != std::string::npos) {
        locale.erase(dot);
    }
    std::string language = locale;
    std::string country;
    if (const size_t underscore = locale.find('_'); underscore != std::string::npos) {
        language = locale.substr(0, underscore);
        country = locale.substr(underscore + 1);
    }
    std::vector<std::string> keys;
    if (!country.empty() && !modifier.empty()) {
        keys.push_back(language + '_' + country + '@' + modifier);
    }
    if (!country.empty()) {
        keys.push_back(language + '_' + country);
    }
    if (!modifier.empty()) {
        keys.push_back(language + '@' + modifier);
    }
    keys.push_back(language);
    return keys;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// A value with the escapes of the desktop entry format (\s \n \t \r \\) resolved.
std::string unescaped(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's':
            out += ' ';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            out += value[i];
            break;
        }
    }
    return out;
}

struct Entry {
    bool usable = false; // an application entry with a name, not deleted
    std::string name;
    std::string startupWMClass;
};

Entry readEntry(const fs::path& file, const std::vector<std::string>& locales) {
    std::ifstream in(file);
    std::map<std::string, std::string> keys;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) {
            continue;
        }
        keys.emplace(trimmed(line.substr(0, equals)), unescaped(trimmed(line.substr(equals + 1))));
    }
    Entry entry;
    const auto value = [&](const std::string& key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    for (const std::string& locale : locales) {
        if (entry.name = value("Name[" + locale + "]"); !entry.name.empty()) {
            break;
        }
    }
    if (entry.name.empty()) {
        entry.name = value("Name");
    }
    entry.startupWMClass = value("StartupWMClass");
    const std::string type = value("Type");
    entry.usable =
        !entry.name.empty() && value("Hidden") != "true" && (type.empty() || type == "Application");
    return entry;
}

struct Index {
    std::string signature;
    std::string locale;
    std::map<std::string, std::string> byWindowClass; // lower-cased StartupWMClass → Name
    std::map<std::string, std::string> byFileID;      // lower-cased desktop file ID → Name
};

Index buildIndex(const std::vector<fs::path>& folders, std::string signature, std::string locale) {
    Index index;
    index.signature = std::move(signature);
    index.locale = std::move(locale);
    const std::vector<std::string> locales = localeKeys();
    std::set<std::string> seen; // file IDs an earlier folder already decided, deleted ones included
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& file = it->path();
            if (file.extension() != ".desktop" || !it->is_regular_file(ec)) {
                continue;
            }
            // The file ID: the path below the folder with "/" turned into "-".
            std::string id = fs::relative(file, folder, ec).replace_extension().string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (ec || !seen.insert(id).second) {
                continue;
            }
            const Entry entry = readEntry(file, locales);
            if (!entry.usable) {
                continue;
            }
            index.byFileID.emplace(lowered(id), entry.name);
            if (!entry.startupWMClass.empty()) {
                index.byWindowClass.emplace(lowered(entry.startupWMClass), entry.name);
            }
        }
    }
    return index;
}

} // namespace

std::optional<std::string> desktopEntryApplicationName(const std::string& wmInstance,
                                                       const std::string& wmClass) {
    if (wmInstance.empty() && wmClass.empty()) {
        return std::nullopt;
    }
    static std::mutex lock;
    static Index index;
    const std::vector<fs::path> folders = applicationFolders();
    std::string signature = folderSignature(folders);
    std::string locale = environment("LC_ALL") + '|' + environment("LC_MESSAGES") + '|' + environment("LANG");
    std::lock_guard guard(lock);
    if (index.signature != signature || index.locale != locale) {
        index = buildIndex(folders, std::move(signature), std::move(locale));
    }
    for (const auto* names : {&index.byWindowClass, &index.byFileID}) {
        for (const std::string* key : {&wmClass, &wmInstance}) {
            if (key->empty()) {
                continue;
            }
            if (const auto found = names->find(lowered(*key)); found != names->end()) {
                return found->second;
            }
        }
    }
    return std::nullopt;
}

std::string clientApplicationName(const std::string& wmInstance, const std::string& wmClass,
                                  std::optional<uint32_t> processID) {
    if (auto name = desktopEntryApplicationName(wmInstance, wmClass)) {
        return *name;
    }
    if (!wmClass.empty()) {
        return wmClass;
    }
    if (!wmInstance.empty()) {
        return wmInstance;
    }
    if (processID) {
        // The name the kernel keeps for the process (what `ps` shows); empty when it is gone or not ours.
        std::ifstream comm("/proc/" + std::to_string(*processID) + "/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }
    return {};
}

} // namespace qv
