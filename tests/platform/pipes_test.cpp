// Named pipes: clients through the file calls, test servers under the
// machine root.
#include "support/machine_fixture.h"

namespace {

class PipeTest : public MachineTest {
protected:
    static constexpr char16_t kPipe[] = u"\\\\.\\pipe\\TestPipe";
    static HANDLE Open(DWORD flags = 0) {
        return CreateFileW(kPipe, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    }
};

TEST_F(PipeTest, NoServerMeansFileNotFoundAtOnce) {
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(WaitNamedPipeW(kPipe, 20000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A server that has gone leaves no pipe behind.
    { winsim::PipeServer gone(u"TestPipe"); }
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(PipeTest, EachWriteIsOneMessageWithTheClientsFlagsAndMode) {
    winsim::PipeServer server(u"testpipe");  // names match without regard to case
    ASSERT_TRUE(server.Running());
    HANDLE h = Open(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // One instance: a second client finds it busy.
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));

    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "abc", 3, &written, nullptr));
    EXPECT_EQ(written, 3u);
    DWORD mode = PIPE_READMODE_MESSAGE;
    EXPECT_TRUE(SetNamedPipeHandleState(h, &mode, nullptr, nullptr));
    EXPECT_TRUE(WriteFile(h, "de", 2, &written, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    ASSERT_TRUE(server.WaitForMessages(2));
    auto m = server.Messages();
    EXPECT_EQ(m[0].bytes, "abc");
    EXPECT_EQ(m[0].clientReadMode, static_cast<DWORD>(PIPE_READMODE_BYTE));
    EXPECT_EQ(m[1].bytes, "de");
    EXPECT_EQ(m[1].clientReadMode, static_cast<DWORD>(PIPE_READMODE_MESSAGE));
    EXPECT_EQ(m[1].clientFlags, static_cast<DWORD>(SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION));
    EXPECT_EQ(winsim::Handle_CountKind("pipe"), 0u);
    EXPECT_FALSE(SetNamedPipeHandleState(h, &mode, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(PipeTest, WaitingForABusyPipeEndsWhenAnInstanceIsFreeOrAtTheTimeOut) {
    winsim::Clock_SetVirtual(true);
    winsim::PipeServer server(u"TestPipe", 2);  // busy for two answers
    EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_BUSY));
    EXPECT_TRUE(WaitNamedPipeW(kPipe, 20000));
    EXPECT_EQ(server.WaitProbes(), 2u);
    HANDLE h = Open();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    server.SetBusy(-1);
    ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(WaitNamedPipeW(kPipe, 20000));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SEM_TIMEOUT));
    EXPECT_GE(GetTickCount64() - start, 20000u);
    EXPECT_LT(GetTickCount64() - start, 20100u);
}

}  // namespace
