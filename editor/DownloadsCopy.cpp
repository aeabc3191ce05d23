#include "editor/DownloadsCopy.h"

#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

fs::path downloadsFolder() {
    fs::path folder;
    if (const char* env = std::getenv("XDG_DOWNLOAD_DIR"); env != nullptr && env[0] == '/') {
        folder = env;
    } else {
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    }
    if (folder.empty()) {
        throw fs::filesystem_error("There is no Downloads folder",
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    fs::create_directories(folder);
    return folder;
}

namespace {

// Copies `from` to a new file `to`, failing with EEXIST when `to` exists (O_EXCL), so a name taken
// between the check and the copy is never overwritten. A failed copy removes what it wrote.
bool copyExclusive(const fs::path& from, const fs::path& to, std::error_code& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        error = std::error_code(errno, std::generic_category());
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) {
            break;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ok = false;
                break;
            }
            done += w;
        }
        if (!ok) {
            break;
        }
    }
    if (ok && ::fsync(out) != 0) {
        ok = false;
    }
    if (!ok) {
        error = std::error_code(errno, std::generic_category());
    }
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = std::error_code(errno, std::generic_category());
    }
    if (!ok) {
        ::unlink(to.c_str());
    }
    return ok;
}

} // namespace

fs::path saveRecordingCopyToDownloads(const fs::path& file, const std::optional<fs::path>& destination,
                                      const QDateTime& date) {
    const fs::path folder = destination ? *destination : downloadsFolder();
    std::string extension = file.extension().string();
    if (extension.empty() || extension == ".") {
        extension = ".mp4";
    }
    const std::string base = "quorvane-" + date.toString(QStringLiteral("yyyy-MM-dd-HHmmss")).toStdString();
    for (int counter = 1;; ++counter) {
        const std::string name = counter == 1 ? base : base + "-" + std::to_string(counter);
        const fs::path target = folder / (name + extension);
        std::error_code error;
        if (copyExclusive(file, target, error)) {
            return target;
        }
        if (error != std::errc::file_exists) {
            throw fs::filesystem_error("Couldn't copy the clip", file, target, error);
        }
    }
}

} // namespace qv
