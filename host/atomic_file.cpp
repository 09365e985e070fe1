#include "host/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

[[noreturn]] void fail(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    return path.parent_path().empty() ? "." : path.parent_path();
}

// A temporary file that is removed unless it was renamed into place.
class temporary_file {
public:
    explicit temporary_file(const std::filesystem::path& beside) {
        const std::filesystem::path directory = directory_of(beside);
        // A hidden name that no other run picks: .NAME.XXXXXX
        std::string hidden = ".";
        hidden += beside.filename().string();
        hidden += ".XXXXXX";
        name_ = (directory / hidden).string();
        fd_ = ::mkstemp(name_.data());
        if (fd_ < 0) fail("cannot create a temporary file in " + directory.string());
    }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;
    ~temporary_file() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(name_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

    void close() {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("cannot write " + name_);
    }
    void rename_to(const std::filesystem::path& path) {
        if (::rename(name_.c_str(), path.c_str()) != 0) fail("cannot rename " + name_ + " to " + path.string());
        renamed_ = true;
    }

private:
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

// mkstemp makes the file private; an image gets the mode a new file would get.
void give_default_mode(const temporary_file& file) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(file.fd(), 0666 & ~mask) != 0) fail("cannot set the mode of " + file.name());
}

void write_all(const temporary_file& file, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.fd(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write " + file.name());
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
}

// The rename is durable only once the directory entry itself is on disk.
void sync_directory(const std::filesystem::path& path) {
    const std::filesystem::path directory = directory_of(path);
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + directory.string());
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) fail("cannot sync " + directory.string(), error);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    temporary_file file(path);
    give_default_mode(file);
    write_all(file, bytes);
    if (::fsync(file.fd()) != 0) fail("cannot sync " + file.name());
    file.close();
    file.rename_to(path);
    sync_directory(path);
}
