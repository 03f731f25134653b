// CNG's SHA-256: the FIPS 180-4 example digests, bytes fed in pieces, and the
// statuses a caller gets for a wrong handle, algorithm or buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

std::string Hex(const UCHAR* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// The digest of `bytes` fed in pieces of at most `piece` bytes.
std::string Sha256(const std::string& bytes, size_t piece) {
    BCRYPT_ALG_HANDLE alg = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_SUCCESS);
    EXPECT_EQ(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
    for (size_t at = 0; at < bytes.size(); at += piece) {
        const size_t n = std::min(piece, bytes.size() - at);
        EXPECT_EQ(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data() + at)),
                                 static_cast<ULONG>(n), 0),
                  STATUS_SUCCESS);
    }
    UCHAR out[32] = {};
    EXPECT_EQ(BCryptFinishHash(hash, out, sizeof out, 0), STATUS_SUCCESS);
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(alg, 0), STATUS_SUCCESS);
    return Hex(out, sizeof out);
}

TEST(BCrypt, Sha256GivesTheStandardsExampleDigestsWholeAndInPieces) {
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        // Whole, byte by byte (a short input) or in pieces that cross the
        // 64-byte blocks unevenly.
        EXPECT_EQ(Sha256(c.bytes, c.bytes.size() + 1), c.digest) << c.bytes.size() << " bytes whole";
        EXPECT_EQ(Sha256(c.bytes, c.bytes.size() < 100 ? 1 : 4093), c.digest) << c.bytes.size() << " bytes in pieces";
    }
}

TEST(BCrypt, RefusesUnknownAlgorithmsHandlesAndWrongBuffers) {
    BCRYPT_ALG_HANDLE alg = reinterpret_cast<BCRYPT_ALG_HANDLE>(1);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&alg, u"NOSUCHHASH", nullptr, 0), STATUS_NOT_FOUND);
    EXPECT_EQ(alg, nullptr);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, u"No Such Provider", 0), STATUS_NOT_FOUND);
    EXPECT_EQ(BCryptOpenAlgorithmProvider(nullptr, BCRYPT_SHA256_ALGORITHM, nullptr, 0), STATUS_INVALID_PARAMETER);

    int notAHandle = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    UCHAR out[32] = {};
    EXPECT_EQ(BCryptCreateHash(&notAHandle, &hash, nullptr, 0, nullptr, 0, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptHashData(&notAHandle, out, 1, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptFinishHash(&notAHandle, out, sizeof out, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptDestroyHash(&notAHandle), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(&notAHandle, 0), STATUS_INVALID_HANDLE);

    ASSERT_EQ(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, MS_PRIMITIVE_PROVIDER, 0), STATUS_SUCCESS);
    // An algorithm handle is no hash handle, nor the reverse.
    EXPECT_EQ(BCryptHashData(alg, out, 1, 0), STATUS_INVALID_HANDLE);
    UCHAR object[16] = {};
    EXPECT_EQ(BCryptCreateHash(alg, &hash, object, sizeof object, nullptr, 0, 0), STATUS_BUFFER_TOO_SMALL);
    ASSERT_EQ(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0), STATUS_SUCCESS);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(hash, 0), STATUS_INVALID_HANDLE);
    ASSERT_EQ(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>("abc")), 3, 0), STATUS_SUCCESS);
    // An output that is not the digest's length writes nothing and leaves
    // the hash as it was.
    UCHAR small[31] = {};
    EXPECT_EQ(BCryptFinishHash(hash, small, sizeof small, 0), STATUS_INVALID_PARAMETER);
    UCHAR large[33] = {};
    EXPECT_EQ(BCryptFinishHash(hash, large, sizeof large, 0), STATUS_INVALID_PARAMETER);
    ASSERT_EQ(BCryptFinishHash(hash, out, sizeof out, 0), STATUS_SUCCESS);
    EXPECT_EQ(Hex(out, sizeof out), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A finished hash takes no more bytes; a destroyed one nothing at all.
    EXPECT_EQ(BCryptHashData(hash, out, 1, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptFinishHash(hash, out, sizeof out, 0), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_SUCCESS);
    EXPECT_EQ(BCryptDestroyHash(hash), STATUS_INVALID_HANDLE);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(alg, 0), STATUS_SUCCESS);
    EXPECT_EQ(BCryptCloseAlgorithmProvider(alg, 0), STATUS_INVALID_HANDLE);
}

}  // namespace
