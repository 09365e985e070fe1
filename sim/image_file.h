// Reading an image file from disk as the board's firmware would be handed
// it: a regular file, no longer than the board's RAM, read whole.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace sim {

// Throws image_load_error with the reason alone (the caller names the file):
// the system's words for a failed open or read, or the file's type when it
// is not a regular file. Never blocks on a FIFO and never reads more than
// the board's RAM holds, whatever the file is.
std::vector<uint8_t> read_image_file(const std::string& path);

}  // namespace sim
