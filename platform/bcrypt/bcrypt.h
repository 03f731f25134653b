// Hashing through the system (CNG's primitive provider): the SHA-256 subset
// the product calls, on libcrypto's EVP interface.
#pragma once

#include "../base/wintypes.h"

typedef LONG NTSTATUS;
#define STATUS_SUCCESS ((NTSTATUS)0x00000000L)
#define STATUS_INVALID_HANDLE ((NTSTATUS)0xC0000008L)
#define STATUS_INVALID_PARAMETER ((NTSTATUS)0xC000000DL)
#define STATUS_NO_MEMORY ((NTSTATUS)0xC0000017L)
#define STATUS_BUFFER_TOO_SMALL ((NTSTATUS)0xC0000023L)
#define STATUS_NOT_FOUND ((NTSTATUS)0xC0000225L)
#define BCRYPT_SUCCESS(Status) (((NTSTATUS)(Status)) >= 0)

typedef PVOID BCRYPT_HANDLE;
typedef PVOID BCRYPT_ALG_HANDLE;
typedef PVOID BCRYPT_HASH_HANDLE;

#define BCRYPT_SHA256_ALGORITHM u"SHA256"
#define MS_PRIMITIVE_PROVIDER u"Microsoft Primitive Provider"

// The size of the hash object a caller may pass to BCryptCreateHash (the
// stand-in keeps the object itself and only checks the size).
#define QM_BCRYPT_HASH_OBJECT_LENGTH 512

extern "C" {
// Opens the algorithm `pszAlgId` (BCRYPT_SHA256_ALGORITHM) of the provider
// `pszImplementation` (null or MS_PRIMITIVE_PROVIDER): STATUS_NOT_FOUND for an
// algorithm or provider the system does not have; STATUS_INVALID_PARAMETER for
// a null handle pointer or algorithm, or any flag (the stand-in offers none).
WINAPI_EXPORT NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE* phAlgorithm, LPCWSTR pszAlgId,
                                                   LPCWSTR pszImplementation, ULONG dwFlags);
// STATUS_INVALID_HANDLE for a handle that is not an open algorithm.
WINAPI_EXPORT NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG dwFlags);
// A hash of the algorithm.  pbHashObject may be null (the system keeps the
// object); a caller's object shorter than QM_BCRYPT_HASH_OBJECT_LENGTH fails
// with STATUS_BUFFER_TOO_SMALL.  A secret (an HMAC key) or a flag is
// STATUS_INVALID_PARAMETER: the stand-in opens no HMAC algorithm.
WINAPI_EXPORT NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE hAlgorithm, BCRYPT_HASH_HANDLE* phHash, PUCHAR pbHashObject,
                                        ULONG cbHashObject, PUCHAR pbSecret, ULONG cbSecret, ULONG dwFlags);
// Adds bytes to the hash; STATUS_INVALID_HANDLE for a handle that is not a
// hash, or one already finished.
WINAPI_EXPORT NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hHash, PUCHAR pbInput, ULONG cbInput, ULONG dwFlags);
// Writes the hash value: cbOutput must be exactly its length (32 for
// SHA-256), else STATUS_INVALID_PARAMETER and the hash stays as it was.  The
// hash is spent afterwards (only BCryptDestroyHash takes it).
WINAPI_EXPORT NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hHash, PUCHAR pbOutput, ULONG cbOutput, ULONG dwFlags);
WINAPI_EXPORT NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hHash);
}

namespace winsim {
// From now on every BCryptHashData and BCryptFinishHash fails with `status`
// (STATUS_SUCCESS: they work again): how a test makes the system's hashing
// fail.
WINAPI_EXPORT void BCrypt_InjectFailure(NTSTATUS status);
}  // namespace winsim

// ---- In detail ----
// `bcrypt/` — `BCryptOpenAlgorithmProvider`, `BCryptCreateHash`, `BCryptHashData`,
// `BCryptFinishHash`, `BCryptDestroyHash` and `BCryptCloseAlgorithmProvider` for SHA-256, over
// libcrypto's EVP digests (libssl-dev). Handles are checked against the live ones: an unknown,
// closed or destroyed handle is STATUS_INVALID_HANDLE, never a crash. `BCrypt_InjectFailure` makes
// hashing fail on purpose.
