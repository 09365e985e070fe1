// A regular file opened for reading and read whole, without waiting on
// anything: a FIFO, a device or a directory is refused by its type before
// the open, and the open cannot block should one be swapped in after that.
#pragma once

#include <stdint.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/file_descriptor.h"

// The reason alone, for the caller to put beside the file's name: the
// system's words for a failed stat, open or read, or the file's type.
struct file_unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class regular_file {
public:
    // Throws file_unreadable when the path cannot be opened or is not a
    // regular file ("it is a FIFO, not a regular file").
    explicit regular_file(const std::filesystem::path& path);

    // The open file's own status, whatever the path leads to by now.
    const struct stat& status() const { return status_; }
    uint64_t size() const { return static_cast<uint64_t>(status_.st_size); }

    // The bytes from the file's start up to its end, but never more than
    // limit + 1 of them: more than limit shows a file longer than the
    // caller takes (or one that grew since it was opened) without reading
    // it all. Throws file_unreadable when a read fails.
    std::vector<uint8_t> read(size_t limit) const;

private:
    file_descriptor file_;
    struct stat status_;
};
