// A buffer whose last byte sits right in front of an inaccessible page, so a
// read or write one byte past its end faults at once.
#pragma once

#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <stdexcept>

class guarded_buffer {
public:
    explicit guarded_buffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t data_pages = (size + page - 1) / page;
        mapping_size_ = (data_pages + 1) * page;
        void* mapping = mmap(nullptr, mapping_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) throw std::runtime_error("guarded_buffer: mmap failed");
        mapping_ = static_cast<uint8_t*>(mapping);
        if (mprotect(mapping_ + data_pages * page, page, PROT_NONE) != 0) {
            munmap(mapping_, mapping_size_);
            throw std::runtime_error("guarded_buffer: mprotect failed");
        }
        data_ = mapping_ + data_pages * page - size;
    }

    guarded_buffer(std::span<const uint8_t> contents) : guarded_buffer(contents.size()) {
        if (!contents.empty()) std::memcpy(data_, contents.data(), contents.size());
    }

    guarded_buffer(const guarded_buffer&) = delete;
    guarded_buffer& operator=(const guarded_buffer&) = delete;
    ~guarded_buffer() { munmap(mapping_, mapping_size_); }

    uint8_t* data() { return data_; }
    uint8_t* end() { return data_ + size_; }
    size_t size() const { return size_; }

    // Makes the whole buffer inaccessible too, so that any access faults.
    void forbid_access() { mprotect(mapping_, mapping_size_, PROT_NONE); }

private:
    uint8_t* mapping_ = nullptr;
    size_t mapping_size_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};
