// Writes a file so that readers see either the old file or the whole new
// one: the bytes go to a hidden temporary file beside it, which is synced and
// then renamed over it. A failure removes the temporary file and leaves any
// old file as it was.
//
// Only a regular file is ever replaced. A path that names a device, FIFO,
// socket or directory is refused, and so is one ending in '/'. A symbolic
// link to a regular file is followed: its target is replaced, the link stays.
// The file replaced keeps its permission bits; a new file gets 0666 less the
// umask.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

// A path that must not be written, with the reason.
struct file_refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Identifies a file whatever the path to it: hard and symbolic links to one
// file have the same identity.
struct file_identity {
    dev_t device;
    ino_t inode;
    bool operator==(const file_identity&) const = default;
};

// Where a write to a path will go, found before any work is done.
struct replaceable_file {
    std::filesystem::path requested;  // the path as given, for messages
    std::filesystem::path path;       // where the file is written: a symbolic link's target
    std::optional<file_identity> existing;
    std::optional<mode_t> mode;  // the permission bits of the file replaced
};

// Throws file_refused, naming the requested path, when it cannot be written
// as above: not a regular file, a directory, a dangling link, or a new file
// in a directory that does not exist.
replaceable_file check_replaceable(const std::filesystem::path& path);

// Two paths that lead to the same file, existing or new.
bool same_file(const replaceable_file& a, const replaceable_file& b);

// The temporary file of one atomic write: made at once beside the target,
// filled and synced by write, renamed into place by commit. Until commit
// succeeds its destructor removes it.
class pending_file {
public:
    // Throws std::system_error when the temporary file cannot be made.
    explicit pending_file(const replaceable_file& target);
    pending_file(const pending_file&) = delete;
    pending_file& operator=(const pending_file&) = delete;
    ~pending_file();

    // Throws std::system_error naming the step that failed.
    void write(std::span<const uint8_t> bytes);
    void commit();

private:
    replaceable_file target_;
    std::string name_;
    int fd_ = -1;
    bool committed_ = false;
};

// check_replaceable, then one pending_file written and committed. Throws
// file_refused or std::system_error.
void write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);
