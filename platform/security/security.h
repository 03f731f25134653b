// Security identifiers and the process token of the stand-in.  The token's
// groups come from the machine settings: Everyone and Users always, and the
// builtin Administrators group when the user is an administrator -- enabled,
// or, for a filtered token (adminEnabled false), for deny only.
#pragma once

#include <string>
#include <vector>

#include "../base/winerror.h"
#include "../base/wintypes.h"

typedef void* PSID;
typedef struct _SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
} SID_IDENTIFIER_AUTHORITY, *PSID_IDENTIFIER_AUTHORITY;
typedef struct _SID_AND_ATTRIBUTES {
    PSID Sid;
    DWORD Attributes;
} SID_AND_ATTRIBUTES, *PSID_AND_ATTRIBUTES;
typedef struct _TOKEN_GROUPS {
    DWORD GroupCount;
    SID_AND_ATTRIBUTES Groups[1];
} TOKEN_GROUPS, *PTOKEN_GROUPS;

typedef enum _TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2, TokenElevation = 20 } TOKEN_INFORMATION_CLASS;

#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L
#define SE_GROUP_MANDATORY 0x00000001L
#define SE_GROUP_ENABLED_BY_DEFAULT 0x00000002L
#define SE_GROUP_ENABLED 0x00000004L
#define SE_GROUP_OWNER 0x00000008L
#define SE_GROUP_USE_FOR_DENY_ONLY 0x00000010L
#define TOKEN_QUERY 0x0008
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_DUPLICATE 0x0002
#define SECURITY_MAX_SID_SIZE 68
#ifndef ERROR_INVALID_SID
#define ERROR_INVALID_SID 1337L
#endif

typedef struct _LUID {
    DWORD LowPart;
    LONG HighPart;
} LUID, *PLUID;
typedef struct _LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
} LUID_AND_ATTRIBUTES, *PLUID_AND_ATTRIBUTES;
typedef struct _TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
} TOKEN_PRIVILEGES, *PTOKEN_PRIVILEGES;
static_assert(sizeof(LUID) == 8 && sizeof(LUID_AND_ATTRIBUTES) == 12 && sizeof(TOKEN_PRIVILEGES) == 16);

#define SE_PRIVILEGE_ENABLED_BY_DEFAULT 0x00000001L
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define SE_PRIVILEGE_REMOVED 0x00000004L
#define SE_SHUTDOWN_NAME u"SeShutdownPrivilege"
#define SE_DEBUG_NAME u"SeDebugPrivilege"
#ifndef ERROR_NOT_ALL_ASSIGNED
#define ERROR_NOT_ALL_ASSIGNED 1300L
#endif
#ifndef ERROR_NO_SUCH_PRIVILEGE
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#endif
#ifndef ERROR_PRIVILEGE_NOT_HELD
#define ERROR_PRIVILEGE_NOT_HELD 1314L
#endif

extern "C" {
WINAPI_EXPORT BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY pIdentifierAuthority, BYTE nSubAuthorityCount,
                                            DWORD nSubAuthority0, DWORD nSubAuthority1, DWORD nSubAuthority2,
                                            DWORD nSubAuthority3, DWORD nSubAuthority4, DWORD nSubAuthority5,
                                            DWORD nSubAuthority6, DWORD nSubAuthority7, PSID* pSid);
WINAPI_EXPORT PVOID FreeSid(PSID pSid);
WINAPI_EXPORT BOOL EqualSid(PSID pSid1, PSID pSid2);
WINAPI_EXPORT BOOL IsValidSid(PSID pSid);
WINAPI_EXPORT DWORD GetLengthSid(PSID pSid);
WINAPI_EXPORT BOOL OpenProcessToken(HANDLE ProcessHandle, DWORD DesiredAccess, PHANDLE TokenHandle);
// TokenGroups: a TOKEN_GROUPS with its SIDs after it in the buffer.
WINAPI_EXPORT BOOL GetTokenInformation(HANDLE TokenHandle, TOKEN_INFORMATION_CLASS TokenInformationClass,
                                       LPVOID TokenInformation, DWORD TokenInformationLength, PDWORD ReturnLength);
// TokenHandle NULL: the process token.  A group held for deny only is not a
// membership.
WINAPI_EXPORT BOOL CheckTokenMembership(HANDLE TokenHandle, PSID SidToCheck, PBOOL IsMember);
// The privileges of the stand-in's names; lpSystemName must be NULL or empty.
WINAPI_EXPORT BOOL LookupPrivilegeValueW(LPCWSTR lpSystemName, LPCWSTR lpName, PLUID lpLuid);
// The token must be open with TOKEN_ADJUST_PRIVILEGES.  The process token
// holds the shutdown, change-notify, undock, time-zone and working-set
// privileges, and for an administrator with an unfiltered token the rest;
// changing one it does not hold succeeds with ERROR_NOT_ALL_ASSIGNED.
WINAPI_EXPORT BOOL AdjustTokenPrivileges(HANDLE TokenHandle, BOOL DisableAllPrivileges, PTOKEN_PRIVILEGES NewState,
                                         DWORD BufferLength, PTOKEN_PRIVILEGES PreviousState, PDWORD ReturnLength);
}

namespace winsim {
// Whether the process token has the named privilege enabled now.
WINAPI_EXPORT bool Security_PrivilegeEnabled(const std::u16string& name);
// Every change AdjustTokenPrivileges made, in order: privilege name and whether
// it was enabled.
struct PrivilegeChange {
    std::u16string name;
    bool enabled;
};
WINAPI_EXPORT std::vector<PrivilegeChange> Security_PrivilegeChanges();
}  // namespace winsim

// ---- In detail ----
// `security/` — SIDs and the process token (`OpenProcessToken`, `GetTokenInformation(TokenGroups)`,
// `CheckTokenMembership`); the Administrators group is enabled, or held for deny only when the
// machine's `adminEnabled` is false.
