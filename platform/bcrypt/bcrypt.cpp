/*
 * Implements the SHA-256 subset of the CNG hashing calls on top of libcrypto's EVP digests.
 * Handles are raw heap pointers, each recorded in a global set guarded by g_mutex, and every call
 * first checks that set, so a handle never opened, or already closed or destroyed, gets
 * STATUS_INVALID_HANDLE without being dereferenced. Callers open an algorithm, create a hash from
 * it, feed bytes with BCryptHashData, call BCryptFinishHash once, then destroy the hash and close
 * the algorithm. A status stored by BCrypt_InjectFailure makes data and finish calls fail once
 * their parameters pass their checks.
 */
#include "bcrypt.h"

#include <openssl/evp.h>

#include <mutex>
#include <new>
#include <set>
#include <string_view>

namespace {

// md points to the digest returned by EVP_sha256, which is neither owned nor freed here.
struct Algorithm {
    const EVP_MD* md;
};

// ctx is owned and freed only in BCryptDestroyHash; length is the digest size (32 for SHA-256)
// that BCryptFinishHash requires exactly.
struct Hash {
    EVP_MD_CTX* ctx;
    ULONG length;
    bool finished = false;
};

std::mutex g_mutex;
// Membership in these sets is what makes a pointer a valid handle.
std::set<Algorithm*> g_algorithms;
std::set<Hash*> g_hashes;
NTSTATUS g_injected = STATUS_SUCCESS;  // BCrypt_InjectFailure

// The caller must hold g_mutex. count compares pointer values only, so a stale handle is rejected
// without being read.
Hash* LiveHash(BCRYPT_HASH_HANDLE h) {
    auto* hash = static_cast<Hash*>(h);
    return g_hashes.count(hash) ? hash : nullptr;
}

// The live hash behind the handle while it takes bytes (null when none).
// Its bytes are hashed outside the table's lock: one hash is used by one
// thread at a time, as on Windows.
Hash* UnfinishedHash(BCRYPT_HASH_HANDLE h) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Hash* hash = LiveHash(h);
    return hash && !hash->finished ? hash : nullptr;
}

NTSTATUS Injected() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_injected;
}

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* phAlgorithm, LPCWSTR pszAlgId, LPCWSTR pszImplementation,
                                     ULONG dwFlags) {
    // Any nonzero flag is rejected, since no flags are supported.
    if (!phAlgorithm || !pszAlgId || dwFlags != 0) return STATUS_INVALID_PARAMETER;
    *phAlgorithm = nullptr;
    // The algorithm name must equal "SHA256" exactly, with matching case.
    if (std::u16string_view(pszAlgId) != BCRYPT_SHA256_ALGORITHM) return STATUS_NOT_FOUND;
    if (pszImplementation && std::u16string_view(pszImplementation) != MS_PRIMITIVE_PROVIDER) return STATUS_NOT_FOUND;
    auto* algorithm = new (std::nothrow) Algorithm{EVP_sha256()};
    if (!algorithm) return STATUS_NO_MEMORY;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_algorithms.insert(algorithm);
    *phAlgorithm = algorithm;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* algorithm = static_cast<Algorithm*>(hAlgorithm);
    if (!g_algorithms.erase(algorithm)) return STATUS_INVALID_HANDLE;
    delete algorithm;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE* phHash, PUCHAR pbHashObject,
                          ULONG cbHashObject, PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* algorithm = static_cast<Algorithm*>(hAlgorithm);
    if (!g_algorithms.count(algorithm)) return STATUS_INVALID_HANDLE;
    if (!phHash || pbSecret || cbSecret || dwFlags != 0) return STATUS_INVALID_PARAMETER;
    *phHash = nullptr;
    // A caller's object buffer is only size-checked and never written; a null buffer skips the
    // check.
    if (pbHashObject && cbHashObject < QM_BCRYPT_HASH_OBJECT_LENGTH) return STATUS_BUFFER_TOO_SMALL;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return STATUS_NO_MEMORY;
    if (EVP_DigestInit_ex(ctx, algorithm->md, nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return STATUS_NO_MEMORY;
    }
    auto* hash = new (std::nothrow) Hash{ctx, static_cast<ULONG>(EVP_MD_get_size(algorithm->md))};
    if (!hash) {
        EVP_MD_CTX_free(ctx);
        return STATUS_NO_MEMORY;
    }
    g_hashes.insert(hash);
    *phHash = hash;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags) {
    Hash* hash = UnfinishedHash(hHash);
    if (!hash) return STATUS_INVALID_HANDLE;
    // A null buffer with zero length is accepted, and zero bytes skip EVP_DigestUpdate.
    if ((!pbInput && cbInput) || dwFlags != 0) return STATUS_INVALID_PARAMETER;
    // The injected status is checked after the parameter checks, so bad arguments still report
    // STATUS_INVALID_PARAMETER.
    if (const NTSTATUS injected = Injected(); injected != STATUS_SUCCESS) return injected;
    if (cbInput && EVP_DigestUpdate(hash->ctx, pbInput, cbInput) != 1) return STATUS_INVALID_PARAMETER;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG dwFlags) {
    Hash* hash = UnfinishedHash(hHash);
    if (!hash) return STATUS_INVALID_HANDLE;
    // A wrong length returns before finalizing and leaves finished false, so the caller can call
    // again with the right size.
    if (!pbOutput || cbOutput != hash->length || dwFlags != 0) return STATUS_INVALID_PARAMETER;
    if (const NTSTATUS injected = Injected(); injected != STATUS_SUCCESS) return injected;
    unsigned int written = 0;
    if (EVP_DigestFinal_ex(hash->ctx, pbOutput, &written) != 1 || written != hash->length)
        return STATUS_INVALID_PARAMETER;
    // Set only on success; afterwards UnfinishedHash rejects the handle, so further data or finish
    // calls get STATUS_INVALID_HANDLE while BCryptDestroyHash still accepts it.
    hash->finished = true;
    return STATUS_SUCCESS;
}

NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hHash) {
    std::lock_guard<std::mutex> lock(g_mutex);
    Hash* hash = LiveHash(hHash);
    if (!hash) return STATUS_INVALID_HANDLE;
    // Removed from the set under the lock before freeing, so another thread's lookup cannot find
    // it afterwards.
    g_hashes.erase(hash);
    EVP_MD_CTX_free(hash->ctx);
    delete hash;
    return STATUS_SUCCESS;
}

void winsim::BCrypt_InjectFailure(NTSTATUS status) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_injected = status;
}
