/*
 * Creates a uniquely named directory with mkdtemp, which fills in the X's of the pattern in place,
 * and deletes the tree on destruction.
 */
#include "host/scratch_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <system_error>

scratch_directory::scratch_directory(const std::string& prefix) {
    const std::filesystem::path parent = std::filesystem::temp_directory_path();
    std::string pattern = (parent / (prefix + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "cannot create a directory in " + parent.string());
    }
    path_ = pattern;
}

scratch_directory::~scratch_directory() {
    // A failed removal is ignored, as a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
