// The application names of X clients, from desktop entries in folders of the test's own.

#include "tests/support/TemporaryFolder.h"
#include "x11/ApplicationNames.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace qv {
namespace {

namespace fs = std::filesystem;

// Sets environment variables for the life of the object and puts the old values back.
class Environment {
public:
    void set(const std::string& name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name.c_str());
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    ~Environment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

void writeEntry(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

class ApplicationNames : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", (m_folder / "home").string());
        m_environment.set("XDG_DATA_DIRS", (m_folder / "system").string() + ":relative/ignored");
        m_environment.set("LC_ALL", std::nullopt);
        m_environment.set("LC_MESSAGES", std::nullopt);
        m_environment.set("LANG", "C");
        const fs::path home = m_folder / "home" / "applications";
        const fs::path system = m_folder / "system" / "applications";
        writeEntry(home / "org.example.Notes.desktop",
                   "# a comment\n[Desktop Entry]\nType=Application\nName=Notes\nName[de]=Notizen\n"
                   "Name[de_CH]=Notizen (CH)\nStartupWMClass=NotesWindow\n"
                   "[Desktop Action new]\nName=New Note\n");
        writeEntry(system / "terminal.desktop", "[Desktop Entry]\nName = Terminal\n");
        writeEntry(system / "kde" / "dolphin.desktop",
                   "[Desktop Entry]\nType=Application\nName=Dolphin\\sFiles\n");
        // The user's own entries come first: one deletes a system entry, one replaces another.
        writeEntry(home / "gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
        writeEntry(system / "gone.desktop", "[Desktop Entry]\nName=Still Here\n");
        writeEntry(home / "shadowed.desktop", "[Desktop Entry]\nName=Mine\n");
        writeEntry(system / "shadowed.desktop", "[Desktop Entry]\nName=Theirs\nStartupWMClass=Shadow\n");
        writeEntry(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=A Link\nURL=http://x\n");
        writeEntry(system / "notes.txt", "[Desktop Entry]\nName=Not an entry\n");
    }

    test::TemporaryFolder m_folder{"application-names"};
    Environment m_environment;
};

TEST_F(ApplicationNames, DesktopEntriesNameTheWindowClass) {
    struct Case {
        std::string instance, wmClass, locale;
        std::optional<std::string> expected;
    } cases[] = {
        {"notes", "NotesWindow", "C", "Notes"},                       // StartupWMClass
        {"NotesWindow", "", "C", "Notes"},                            // the instance alone
        {"notes", "noteswindow", "C", "Notes"},                       // without regard to case
        {"notes", "NotesWindow", "de_DE.UTF-8", "Notizen"},           // the language
        {"notes", "NotesWindow", "de_CH.UTF-8@euro", "Notizen (CH)"}, // language and country
        {"notes", "NotesWindow", "fr_FR.UTF-8", "Notes"},             // no such language: the plain name
        {"terminal-server", "Terminal", "C", "Terminal"},             // the file ID, spaces around "="
        {"org.example.notes", "", "C", "Notes"},                      // the file ID of a reverse-DNS entry
        {"kde-dolphin", "", "C", "Dolphin Files"},                    // a subfolder's ID, an escaped space
        {"gone", "Gone", "C", std::nullopt},                          // deleted by the user's own entry
        {"shadowed", "Shadowed", "C", "Mine"},                        // the user's entry wins
        {"shadow", "Shadow", "C", std::nullopt},                      // ... and its replaced one is not read
        {"link", "Link", "C", std::nullopt},                          // not an application
        {"notes", "", "C", std::nullopt},                             // "notes.txt" is not a desktop file
        {"", "", "C", std::nullopt},
    };
    for (const Case& c : cases) {
        ::setenv("LANG", c.locale.c_str(), 1);
        EXPECT_EQ(desktopEntryApplicationName(c.instance, c.wmClass), c.expected)
            << c.instance << " / " << c.wmClass << " in " << c.locale;
    }
}

TEST_F(ApplicationNames, WithoutAnEntryTheClassTheInstanceOrTheProcessNamesIt) {
    std::string ownName;
    std::getline(std::ifstream("/proc/self/comm"), ownName);
    ASSERT_FALSE(ownName.empty());
    struct Case {
        std::string instance, wmClass;
        std::optional<uint32_t> processID;
        std::string expected;
    } cases[] = {
        {"notes", "NotesWindow", 1, "Notes"}, {"xterm", "XTerm", 1, "XTerm"},
        {"xterm", "", std::nullopt, "xterm"}, {"", "", static_cast<uint32_t>(::getpid()), ownName},
        {"", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clientApplicationName(c.instance, c.wmClass, c.processID), c.expected) << c.instance;
    }
}

TEST_F(ApplicationNames, AnEntryInstalledLaterIsFound) {
    EXPECT_EQ(desktopEntryApplicationName("editor", "Editor"), std::nullopt);
    writeEntry(m_folder / "home" / "applications" / "editor.desktop", "[Desktop Entry]\nName=Text Editor\n");
    EXPECT_EQ(desktopEntryApplicationName("editor", "Editor"), std::optional<std::string>("Text Editor"));
}

} // namespace
} // namespace qv
