#include "sim/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "host/file_type.h"
#include "sim/elf_segment.h"
#include "sim/emulated_board.h"

namespace sim {

namespace {

// No segment of a longer file could be loaded whole into RAM: refuse it
// before reading, and never read past it, so a file that grows (or reports
// no size, as some pseudo-files do) cannot take the host's memory.
constexpr size_t largest_image_file = ram_size;

[[noreturn]] void refuse_with_errno() { throw image_load_error(std::strerror(errno)); }

void refuse_unless_regular(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) {
        throw image_load_error(std::string("it is ") + file_type_name(status.st_mode) + ", not a regular file");
    }
}

class open_file {
public:
    explicit open_file(const std::string& path)
        // Non-blocking, so a FIFO swapped in after the type check cannot hang the open.
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0) refuse_with_errno();
    }
    open_file(const open_file&) = delete;
    open_file& operator=(const open_file&) = delete;
    ~open_file() { ::close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

std::string too_long(uint64_t size) {
    return "the file is " + std::to_string(size) + " bytes long, more than the " + std::to_string(ram_size) +
           " bytes of the board's RAM";
}

}  // namespace

std::vector<uint8_t> read_image_file(const std::string& path) {
    // The type is known before the open, which has side effects on some devices.
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) refuse_with_errno();
    refuse_unless_regular(status);
    const open_file file(path);
    if (::fstat(file.fd(), &status) != 0) refuse_with_errno();
    refuse_unless_regular(status);
    if (static_cast<uint64_t>(status.st_size) > largest_image_file) throw image_load_error(too_long(status.st_size));

    // One byte of room past the size the file gave shows a file that grew.
    std::vector<uint8_t> bytes(static_cast<size_t>(status.st_size) + 1);
    size_t length = 0;
    for (;;) {
        if (length == bytes.size()) bytes.resize(std::min(largest_image_file + 1, bytes.size() * 2));
        const ssize_t got = ::read(file.fd(), bytes.data() + length, bytes.size() - length);
        if (got < 0) {
            if (errno == EINTR) continue;
            refuse_with_errno();
        }
        if (got == 0) break;
        length += static_cast<size_t>(got);
        if (length > largest_image_file) throw image_load_error(too_long(length));
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace sim
