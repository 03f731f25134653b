// Name look-ups through the machine's hosts file, and socket options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/winsock/winsock2.h"
#include "support/machine_fixture.h"

namespace {

class HostsFileTest : public MachineTest {
protected:
    void WriteHosts(const std::string& text) {
        std::string path;
        DWORD err = 0;
        ASSERT_TRUE(winsim::MapPath(u"C:\\Windows\\System32\\drivers\\etc\\hosts", path, &err));
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // The IPv4 addresses a name resolves to, or "" when it does not resolve.
    std::string Resolve(const std::string& name) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        addrinfo* found = nullptr;
        if (getaddrinfo(name.c_str(), "9100", &hints, &found) != 0) return "";
        std::string out;
        for (addrinfo* a = found; a; a = a->ai_next) {
            const auto* b = reinterpret_cast<const unsigned char*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr);
            out += (out.empty() ? "" : " ") + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." +
                   std::to_string(b[2]) + "." + std::to_string(b[3]);
        }
        freeaddrinfo(found);
        return out;
    }
};

// Names match as DNS matches them: ASCII letters without regard to case,
// every other byte exactly (two different malformed UTF-8 bytes are not one name).
TEST_F(HostsFileTest, NamesMatchAsciiCaseInsensitivelyAndOtherBytesExactly) {
    WriteHosts("192.0.2.10 Printer.Local # office\n"
               "192.0.2.11 printer.\x8d" "ocal\n"
               "192.0.2.12 caf\xc3\xa9.local\n");
    const struct { const char* name; const char* addresses; } cases[] = {
        {"printer.local", "192.0.2.10"},
        {"PRINTER.LOCAL", "192.0.2.10"},
        {"printer.\x8d" "ocal", "192.0.2.11"},
        {"printer.\xec" "ocal", ""},
        {"caf\xc3\xa9.local", "192.0.2.12"},
        {"CAF\xc3\x89.local", ""},  // no case folding beyond ASCII
        {"office", ""},             // a comment is no name
    };
    for (const auto& c : cases) EXPECT_EQ(Resolve(c.name), c.addresses) << c.name;
}

// A receive buffer of any size is granted, as Windows grants it without a
// system-wide cap; a negative size, a value shorter than an int or a closed
// socket is refused with the error Windows gives.
TEST(WinsockOptions, ReceiveBufferOfAnySize) {
    WSADATA wsa;
    ASSERT_EQ(WSAStartup(0x0202, &wsa), 0);
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    ASSERT_NE(s, INVALID_SOCKET);
    auto set = [&](int bytes, int length) {
        return setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), length);
    };
    EXPECT_EQ(set(64 << 20, sizeof(int)), 0);
    EXPECT_EQ(set(0, sizeof(int)), 0);
    const struct {
        int bytes, length;
        int error;
    } refused[] = {{-1, sizeof(int), WSAEINVAL}, {4096, 2, WSAEFAULT}};
    for (const auto& r : refused) {
        EXPECT_EQ(set(r.bytes, r.length), SOCKET_ERROR) << r.bytes;
        EXPECT_EQ(WSAGetLastError(), r.error) << r.bytes;
    }
    ASSERT_EQ(closesocket(s), 0);
    EXPECT_EQ(set(4096, sizeof(int)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WSACleanup();
}

}  // namespace
