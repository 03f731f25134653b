#include "Install/engine/Digest.h"

#include <algorithm>

#include "platform/win32.h"

namespace {

constexpr ULONG kSha256Length = 32;

// The SHA-256 provider, opened once for the process (null when it could
// not be opened: every digest fails then).
BCRYPT_ALG_HANDLE Sha256Provider() {
    static const BCRYPT_ALG_HANDLE provider = [] {
        BCRYPT_ALG_HANDLE h = nullptr;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            OutputDebugStringW(u"install: the system's SHA-256 could not be opened");
            return BCRYPT_ALG_HANDLE{};
        }
        return h;
    }();
    return provider;
}

}  // namespace

Digest::Digest() {
    const BCRYPT_ALG_HANDLE provider = Sha256Provider();
    ok_ = provider && BCRYPT_SUCCESS(BCryptCreateHash(provider, &hash_, nullptr, 0, nullptr, 0, 0));
    if (!ok_) hash_ = nullptr;
}

Digest::~Digest() {
    if (hash_) BCryptDestroyHash(hash_);
}

bool Digest::Add(const void* data, size_t size) {
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (ok_ && size > 0) {
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        ok_ = BCRYPT_SUCCESS(BCryptHashData(hash_, bytes, piece, 0));
        bytes += piece;
        size -= piece;
    }
    return ok_;
}

std::string Digest::Hex() {
    UCHAR value[kSha256Length] = {};
    if (!ok_ || !BCRYPT_SUCCESS(BCryptFinishHash(hash_, value, sizeof value, 0))) {
        ok_ = false;
        return {};
    }
    ok_ = false;  // spent
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (UCHAR b : value) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string DigestHex(const std::string& bytes) {
    Digest digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Hex();
}
