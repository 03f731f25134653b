#include "pcl6/gdi/util.h"

#include <cstdarg>
#include <cstring>

#include "platform/resources/resources.h"

namespace {

constexpr size_t kGuard = sizeof(DWORD);
constexpr size_t kMaxPayload = 0xFFFFFFFFu - 2 * kGuard;
// The leading size word sits right before the payload; the block starts
// earlier so that the payload keeps the heap's 16-byte alignment.
constexpr size_t kLead = 16;

DWORD ReadWord(const BYTE* p) {
    DWORD v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void WriteWord(BYTE* p, DWORD v) { std::memcpy(p, &v, sizeof v); }

BYTE* HeapBlockOf(const void* payload) { return const_cast<BYTE*>(static_cast<const BYTE*>(payload)) - kLead; }

// Total size (payload + 8) of an intact block, 0 for a damaged one.
DWORD IntactTotal(const void* payload) {
    const BYTE* p = static_cast<const BYTE*>(payload);
    DWORD total = ReadWord(p - kGuard);
    if (total < 2 * kGuard) return 0;
    return ReadWord(p + total - 2 * kGuard) == total ? total : 0;
}

template <typename R, typename C>
int Intersect(R* out, const R* rect, const C* clip) {
    if (out) *out = R{};
    if (!rect || !clip || !out) return 0;
    if (rect->right < rect->left || rect->bottom < rect->top) return 0;
    if (clip->right < clip->left || clip->bottom < clip->top) return 0;
    LONG l = rect->left > clip->left ? rect->left : clip->left;
    LONG t = rect->top > clip->top ? rect->top : clip->top;
    LONG r = rect->right < clip->right ? rect->right : clip->right;
    LONG b = rect->bottom < clip->bottom ? rect->bottom : clip->bottom;
    if (l >= r || t >= b) return 0;
    out->left = l;
    out->top = t;
    out->right = r;
    out->bottom = b;
    return 1;
}

}  // namespace

void* Util_Alloc(size_t length) {
    if (length > kMaxPayload) return nullptr;
    DWORD total = static_cast<DWORD>(length + 2 * kGuard);
    BYTE* block = static_cast<BYTE*>(GlobalAlloc(GPTR, kLead + length + kGuard));
    if (!block) return nullptr;
    BYTE* payload = block + kLead;
    WriteWord(payload - kGuard, total);
    WriteWord(payload + length, total);
    return payload;
}

void Util_Free(void* payload) {
    if (!payload || !IntactTotal(payload)) return;
    GlobalFree(HeapBlockOf(payload));
}

size_t Util_AllocSize(const void* payload) {
    if (!payload) return 0;
    DWORD total = IntactTotal(payload);
    return total ? total - 2 * kGuard : 0;
}

void* Util_Realloc(void* payload, size_t length) {
    void* fresh = Util_Alloc(length);
    if (!fresh) return nullptr;
    if (payload) {
        size_t old = Util_AllocSize(payload);
        std::memcpy(fresh, payload, old < length ? old : length);
        Util_Free(payload);
    }
    return fresh;
}

int Util_IntersectRect(RECTL* out, const RECTL* rect, const RECT16* clip) { return Intersect(out, rect, clip); }

int Util_IntersectRect16(RECT16* out, const RECT16* rect, const RECT16* clip) { return Intersect(out, rect, clip); }

void Util_TrimFileName(LPWSTR path, int dropSeparator) {
    if (!path || !path[0]) return;
    WCHAR* last = nullptr;
    for (WCHAR* p = path; *p; ++p)
        if (*p == u'\\' || *p == u'/') last = p;
    if (!last) return;
    last[dropSeparator == 1 ? 0 : 1] = 0;
}

LPCSTR Util_SourceFileName(LPCSTR path) {
    if (!path) return "";
    LPCSTR name = path;
    for (LPCSTR p = path; *p; ++p)
        if (*p == '\\' || *p == ':' || *p == '/') name = p + 1;
    return name;
}

LPCWSTR Util_FileNamePart(LPCWSTR path) {
    if (!path) return u"";
    LPCWSTR name = path;
    for (LPCWSTR p = path; *p; ++p)
        if (*p == u'\\' || *p == u':' || *p == u'/') name = p + 1;
    return name;
}

BOOL Util_TempFileName(LPCWSTR prefix, LPWSTR name) {
    if (!name) return FALSE;
    name[0] = 0;
    WCHAR folder[256];
    DWORD n = GetTempPathW(256, folder);
    if (n == 0 || n >= 256) return FALSE;
    return GetTempFileNameW(folder, prefix ? prefix : u"", 0, name) != 0;
}

int Util_LoadString(HMODULE library, UINT id, LPWSTR text, int capacity) {
    if (!text || capacity <= 0) return 0;
    text[0] = 0;
    if (library) {
        int n = LoadStringW(library, id, text, capacity);
        if (n > 0) return n;
    }
    WCHAR fallback[32];
    int n = swprintf16(fallback, 32, u"id:%d missing!", static_cast<int>(id));
    if (n < 0 || n + 1 > capacity) {
        text[0] = 0;
        return 0;
    }
    std::memcpy(text, fallback, (n + 1) * sizeof(WCHAR));
    return n;
}

void Util_Trace(LPCSTR, ...) {}

namespace {
// Appends to a bounded text; the text stays terminated.
void Append(LPSTR text, size_t capacity, size_t& used, LPCSTR piece) {
    while (*piece && used + 1 < capacity) text[used++] = *piece++;
    text[used] = 0;
}
}  // namespace

void Util_FormatFlagNames(DWORD value, const UTILFLAGNAME* table, LPSTR text, size_t capacity) {
    if (!text || capacity == 0) return;
    size_t used = 0;
    text[0] = 0;
    char head[16];
    snprintfA(head, sizeof head, "0x%X_", value);
    Append(text, capacity, used, head);
    DWORD rest = value;
    bool first = true;
    for (const UTILFLAGNAME* row = table; row && row->name && rest; ++row) {
        if (row->mask == 0 || (rest & row->mask) != row->mask) continue;
        if (!first) Append(text, capacity, used, " | ");
        Append(text, capacity, used, row->name);
        rest &= ~row->mask;
        first = false;
    }
    if (rest) Append(text, capacity, used, " ... ");
}

int Util_FormatEnumName(DWORD value, const UTILENUMNAME* table, LPSTR text, size_t capacity) {
    if (!text || capacity == 0) return 0;
    for (const UTILENUMNAME* row = table; row && row->name; ++row) {
        if (row->value == value) {
            snprintfA(text, capacity, "%s_%X", row->name, value);
            return 1;
        }
    }
    snprintfA(text, capacity, "0x%X(%ld):?????", value, static_cast<long>(static_cast<LONG>(value)));
    return 0;
}

int Util_HostAppDiffers(LPCWSTR name) {
    WCHAR path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH || !name) return 1;
    return wcsicmp16(Util_FileNamePart(path), name) == 0 ? 0 : 1;
}
