#include "image/memory_map_host.h"

#include "image/memory_map.h"

namespace {

const uint8_t* payload_first = nullptr;
const uint8_t* payload_end = nullptr;
uint8_t* kernel_buffer = nullptr;
uint32_t* workspace_buffer = nullptr;
// The setters leave this alone: what one run writes through globals_area() is still there for the
// next.
boot_globals globals;

}  // namespace

namespace memory_map_host {

void begin_boot(const uint8_t* start, const uint8_t* end) {
    payload_first = start;
    payload_end = end;
    globals = boot_globals{};
}

void set_kernel_area(uint8_t* area) { kernel_buffer = area; }

void set_probability_workspace(uint32_t* workspace) { workspace_buffer = workspace; }

}  // namespace memory_map_host

namespace memory_map {

const uint8_t* payload_start() { return payload_first; }
const uint8_t* image_end() { return payload_end; }
boot_globals& globals_area() { return globals; }
uint32_t* probability_workspace() { return workspace_buffer; }
uint8_t* kernel_area() { return kernel_buffer; }

}  // namespace memory_map
