// Security identifiers and the process token of the stand-in.  The token's
// groups come from the machine settings: Everyone and Users always, and the
// builtin Administrators group when the user is an administrator -- enabled,
// or, for a filtered token (adminEnabled false), for deny only.
#pragma once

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
#define TOKEN_DUPLICATE 0x0002
#define SECURITY_MAX_SID_SIZE 68
#ifndef ERROR_INVALID_SID
#define ERROR_INVALID_SID 1337L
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
}
