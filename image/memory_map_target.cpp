// The memory map on the board: the linker script's symbols.
#include "image/memory_map.h"

extern "C" {
extern const uint8_t payload_start[];
extern const uint8_t image_end[];
extern boot_globals globals_area;
extern uint32_t probability_workspace[];
}

namespace memory_map {

const uint8_t* payload_start() { return ::payload_start; }
const uint8_t* image_end() { return ::image_end; }
boot_globals& globals_area() { return ::globals_area; }
uint32_t* probability_workspace() { return ::probability_workspace; }
uint8_t* kernel_area() { return reinterpret_cast<uint8_t*>(kernel_load_address); }

}  // namespace memory_map
