// Named pipes of the stand-in: "\\.\pipe\<name>" is a local socket under the
// machine root (<root>/pipes/<name>).  Clients use CreateFileW, WaitNamedPipeW,
// SetNamedPipeHandleState, WriteFile and CloseHandle; the servers are the
// test servers below (or another process using the same machine root).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

#define PIPE_READMODE_BYTE 0x00000000
#define PIPE_READMODE_MESSAGE 0x00000002
#define PIPE_WAIT 0x00000000
#define PIPE_NOWAIT 0x00000001
#define NMPWAIT_USE_DEFAULT_WAIT 0x00000000
#define NMPWAIT_WAIT_FOREVER 0xffffffff
#define SECURITY_ANONYMOUS (0 << 16)
#define SECURITY_IMPERSONATION (2 << 16)
#define SECURITY_DELEGATION (3 << 16)
#define SECURITY_CONTEXT_TRACKING 0x00040000
#define SECURITY_EFFECTIVE_ONLY 0x00080000

extern "C" {
// FALSE with ERROR_FILE_NOT_FOUND when no server has the pipe,
// ERROR_SEM_TIMEOUT when every instance stayed busy for the time out.
WINAPI_EXPORT BOOL WaitNamedPipeW(LPCWSTR lpNamedPipeName, DWORD nTimeOut);
WINAPI_EXPORT BOOL SetNamedPipeHandleState(HANDLE hNamedPipe, LPDWORD lpMode, LPDWORD lpMaxCollectionCount,
                                           LPDWORD lpCollectDataTimeout);
}

namespace winsim {

// The pipe side of CreateFileW (registered with the file calls when the
// stand-in loads): fails with ERROR_FILE_NOT_FOUND (no server) or
// ERROR_PIPE_BUSY (every instance in use).  WriteFile on the handle sends one
// message; CloseHandle disconnects.
WINAPI_EXPORT HANDLE Pipe_Open(LPCWSTR path, DWORD desiredAccess, DWORD flagsAndAttributes);

// What a server received in one write of a client.
struct PipeMessage {
    std::string bytes;
    DWORD clientFlags = 0;     // the client's CreateFileW flags (SECURITY_SQOS_PRESENT, ...)
    DWORD clientReadMode = 0;  // the client handle's mode at the write (PIPE_READMODE_*)
    unsigned long long connection = 0;  // connections numbered in the order they were granted, in this process
};

// A one-instance pipe server on a thread of this process, for tests.  While a
// client is connected, or while `busy` answers remain (-1: always), other
// clients get ERROR_PIPE_BUSY.
class WINAPI_EXPORT PipeServer {
public:
    PipeServer(const std::u16string& pipeName, int busy = 0);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    bool Running() const;
    void SetBusy(int busy);
    // Only opens are refused (-1: always) while waits see a free instance:
    // another client keeps taking the pipe first.
    void SetBusyOpens(int busyOpens);
    // Waits (real time, at most timeoutMs) until `count` messages arrived.
    bool WaitForMessages(size_t count, unsigned timeoutMs = 5000);
    std::vector<PipeMessage> Messages() const;
    unsigned OpenAttempts() const;  // CreateFileW calls that reached the server
    unsigned WaitProbes() const;    // WaitNamedPipeW probes that reached it

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace winsim

// ---- In detail ----
// `pipes/` — named pipes "\\.\pipe\<name>" as local sockets under `<root>/pipes/`, with
// one-instance test servers (busy and absent servers, the client's flags recorded).
