// Anonymous pipes: bytes in order, peeking without taking, end of file only
// when every write end is closed (children's copies too), a gone reader, the
// standard handles a child receives and the handle inheritance rules.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kernel/process.h"
#include "platform/pipes/anonymous.h"
#include "script_program.h"
#include "support/machine_fixture.h"

namespace {

class AnonymousPipe : public ScriptProgramTest {
protected:
    // Reads until end of file; false when a read fails otherwise.
    static bool ReadAll(HANDLE h, std::string& out) {
        char buf[256];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(h, buf, sizeof buf, &got, nullptr)) return GetLastError() == ERROR_BROKEN_PIPE;
            out.append(buf, got);
        }
    }
};

TEST_F(AnonymousPipe, BytesPeekEndOfFileAndAGoneReader) {
    const size_t pipes = winsim::Handle_CountKind("anonymous pipe");
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    EXPECT_EQ(winsim::Handle_CountKind("anonymous pipe"), pipes + 2);
    DWORD flags = 7;
    ASSERT_TRUE(GetHandleInformation(r, &flags));
    EXPECT_EQ(flags, 0u);  // no security attributes: not inheritable

    DWORD n = 0, avail = 9;
    ASSERT_TRUE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(avail, 0u);  // nothing yet, and a writer is open: no end of file
    ASSERT_TRUE(WriteFile(w, "abcdef", 6, &n, nullptr));
    EXPECT_EQ(n, 6u);
    char peek[4] = {};
    ASSERT_TRUE(PeekNamedPipe(r, peek, 3, &n, &avail, nullptr));
    EXPECT_EQ(std::string(peek, n), "abc");
    EXPECT_EQ(avail, 6u);
    char buf[16] = {};
    ASSERT_TRUE(ReadFile(r, buf, 4, &n, nullptr));  // peeked bytes are still there
    EXPECT_EQ(std::string(buf, n), "abcd");
    EXPECT_FALSE(WriteFile(r, "x", 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(CloseHandle(w));
    ASSERT_TRUE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), "ef");
    EXPECT_FALSE(PeekNamedPipe(r, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_FALSE(ReadFile(r, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(r));

    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    EXPECT_TRUE(CloseHandle(r));
    EXPECT_FALSE(WriteFile(w, "x", 1, &n, nullptr));  // the process goes on
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    EXPECT_TRUE(CloseHandle(w));
    EXPECT_EQ(winsim::Handle_CountKind("anonymous pipe"), pipes);

    EXPECT_FALSE(CreatePipe(nullptr, &w, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(PeekNamedPipe(nullptr, nullptr, 0, nullptr, &avail, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The usual plumbing of a program whose output is read: input from the null
// device, output into an inheritable write end, the read end kept back.
TEST_F(AnonymousPipe, ChildWritesIntoTheInheritedWriteEnd) {
    std::u16string tool = Program(u"tool.exe", "read line; echo \"in:[$line]\"; printf out; echo err >&2; exit 4");
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
    ASSERT_TRUE(SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0));
    HANDLE nul = CreateFileW(u"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nul;
    si.hStdOutput = w;
    si.hStdError = w;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(tool.c_str(), nullptr, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_TRUE(CloseHandle(w));  // the child's copy is the last writer
    EXPECT_TRUE(CloseHandle(nul));
    std::string out;
    EXPECT_TRUE(ReadAll(r, out));
    EXPECT_EQ(out, "in:[]\nouterr\n");
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 4u);
    for (HANDLE h : {pi.hProcess, pi.hThread, r}) EXPECT_TRUE(CloseHandle(h));
}

// Handles reach a child only when the child inherits and the handle is
// inheritable; otherwise its streams are the null device.
TEST_F(AnonymousPipe, OnlyInheritableHandlesOfAnInheritingChildArrive) {
    std::u16string tool = Program(u"echo.exe", "printf hello");
    struct Case {
        BOOL inheritHandles;
        bool inheritableEnd;
        const char* expected;
    } cases[] = {{TRUE, true, "hello"}, {FALSE, true, ""}, {TRUE, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inheritHandles << c.inheritableEnd);
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, c.inheritableEnd ? TRUE : FALSE};
        HANDLE r = nullptr, w = nullptr;
        ASSERT_TRUE(CreatePipe(&r, &w, &sa, 0));
        STARTUPINFOW si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = w;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(
            CreateProcessW(tool.c_str(), nullptr, nullptr, nullptr, c.inheritHandles, 0, nullptr, nullptr, &si, &pi));
        EXPECT_TRUE(CloseHandle(w));
        std::string out;
        EXPECT_TRUE(ReadAll(r, out));
        EXPECT_EQ(out, c.expected);
        WaitForSingleObject(pi.hProcess, INFINITE);
        for (HANDLE h : {pi.hProcess, pi.hThread, r}) EXPECT_TRUE(CloseHandle(h));
    }
}

TEST_F(AnonymousPipe, StandardHandlesAndTheNullDevice) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    ASSERT_NE(err, nullptr);
    ASSERT_NE(err, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), err);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(err, &flags));
    EXPECT_EQ(flags, static_cast<DWORD>(HANDLE_FLAG_INHERIT));
    EXPECT_EQ(GetStdHandle(12345), INVALID_HANDLE_VALUE);

    HANDLE nul = CreateFileW(u"nul", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(nul, INVALID_HANDLE_VALUE);
    DWORD n = 9;
    EXPECT_TRUE(WriteFile(nul, "gone", 4, &n, nullptr));
    EXPECT_EQ(n, 4u);
    char buf[4];
    EXPECT_TRUE(ReadFile(nul, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u);
    EXPECT_TRUE(CloseHandle(nul));
    EXPECT_FALSE(SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
