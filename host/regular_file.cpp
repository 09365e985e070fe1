#include "host/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "host/file_type.h"

namespace {

[[noreturn]] void refuse_with_errno() { throw file_unreadable(std::generic_category().message(errno)); }

void refuse_unless_regular(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        throw file_unreadable(std::string("it is ") + file_type_name(status.st_mode) + ", not a regular file");
    }
}

}  // namespace

regular_file::regular_file(const std::filesystem::path& path) {
    // The type is known before the open, which has side effects on some devices.
    if (::stat(path.c_str(), &status_) != 0) refuse_with_errno();
    refuse_unless_regular(status_);
    // Non-blocking, so a FIFO swapped in after the type check cannot hang the open.
    file_.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file_.get() < 0) refuse_with_errno();
    if (::fstat(file_.get(), &status_) != 0) refuse_with_errno();
    refuse_unless_regular(status_);
}

std::vector<uint8_t> regular_file::read(size_t limit) const {
    // One byte of room past the size the file gave shows a file that grew;
    // the room grows no further than limit + 1, whatever size the file gave.
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(size(), limit)) + 1);
    size_t length = 0;
    while (length <= limit) {
        if (length == bytes.size()) bytes.resize(std::min(limit + 1, bytes.size() * 2));
        const ssize_t got =
            ::pread(file_.get(), bytes.data() + length, bytes.size() - length, static_cast<off_t>(length));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) refuse_with_errno();
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    bytes.resize(length);
    return bytes;
}
