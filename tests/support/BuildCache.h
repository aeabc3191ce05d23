#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace qv::test {

// Read-only test inputs that take long to make (generated sessions, recordings), made once per build
// folder and shared by every test process. Each ctest test runs in a process of its own, so a static in
// the test program would make them again for every test.
//
// Returns the folder <build>/test-cache/<name>-<digest of `inputs`>. When it is missing, `make` fills a
// fresh, empty folder that then takes that name with one rename, so no test ever sees half of it; an
// flock makes tests running in parallel wait for the one making it. `inputs` must name everything the
// contents depend on (a script's text, a tool's fingerprint, the arguments), so that changing any of them
// makes a new folder. When `make` returns false (a recording that failed), what it made is kept for this
// caller under a name of its own and not reused: the next caller makes it anew. An exception from `make`
// removes what it made and passes on.
std::filesystem::path cachedFolder(const std::string& name, const std::string& inputs,
                                   const std::function<bool(const std::filesystem::path&)>& make);

// What a file holds, as a short digest: a script's text, or a built tool (a rebuild that changes it
// changes the digest).
std::string fileDigest(const std::filesystem::path& path);

} // namespace qv::test
