// A fresh private directory under the system's temporary directory
// (TMPDIR), removed with everything in it when it goes out of scope.
#pragma once

#include <filesystem>
#include <string>

class scratch_directory {
public:
    // prefix names the directory, for whoever finds one left by a crash.
    // Throws std::system_error when it cannot be created.
    explicit scratch_directory(const std::string& prefix);
    scratch_directory(const scratch_directory&) = delete;
    scratch_directory& operator=(const scratch_directory&) = delete;
    ~scratch_directory();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
