// Line status sequences around the sending of one character, 'A': the values
// the status register is scripted to give, and every access of the port that
// must follow, in order. The recording fake and the emulated board's scripted
// status register are both held to them.
#pragma once

#include <stdint.h>

#include <ostream>
#include <string>
#include <vector>

#include "board/serial_port.h"

namespace line_status_cases {

struct port_access {
    bool write;      // a write of the transmit register, else a read of the line status
    uint32_t value;  // the word written or read

    bool operator==(const port_access&) const = default;
};

inline void PrintTo(const port_access& access, std::ostream* out) {
    *out << (access.write ? "write 0x" : "read 0x") << std::hex << access.value << std::dec;
}

constexpr port_access status(uint32_t value) { return {false, value}; }
constexpr port_access transmit(uint32_t word) { return {true, word}; }

// The accesses that send the bytes through an idle port: a status read
// before and after each character, whose word is the byte widened with its
// sign.
inline std::vector<port_access> idle_port_accesses(const std::string& wire) {
    std::vector<port_access> accesses;
    for (const char byte : wire) {
        accesses.push_back(status(serial_port::idle_line_status));
        accesses.push_back(transmit(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)))));
        accesses.push_back(status(serial_port::idle_line_status));
    }
    return accesses;
}

struct line_status_case {
    const char* behaviour;
    std::vector<uint32_t> script;  // then idle
    std::vector<port_access> accesses;
};

inline std::vector<line_status_case> cases() {
    constexpr uint32_t idle = serial_port::idle_line_status;
    return {
        {"an idle port costs one status read before and one after", {},
         {status(idle), transmit(0x41), status(idle)}},
        {"holding register empty alone does not start the write", {0x00, 0x20, 0x60},
         {status(0x00), status(0x20), status(0x60), transmit(0x41), status(idle)}},
        {"holding register empty alone does not end the call", {0x60, 0x20, 0x60},
         {status(0x60), transmit(0x41), status(0x20), status(0x60)}},
        {"received data pending beside transmitter empty is ready", {0x61, 0x61},
         {status(0x61), transmit(0x41), status(0x61)}},
        {"transmitter empty without holding register empty is ready", {0x41, 0x41},
         {status(0x41), transmit(0x41), status(0x41)}},
        {"every bit but transmitter empty is not ready", {0xBF, 0xC1, 0xBF, 0xFF},
         {status(0xBF), status(0xC1), transmit(0x41), status(0xBF), status(0xFF)}},
        {"busy to ready with other bits set, before and after the write", {0x01, 0x21, 0xA1, 0x61, 0x9F, 0x21, 0xE1},
         {status(0x01), status(0x21), status(0xA1), status(0x61), transmit(0x41), status(0x9F), status(0x21),
          status(0xE1)}},
    };
}

}  // namespace line_status_cases
