// The SHA-256 of bytes as lower-case hex, through the stand-in's CNG (itself
// checked against the standard's examples in tests/platform): what the
// install record's file identities are compared with.
#pragma once

#include <string>

#include "platform/win32.h"

namespace qmtest {

// "" when a call failed.
inline std::string Sha256Hex(const std::string& bytes) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    UCHAR value[32] = {};
    if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != STATUS_SUCCESS) return {};
    const bool ok = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == STATUS_SUCCESS &&
                    BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                                   static_cast<ULONG>(bytes.size()), 0) == STATUS_SUCCESS &&
                    BCryptFinishHash(hash, value, sizeof value, 0) == STATUS_SUCCESS;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!ok) return {};
    std::string out;
    for (UCHAR b : value) {
        out += "0123456789abcdef"[b >> 4];
        out += "0123456789abcdef"[b & 15];
    }
    return out;
}

// What the install record says identifies a file of these bytes.
inline std::string FileIdentityOf(const std::string& bytes) {
    return std::to_string(bytes.size()) + ":" + Sha256Hex(bytes);
}

}  // namespace qmtest
