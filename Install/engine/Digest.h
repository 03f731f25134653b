// SHA-256 of bytes, as lower-case hex, through the system's hashing (CNG):
// what identifies a file's content, a value or a queue in the install record.
// Every call of the system's is checked: a hash that failed gives "", never
// a digest that could be taken for real.
#pragma once

#include <cstddef>
#include <string>

#include "platform/win32.h"

class Digest {
public:
    Digest();
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;
    // False once a call failed (the digest is then "").
    bool Add(const void* data, size_t size);
    // The digest of everything added, 64 hex digits, or "" when a call
    // failed; the object is spent.
    std::string Hex();

private:
    BCRYPT_HASH_HANDLE hash_ = nullptr;
    bool ok_ = false;
};

// The digest of `bytes` ("" when the system's hashing failed).
std::string DigestHex(const std::string& bytes);
