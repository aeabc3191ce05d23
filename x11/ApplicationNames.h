#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// The name people know an X client's application by, as the desktop's menus show it.
//
// X11 names a client only by WM_CLASS (an instance and a class, e.g. "gnome-terminal-server" and
// "Gnome-terminal"); the name a person reads ("Terminal") is the Name of the freedesktop desktop entry
// that belongs to that class. An entry belongs to a class when its StartupWMClass is that class or
// instance, or else when its file name (the desktop file ID, without ".desktop") is one of them, compared
// without regard to case. Entries are read from $XDG_DATA_HOME/applications and the applications folders
// of $XDG_DATA_DIRS (with their defaults), the earlier folder winning for the same file ID; entries marked
// Hidden are deleted ones and are skipped. The Name is taken in the language of LC_ALL, LC_MESSAGES or
// LANG when the entry has it.
//
// The entries are read once and read again only when one of the applications folders changed. Thread-safe.
std::optional<std::string> desktopEntryApplicationName(const std::string& wmInstance,
                                                       const std::string& wmClass);

// The application name of a client window: its desktop entry's name, else WM_CLASS's class, else its
// instance, else the kernel's name for the process `processID` (_NET_WM_PID); empty when none is known.
std::string clientApplicationName(const std::string& wmInstance, const std::string& wmClass,
                                  std::optional<uint32_t> processID);

} // namespace qv
