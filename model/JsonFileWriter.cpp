#include "model/JsonFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Closes the descriptor and removes the temporary file unless released after a successful rename.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target) {
        const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
        std::random_device device;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string name = "." + target.filename().string() + ".tmp-" + std::to_string(device());
            m_path = folder / name;
            m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                return;
            }
            if (errno != EEXIST) {
                fail("cannot create a temporary file", m_path, errno);
            }
        }
        fail("cannot create a temporary file", m_path, EEXIST);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        closeQuietly();
        if (!m_renamed) {
            ::unlink(m_path.c_str());
        }
    }

    void write(const std::string& text) {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                fail("cannot write", m_path, errno);
            }
            done += static_cast<std::size_t>(n);
        }
    }

    void syncAndClose() {
        if (::fsync(m_fd) != 0) {
            fail("cannot flush to disk", m_path, errno);
        }
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0) {
            fail("cannot close", m_path, errno);
        }
    }

    void renameTo(const std::filesystem::path& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0) {
            fail("cannot replace", target, errno);
        }
        m_renamed = true;
    }

private:
    void closeQuietly() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

// Makes the rename itself durable. Best effort: some file systems refuse fsync on a folder, and the data
// is already safe in the renamed file.
void syncFolder(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void JsonFileWriter::write(const std::filesystem::path& path, const Json& value, json::Style style) {
    std::string text = json::dump(value, style); // refuses non-finite numbers before touching the disk
    if (style == json::Style::pretty) {
        text += '\n';
    }
    TemporaryFile file(path);
    file.write(text);
    file.syncAndClose();
    file.renameTo(path);
    syncFolder(path);
}

void JsonFileWriter::appendLine(const std::filesystem::path& path, const Json& value) {
    const std::string line = json::dump(value, json::Style::compact) + '\n';
    std::string text;
    try {
        text = readRegularFile(path, maxJsonFileBytes);
    } catch (const std::filesystem::filesystem_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) {
            throw;
        }
    }
    if (!text.empty() && text.back() != '\n') {
        text += '\n';
    }
    text += line;
    TemporaryFile file(path);
    file.write(text);
    file.syncAndClose();
    file.renameTo(path);
    syncFolder(path);
}

std::string readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    // Not blocking: opening a FIFO for reading would wait for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open", path, errno);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        fail("cannot read", path, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        fail(S_ISDIR(status.st_mode) ? "cannot read a folder" : "cannot read: not a regular file", path,
             EINVAL);
    }
    const std::string tooLarge = "cannot read: larger than " + std::to_string(maxBytes >> 20) + " MiB";
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
        ::close(fd);
        fail(tooLarge, path, EFBIG);
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            fail("cannot read", path, error);
        }
        if (n == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > maxBytes) { // it grew while being read
            ::close(fd);
            fail(tooLarge, path, EFBIG);
        }
    }
    ::close(fd);
    return text;
}

Json readJsonFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    return json::parse(readRegularFile(path, maxBytes));
}

} // namespace qv
