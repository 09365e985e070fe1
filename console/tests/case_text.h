// Texts and short lists as the console's case tables write them: plain
// constant data that the host tests and the test program on the emulated
// board both compile, with no library behind it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <initializer_list>

namespace console_cases {

// A run of bytes of known length, NULs included.
struct piece {
    const char* bytes = "";
    uint32_t length = 0;

    constexpr piece() = default;
    template <size_t size>
    constexpr piece(const char (&literal)[size]) : bytes(literal), length(size - 1) {}
};

// A text as a head, a piece repeated some number of times and a tail, so that
// the rows at the 256-character limit read as what they are.
struct text {
    piece head;
    piece repeated;
    uint32_t times = 0;
    piece tail;

    constexpr text() = default;
    constexpr text(piece head, piece repeated, uint32_t times, piece tail)
        : head(head), repeated(repeated), times(times), tail(tail) {}
    constexpr text(piece whole) : head(whole) {}
    template <size_t size>
    constexpr text(const char (&literal)[size]) : head(literal) {}

    constexpr uint32_t length() const { return head.length + repeated.length * times + tail.length; }
};

constexpr text times(uint32_t count, piece repeated) { return {piece(), repeated, count, piece()}; }
constexpr text operator+(piece head, text rest) { return {head, rest.repeated, rest.times, rest.tail}; }
constexpr text operator+(text rest, piece tail) { return {rest.head, rest.repeated, rest.times, tail}; }

// Writes the text's bytes from destination on, without a NUL.
inline void write_text(char* destination, const text& written) {
    for (uint32_t i = 0; i < written.head.length; ++i) *destination++ = written.head.bytes[i];
    for (uint32_t n = 0; n < written.times; ++n) {
        for (uint32_t i = 0; i < written.repeated.length; ++i) *destination++ = written.repeated.bytes[i];
    }
    for (uint32_t i = 0; i < written.tail.length; ++i) *destination++ = written.tail.bytes[i];
}

// A list of a few values, written as a braced list in a row.
template <typename value, uint32_t capacity>
struct short_list {
    value items[capacity] = {};
    uint32_t size = 0;

    constexpr short_list() = default;
    constexpr short_list(std::initializer_list<value> values) : size(static_cast<uint32_t>(values.size())) {
        uint32_t i = 0;
        for (const value& v : values) items[i++] = v;
    }
    constexpr const value* begin() const { return items; }
    constexpr const value* end() const { return items + size; }
};

}  // namespace console_cases
