// Security identifiers and the process token.
#include "security.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "../base/text.h"
#include "../machine/internal.h"

#include "../files/files.h"
#include "../kernel/kernel.h"
#include "../machine/machine.h"

namespace {

// A SID as Windows lays it out: revision, count, authority, sub-authorities.
std::vector<BYTE> MakeSid(const BYTE (&authority)[6], std::initializer_list<DWORD> subs) {
    std::vector<BYTE> s(8 + 4 * subs.size());
    s[0] = 1;
    s[1] = static_cast<BYTE>(subs.size());
    std::memcpy(&s[2], authority, 6);
    size_t at = 8;
    for (DWORD v : subs) {
        // Sub-authorities are copied in host byte order, four bytes each, starting at offset 8;
        // for example two sub-authorities give a 16-byte SID.
        std::memcpy(&s[at], &v, 4);
        at += 4;
    }
    return s;
}

// Relies entirely on the count byte at offset 1, so callers check ValidSid first; a SID with two
// sub-authorities measures 8 + 4 * 2 = 16 bytes.
DWORD SidLength(const void* sid) { return 8 + 4u * static_cast<const BYTE*>(sid)[1]; }

// No buffer length is known here, so only the two header bytes are read: non-null, revision 1, and
// at most 15 sub-authorities.
bool ValidSid(const void* sid) {
    auto* b = static_cast<const BYTE*>(sid);
    return b && b[0] == 1 && b[1] <= 15;
}

// Records the access mask the token was opened with, which AdjustTokenPrivileges tests for
// TOKEN_ADJUST_PRIVILEGES; the kind "token" is how GetTokenInformation and CheckTokenMembership
// recognise the handle.
struct Token : winsim::HandleObject {
    DWORD access = 0;
    explicit Token(DWORD a) : access(a) {}
    const char* Kind() const override { return "token"; }
};

// Privileges by their Windows locally unique ids.
const struct {
    const char16_t* name;
    // The LowPart that LookupPrivilegeValueW hands out; the HighPart is always 0.
    DWORD luid;
    bool standardUser;  // held by every interactive user
} kPrivileges[] = {
    {u"SeIncreaseQuotaPrivilege", 5, false},     {u"SeSecurityPrivilege", 8, false},
    {u"SeTakeOwnershipPrivilege", 9, false},     {u"SeLoadDriverPrivilege", 10, false},
    {u"SeSystemtimePrivilege", 12, false},       {u"SeBackupPrivilege", 17, false},
    {u"SeRestorePrivilege", 18, false},          {u"SeShutdownPrivilege", 19, true},
    {u"SeDebugPrivilege", 20, false},            {u"SeSystemEnvironmentPrivilege", 22, false},
    {u"SeChangeNotifyPrivilege", 23, true},      {u"SeRemoteShutdownPrivilege", 24, false},
    {u"SeUndockPrivilege", 25, true},            {u"SeManageVolumePrivilege", 28, false},
    {u"SeImpersonatePrivilege", 29, false},      {u"SeCreateGlobalPrivilege", 30, false},
    {u"SeIncreaseWorkingSetPrivilege", 33, true}, {u"SeTimeZonePrivilege", 34, true},
    {u"SeCreateSymbolicLinkPrivilege", 35, false},
};

// Guards g_enabled, g_privReady and g_changes; every function below that touches them holds it,
// including EnsurePrivileges' callers.
std::mutex g_privMutex;
std::set<DWORD> g_enabled;  // the process token's enabled privileges (change-notify is on from the start)
// Set by the first EnsurePrivileges; Internal_ResetSecurity clears it so the next use reseeds
// g_enabled with change-notify alone.
bool g_privReady = false;
// Grows with each entry AdjustTokenPrivileges applies and is emptied only by
// Internal_ResetSecurity.
std::vector<winsim::PrivilegeChange> g_changes;

// A listed privilege is held when it is marked standardUser, or when the machine is an
// administrator with adminEnabled; an unlisted luid is never held. For example luid 19 (shutdown)
// is always held, luid 20 (debug) only on an unfiltered administrator token.
bool Holds(DWORD luid) {
    const winsim::MachineSettings& m = winsim::Machine_Settings();
    for (auto& p : kPrivileges)
        if (p.luid == luid) return p.standardUser || (m.isAdmin && m.adminEnabled);
    return false;
}

// Callers only pass luids already in g_enabled or accepted by Holds, which all come from
// kPrivileges.
const char16_t* PrivilegeName(DWORD luid) {
    for (auto& p : kPrivileges)
        if (p.luid == luid) return p.name;
    return u"";
}

// Must run under g_privMutex; the first call enables luid 23 (change-notify) and nothing else.
void EnsurePrivileges() {
    if (g_privReady) return;
    g_privReady = true;
    g_enabled = {23};
}

struct Group {
    std::vector<BYTE> sid;
    DWORD attributes;
};

// Rebuilt from the machine settings on every call, in the order Everyone (S-1-1-0), Administrators
// (S-1-5-32-544) only when isAdmin, then Users (S-1-5-32-545), so the list has two or three
// entries.
std::vector<Group> TokenGroupsOfMachine() {
    const BYTE world[6] = {0, 0, 0, 0, 0, 1}, nt[6] = {0, 0, 0, 0, 0, 5};
    const DWORD on = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;
    std::vector<Group> g;
    g.push_back({MakeSid(world, {SECURITY_WORLD_RID}), on});
    const winsim::MachineSettings& m = winsim::Machine_Settings();
    // With adminEnabled false the group carries only SE_GROUP_USE_FOR_DENY_ONLY and no
    // SE_GROUP_ENABLED bit, which CheckTokenMembership treats as not a member.
    if (m.isAdmin)
        g.push_back({MakeSid(nt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}),
                     static_cast<DWORD>(m.adminEnabled ? on | SE_GROUP_OWNER : SE_GROUP_USE_FOR_DENY_ONLY)});
    g.push_back({MakeSid(nt, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}), on});
    return g;
}

}  // namespace

extern "C" {

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY auth, BYTE count, DWORD s0, DWORD s1, DWORD s2, DWORD s3,
                              DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* out) {
    // The count is limited to 1..8 because only eight sub-authority arguments exist; the rest of
    // s0..s7 beyond count are ignored.
    if (!auth || !out || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    // The caller owns this block and releases it with FreeSid, which calls std::free; two
    // sub-authorities allocate 16 bytes.
    auto* sid = static_cast<BYTE*>(std::calloc(1, 8 + 4u * count));
    if (!sid) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    sid[0] = 1;
    sid[1] = count;
    std::memcpy(sid + 2, auth->Value, 6);
    std::memcpy(sid + 8, subs, 4u * count);
    *out = sid;
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

BOOL IsValidSid(PSID sid) { return ValidSid(sid) ? TRUE : FALSE; }

// An invalid SID yields 0 without setting an error.
DWORD GetLengthSid(PSID sid) { return ValidSid(sid) ? SidLength(sid) : 0; }

BOOL EqualSid(PSID a, PSID b) {
    if (!ValidSid(a) || !ValidSid(b)) {
        SetLastError(ERROR_INVALID_SID);
        return FALSE;
    }
    // Cleared on valid input so a caller can tell "not equal" (ERROR_SUCCESS) from "invalid"
    // (ERROR_INVALID_SID); lengths are compared before memcmp so the shorter SID is never
    // overread.
    SetLastError(ERROR_SUCCESS);
    return SidLength(a) == SidLength(b) && std::memcmp(a, b, SidLength(a)) == 0 ? TRUE : FALSE;
}

BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE out) {
    // Only the GetCurrentProcess pseudo handle is accepted; the requested access is stored
    // unchecked in a new Token each time.
    if (!out || process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (winsim::Machine_Settings().tokenOpenFails) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *out = winsim::Handle_Register(new Token(access));
    return TRUE;
}

BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS cls, LPVOID out, DWORD length, PDWORD returned) {
    auto* t = winsim::Handle_Lookup(token);
    if (!t || std::strcmp(t->Kind(), "token") != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (cls != TokenGroups) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<Group> groups = TokenGroupsOfMachine();
    // On a 64-bit build the header is 8 bytes plus 16 per entry, so three groups give head 56, and
    // the SIDs add 12 + 16 + 16 to make need 100.
    DWORD head = static_cast<DWORD>(offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES));
    DWORD need = head;
    for (auto& g : groups) need += static_cast<DWORD>(g.sid.size());
    // Reported even on failure so the caller can size a retry; the figure follows the machine
    // settings at the time of the call.
    if (returned) *returned = need;
    if (!out || length < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* tg = static_cast<TOKEN_GROUPS*>(out);
    tg->GroupCount = static_cast<DWORD>(groups.size());
    BYTE* sids = static_cast<BYTE*>(out) + head;
    for (size_t i = 0; i < groups.size(); ++i) {
        std::memcpy(sids, groups[i].sid.data(), groups[i].sid.size());
        // Each Sid points into the caller's buffer just past the array, so it stays valid only as
        // long as that buffer.
        tg->Groups[i].Sid = sids;
        tg->Groups[i].Attributes = groups[i].attributes;
        sids += groups[i].sid.size();
    }
    return TRUE;
}

BOOL CheckTokenMembership(HANDLE token, PSID sid, PBOOL member) {
    if (!member || !ValidSid(sid)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null token means the process token and skips the handle check.
    if (token) {
        auto* t = winsim::Handle_Lookup(token);
        if (!t || std::strcmp(t->Kind(), "token") != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    *member = FALSE;
    // A group matches only on identical SID bytes with SE_GROUP_ENABLED set, so an unknown SID or
    // a deny-only Administrators group returns TRUE with *member FALSE.
    for (auto& g : TokenGroupsOfMachine())
        if (g.sid.size() == SidLength(sid) && std::memcmp(g.sid.data(), sid, g.sid.size()) == 0 &&
            (g.attributes & SE_GROUP_ENABLED))
            *member = TRUE;
    return TRUE;
}

}  // extern "C"

#ifndef ERROR_INVALID_COMPUTERNAME
#define ERROR_INVALID_COMPUTERNAME 1210L
#endif

extern "C" {

BOOL LookupPrivilegeValueW(LPCWSTR system, LPCWSTR name, PLUID luid) {
    // Any non-empty system name is refused; the privilege name is then matched without regard to
    // case.
    if (system && *system) {
        SetLastError(ERROR_INVALID_COMPUTERNAME);
        return FALSE;
    }
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (auto& p : kPrivileges) {
        if (winsim::EqualsNoCase(p.name, name)) {
            luid->LowPart = p.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

// The buffer length argument is unnamed and never read; checks run in the order handle, access
// right, previous-state request, then missing state.
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES state, DWORD, PTOKEN_PRIVILEGES previous,
                           PDWORD returned) {
    auto* t = dynamic_cast<Token*>(winsim::Handle_Lookup(token));
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!(t->access & TOKEN_ADJUST_PRIVILEGES)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (previous || returned) {
        // Earlier states are not kept by the stand-in.
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!disableAll && !state) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(g_privMutex);
    EnsurePrivileges();
    // Records whether every requested entry was applied; entries with a non-zero HighPart or a
    // privilege not held are skipped, yet the call still returns TRUE with ERROR_NOT_ALL_ASSIGNED.
    bool all = true;
    if (disableAll) {
        // The state argument is ignored here; each enabled privilege is logged as disabled in
        // ascending luid order, since g_enabled is a std::set.
        for (DWORD l : g_enabled) g_changes.push_back({PrivilegeName(l), false});
        g_enabled.clear();
    } else {
        for (DWORD i = 0; i < state->PrivilegeCount; ++i) {
            const LUID_AND_ATTRIBUTES& p = state->Privileges[i];
            if (p.Luid.HighPart != 0 || !Holds(p.Luid.LowPart)) {
                all = false;
                continue;
            }
            // Any attributes without SE_PRIVILEGE_ENABLED, SE_PRIVILEGE_REMOVED included, disable
            // the privilege; each applied entry is logged even when nothing changes.
            const bool on = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
            if (on) g_enabled.insert(p.Luid.LowPart);
            else g_enabled.erase(p.Luid.LowPart);
            g_changes.push_back({PrivilegeName(p.Luid.LowPart), on});
        }
    }
    SetLastError(all ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

}  // extern "C"

namespace winsim {

bool Security_PrivilegeEnabled(const std::u16string& name) {
    LUID luid;
    // Unknown names give false; the lookup runs before the lock because it reads only the constant
    // table.
    if (!LookupPrivilegeValueW(nullptr, name.c_str(), &luid)) return false;
    std::lock_guard<std::mutex> lock(g_privMutex);
    EnsurePrivileges();
    return g_enabled.count(luid.LowPart) != 0;
}

std::vector<PrivilegeChange> Security_PrivilegeChanges() {
    std::lock_guard<std::mutex> lock(g_privMutex);
    return g_changes;
}

// Only the privilege state is reset; machine settings are untouched.
void Internal_ResetSecurity() {
    std::lock_guard<std::mutex> lock(g_privMutex);
    g_privReady = false;
    g_enabled.clear();
    g_changes.clear();
}

}  // namespace winsim
