#include "host/atomic_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "host/file_type.h"

namespace {

[[noreturn]] void fail(const std::string& what, int error = errno) {
    throw std::system_error(error, std::generic_category(), what);
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    return path.parent_path().empty() ? "." : path.parent_path();
}

std::string error_text(int error) { return std::generic_category().message(error); }

// A new file: its directory must exist.
void check_directory_of(const std::filesystem::path& path) {
    const std::filesystem::path directory = directory_of(path);
    struct stat status;
    if (::stat(directory.c_str(), &status) != 0) {
        const int error = errno;
        throw file_refused("cannot write " + path.string() + ": directory " + directory.string() + ": " +
                           error_text(error));
    }
    if (!S_ISDIR(status.st_mode)) {
        throw file_refused("cannot write " + path.string() + ": " + directory.string() + " is not a directory");
    }
}

// The mode a new file gets from the umask.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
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

replaceable_file check_replaceable(const std::filesystem::path& path) {
    const std::string name = path.string();
    if (path.empty()) throw file_refused("cannot write an empty file name");
    if (!path.has_filename()) throw file_refused("cannot write " + name + ": it names a directory");

    replaceable_file target{path, path, std::nullopt, std::nullopt};
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0) {
        const int error = errno;
        if (error != ENOENT) throw file_refused("cannot write " + name + ": " + error_text(error));
        check_directory_of(path);
        return target;
    }
    if (S_ISLNK(status.st_mode)) {
        // Follow the link to the file it names, so that the link stays a link.
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            const int error = errno;
            throw file_refused("cannot write " + name + ": a symbolic link that leads nowhere (" +
                               error_text(error) + ")");
        }
        target.path = resolved;
        ::free(resolved);
        if (::stat(target.path.c_str(), &status) != 0) {
            throw file_refused("cannot write " + name + ": " + error_text(errno));
        }
    }
    if (!S_ISREG(status.st_mode)) {
        const std::string via = target.path == path ? "" : " (through a symbolic link to " + target.path.string() + ")";
        throw file_refused("refusing to replace " + name + via + ": it is " + file_type_name(status.st_mode) +
                           ", not a regular file");
    }
    target.existing = file_identity{status.st_dev, status.st_ino};
    target.mode = status.st_mode & 0777;
    return target;
}

bool same_file(const replaceable_file& a, const replaceable_file& b) {
    if (a.existing && b.existing) return *a.existing == *b.existing;
    if (a.existing || b.existing) return false;
    // Both new: the same name in the same directory.
    std::error_code ignored;
    return std::filesystem::weakly_canonical(a.path, ignored) == std::filesystem::weakly_canonical(b.path, ignored);
}

pending_file::pending_file(const replaceable_file& target) : target_(target) {
    const std::filesystem::path directory = directory_of(target.path);
    // A hidden name that no other run picks: .NAME.XXXXXX
    std::string hidden = ".";
    hidden += target.path.filename().string();
    hidden += ".XXXXXX";
    name_ = (directory / hidden).string();
    fd_ = ::mkstemp(name_.data());
    if (fd_ < 0) fail("cannot write " + target.requested.string() + ": cannot create a file in " + directory.string());
    // mkstemp makes the file private.
    if (::fchmod(fd_, target.mode.value_or(new_file_mode())) != 0) fail("cannot set the mode of " + name_);
}

pending_file::~pending_file() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(name_.c_str());
}

void pending_file::write(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("cannot write " + name_);
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    if (::fsync(fd_) != 0) fail("cannot sync " + name_);
}

void pending_file::commit() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail("cannot write " + name_);
    if (::rename(name_.c_str(), target_.path.c_str()) != 0) {
        fail("cannot rename " + name_ + " to " + target_.path.string());
    }
    committed_ = true;
    sync_directory(target_.path);
}

void write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    pending_file file(check_replaceable(path));
    file.write(bytes);
    file.commit();
}
