// Host tests place the loader's areas in buffers of their own.
#pragma once

#include <stdint.h>

namespace memory_map_host {

// A fresh boot over the payload [start, end): the payload stands where the
// loader reads it, and globals_area is all zero, as startup leaves it.
// Tests usually end the payload at an inaccessible page so that a read past
// the image end faults.
void begin_boot(const uint8_t* start, const uint8_t* end);
// The buffer that stands in for kernel_area at 0x80001000.
void set_kernel_area(uint8_t* area);
// The buffer that stands in for probability_workspace.
void set_probability_workspace(uint32_t* workspace);

}  // namespace memory_map_host
