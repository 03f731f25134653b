/*
 * Keeps the process table that the process-status calls answer from. The table is the calling
 * program itself, built fresh from GetCurrentProcessId and the ExeName setting, followed by the
 * entries added with Process_Add or Process_Enter, all under one mutex. OpenProcess wraps an
 * identifier and the requested access in a handle object. Every call that takes a process handle
 * goes through EntryFor, which checks that access and looks the identifier up in the table again,
 * so an entry removed in the meantime fails there. TerminateProcess only removes an added entry
 * and appends it to the record of terminations.
 */
#include "psapi.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "../base/text.h"
#include "../files/files.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "kernel.h"

#ifndef ERROR_PARTIAL_COPY
#define ERROR_PARTIAL_COPY 299L
#endif
#ifndef ERROR_NOACCESS
#define ERROR_NOACCESS 998L
#endif

namespace winsim {
namespace {

// Guards g_added and g_terminated; ListLocked expects its caller to hold it.
std::mutex g_mutex;
std::vector<ProcessEntry> g_added;
std::vector<ProcessTermination> g_terminated;

// Every process's main module has this handle value in its own address space.
HMODULE const kMainModule = reinterpret_cast<HMODULE>(static_cast<ULONG_PTR>(0x140000000ull));

struct ProcessObject : HandleObject {
    DWORD id;
    DWORD access;
    ProcessObject(DWORD i, DWORD a) : id(i), access(a) {}
    const char* Kind() const override { return "process"; }
};

// The calling program's own row, rebuilt at each listing so that it follows the current ExeName
// setting. It can be opened, but TerminateProcess refuses it with ERROR_ACCESS_DENIED.
ProcessEntry Self() {
    ProcessEntry e;
    e.id = GetCurrentProcessId();
    e.mainModule = Widen(Machine_Settings().exeName);
    e.terminable = false;
    return e;
}

// Self always comes first. An added entry with Self's id stays in g_added but is never listed, so
// Self cannot be replaced.
std::vector<ProcessEntry> ListLocked() {
    std::vector<ProcessEntry> all{Self()};
    for (const ProcessEntry& e : g_added)
        if (e.id != all[0].id) all.push_back(e);
    return all;
}

// The entry behind a process handle that was opened with `need`; false with
// the last error set otherwise.
bool EntryFor(HANDLE h, DWORD need, ProcessEntry& out) {
    DWORD id, access;
    // The current process's pseudo-handle carries full access without being registered.
    if (h == GetCurrentProcess()) {
        id = GetCurrentProcessId();
        access = PROCESS_ALL_ACCESS;
    } else {
        auto* p = dynamic_cast<ProcessObject*>(Handle_Lookup(h));
        if (!p) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        id = p->id;
        access = p->access;
    }
    // Every bit of need must have been asked for at OpenProcess. For example, a handle opened with
    // PROCESS_QUERY_INFORMATION alone fails EnumProcessModules, which also needs PROCESS_VM_READ.
    if ((access & need) != need) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const ProcessEntry& e : ListLocked()) {
        if (e.id == id) {
            out = e;
            return true;
        }
    }
    SetLastError(ERROR_PARTIAL_COPY);  // the process has ended
    return false;
}

}  // namespace

void Process_Add(const ProcessEntry& entry) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (ProcessEntry& e : g_added) {
        // Replacing in place keeps the entry's position in the table.
        if (e.id == entry.id) {
            e = entry;
            return;
        }
    }
    g_added.push_back(entry);
}

DWORD Process_Enter(const std::u16string& mainModule) {
    std::lock_guard<std::mutex> lock(g_mutex);
    DWORD id = 0x4000;
    // The new id is 0x4000 or four above the largest listed id, whichever is greater: with ids
    // 1200 and 0x4000 listed, it is 0x4004.
    for (const ProcessEntry& e : ListLocked()) id = std::max<DWORD>(id, e.id + 4);
    ProcessEntry entry;
    entry.id = id;
    entry.mainModule = mainModule;
    g_added.push_back(entry);
    return id;
}

std::vector<ProcessEntry> Process_List() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return ListLocked();
}

std::vector<ProcessTermination> Process_Terminations() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_terminated;
}

void Process_Reset() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_added.clear();
    g_terminated.clear();
}

}  // namespace winsim

using namespace winsim;

extern "C" {

BOOL EnumProcesses(DWORD* ids, DWORD cb, LPDWORD needed) {
    // A zero-length buffer may be null; the call then only reports 0 bytes.
    if (!needed || (cb && !ids)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<ProcessEntry> all = Process_List();
    // Only whole identifiers fit. With cb = 10, two are written and *needed reports 8 bytes, not
    // the size of the whole list.
    size_t n = std::min<size_t>(all.size(), cb / sizeof(DWORD));
    for (size_t i = 0; i < n; ++i) ids[i] = all[i].id;
    *needed = static_cast<DWORD>(n * sizeof(DWORD));
    return TRUE;
}

HANDLE OpenProcess(DWORD access, BOOL, DWORD id) {
    if (id == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    for (const ProcessEntry& e : Process_List()) {
        if (e.id != id) continue;
        if (!e.openable) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        // The handle keeps only the id and the requested access; the entry itself is looked up
        // again at each use.
        return Handle_Register(new ProcessObject(id, access));
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}

BOOL EnumProcessModules(HANDLE h, HMODULE* modules, DWORD cb, LPDWORD needed) {
    ProcessEntry e;
    if (!EntryFor(h, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, e)) return FALSE;
    if (!needed || (cb && !modules)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // A buffer smaller than one module handle gets nothing, but *needed still reports the size it
    // needs.
    if (cb >= sizeof(HMODULE)) modules[0] = kMainModule;
    *needed = sizeof(HMODULE);
    return TRUE;
}

DWORD GetModuleBaseNameW(HANDLE h, HMODULE module, LPWSTR name, DWORD size) {
    ProcessEntry e;
    if (!EntryFor(h, PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, e)) return 0;
    if (module && module != kMainModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!name || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // With no separator, find_last_of gives npos and npos + 1 wraps to 0, so a bare name is taken
    // whole.
    std::u16string base = e.mainModule.substr(e.mainModule.find_last_of(u"\\/") + 1);
    // Leaves room for the terminator: "notepad.exe" with size 5 copies "note" and returns 4.
    size_t n = std::min<size_t>(base.size(), size - 1);
    std::memcpy(name, base.data(), n * sizeof(WCHAR));
    name[n] = 0;
    return static_cast<DWORD>(n);
}

BOOL TerminateProcess(HANDLE h, UINT code) {
    ProcessEntry e;
    if (!EntryFor(h, PROCESS_TERMINATE, e)) return FALSE;
    if (!e.terminable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_added.begin(); it != g_added.end(); ++it) {
        if (it->id == e.id) {
            g_added.erase(it);
            break;
        }
    }
    // The handle stays open, but later calls through it fail in EntryFor with ERROR_PARTIAL_COPY,
    // since the id is gone from the table.
    g_terminated.push_back({e.id, e.mainModule, code});
    return TRUE;
}

}  // extern "C"
