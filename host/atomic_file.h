// Writes a file so that readers see either the old file or the whole new
// one: the bytes go to a temporary file beside it, which is synced and then
// renamed over it. A failure removes the temporary file and leaves any old
// file as it was.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <span>

// Throws std::system_error naming the step and the path that failed.
void write_file_atomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);
