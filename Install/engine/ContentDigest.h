// SHA-256 of bytes, as lower-case hex: what identifies a file's content in
// the install record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ContentDigest {
public:
    ContentDigest();
    void Add(const void* data, size_t size);
    // The digest of everything added, 64 hex digits; the object is spent.
    std::string Hex();

private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t used_ = 0;
    uint64_t total_ = 0;
};

// The digest of `bytes`.
std::string DigestHex(const std::string& bytes);
