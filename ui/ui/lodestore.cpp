/*
 * Keeps a tree of named, typed objects with optional byte payloads and stores it as text. Each
 * object is written as a header such as "<object:name,type:t,len:n,childobjs:c>", then its payload
 * bytes, then its children, then "<endobj>". The LodestoreObject_* functions own the heap memory,
 * and Lodestore methods find, add and remove children by name. The writer sizes a buffer with
 * Lodestore_MeasureTree and walks the tree depth-first. LodestoreParser is a byte-fed state
 * machine (Outside, Header, Payload) that rebuilds the tree from chunks. Lodestore_Open creates a
 * default file when none exists, and saving writes a temporary file that is then renamed over the
 * target.
 */
#include "lodestore.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Copies at most `max` bytes of src and terminates.
void CopyText(char* dst, const char* src, size_t max) {
    // Stops at the first NUL or after max bytes, so dst needs max+1 bytes; e.g. max 3 with
    // "abcdef" gives "abc".
    size_t n = 0;
    while (n < max && src[n]) ++n;
    memcpy(dst, src, n);
    dst[n] = 0;
}

// UTF-16 name to UTF-8 of at most 127 bytes; false for an empty name or one
// that does not fit.
bool NameToUtf8(const WCHAR* name, char out[128]) {
    out[0] = 0;
    if (!name || !name[0]) return false;
    int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, out, 128, nullptr, nullptr);
    // n counts the terminator, so n <= 1 covers both a failed conversion (0, e.g. a name needing
    // more than 128 bytes) and an empty result. out is reset because a failed call may have
    // written part of it.
    if (n <= 1) {
        out[0] = 0;
        return false;
    }
    return true;
}

// Rejects the characters the header text uses as delimiters: angle brackets bound a header, and
// commas and colons separate its fields.
bool IsStorableName(const WCHAR* name) {
    for (const WCHAR* p = name; *p; ++p) {
        if (*p == u'<' || *p == u'>' || *p == u',' || *p == u':') return false;
    }
    return true;
}

int32_t ReadNumber(const char* text) {
    // Text outside the int32 range is clamped instead of wrapping; text that is not a number reads
    // as 0.
    long long v = strtoll(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

int32_t ChildrenOf(const LodestoreObject* o) { return static_cast<int32_t>(o->children.size()); }

}  // namespace

// ---------------------------------------------------------------------------
// Tree memory

LodestoreObject* LodestoreObject_New(const char* name, const char* type) {
    // Returns nullptr if allocation fails. A null name or type becomes empty text, and longer text
    // is cut to kLodestoreTextMax bytes.
    auto* o = new (std::nothrow) LodestoreObject();
    if (!o) return nullptr;
    CopyText(o->name, name ? name : "", kLodestoreTextMax);
    CopyText(o->type, type ? type : "", kLodestoreTextMax);
    return o;
}

// Frees every descendant and the object's payload, but leaves the object itself allocated with no
// children; LodestoreObject_Delete also deletes it.
void LodestoreObject_FreeTree(LodestoreObject* object) {
    if (!object) return;
    // Iterative, so that no tree can exhaust the stack.
    std::vector<LodestoreObject*> pending(object->children.begin(), object->children.end());
    object->children.clear();
    object->childCount = 0;
    free(object->data);
    object->data = nullptr;
    while (!pending.empty()) {
        LodestoreObject* o = pending.back();
        pending.pop_back();
        // A popped node's children are queued before the node is deleted, because they are
        // reachable only through it.
        pending.insert(pending.end(), o->children.begin(), o->children.end());
        free(o->data);
        delete o;
    }
}

void LodestoreObject_Delete(LodestoreObject* object) {
    LodestoreObject_FreeTree(object);
    delete object;
}

void LodestoreObject_Unlink(LodestoreObject* parent, LodestoreObject* child) {
    if (!parent || !child) return;
    auto& c = parent->children;
    // Removes every occurrence of child but neither frees it nor clears child->parent. childCount
    // is refreshed to match the vector.
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
    parent->childCount = ChildrenOf(parent);
}

LodestoreObject* LodestoreObject_AddCopy(LodestoreObject* parent, const LodestoreObject* object) {
    if (!parent || !object) return nullptr;
    // Copies only the name, type and payload; the source's children are not copied.
    LodestoreObject* o = LodestoreObject_New(object->name, object->type);
    if (!o) return nullptr;
    if (object->dataLength > 0) {
        // The payload gets kLodestorePayloadPad extra zeroed bytes beyond dataLength; e.g. a
        // length of 6 allocates 6 plus the pad.
        o->data = static_cast<BYTE*>(calloc(static_cast<size_t>(object->dataLength) + kLodestorePayloadPad, 1));
        if (!o->data) {
            delete o;
            return nullptr;
        }
        // A source with a length but no data pointer yields a zero-filled payload of that length.
        if (object->data) memcpy(o->data, object->data, static_cast<size_t>(object->dataLength));
        o->dataLength = object->dataLength;
    }
    o->parent = parent;
    parent->children.push_back(o);
    parent->childCount = ChildrenOf(parent);
    return o;
}

// ---------------------------------------------------------------------------
// Tree operations

int Lodestore::CompareNames(const char* a, const char* b) const {
    // Compares at most kLodestoreTextMax bytes, the same limit CopyText keeps, and a null name
    // compares as empty. The result is reduced to -1, 0 or 1.
    int c = strncmp(a ? a : "", b ? b : "", kLodestoreTextMax);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

LodestoreObject* Lodestore::FindChild(const LodestoreObject* parent, const char* name) const {
    if (!parent || !name) return nullptr;
    // Linear scan returning the first match, so when names are duplicated the later children are
    // not found here.
    for (LodestoreObject* c : parent->children) {
        if (CompareNames(c->name, name) == 0) return c;
    }
    return nullptr;
}

LodestoreObject* Lodestore::FindChildW(const LodestoreObject* parent, const WCHAR* name) const {
    char narrow[128];
    // Stored names are UTF-8, so the name is converted first; an empty name, or one too long to
    // convert, finds nothing.
    if (!parent || !NameToUtf8(name, narrow)) return nullptr;
    return FindChild(parent, narrow);
}

LodestoreObject* Lodestore::DetachChild(LodestoreObject* parent, const char* name) const {
    LodestoreObject* child = FindChild(parent, name);
    if (!child) return nullptr;
    LodestoreObject_Unlink(parent, child);
    // From here the caller owns the detached child and its subtree.
    child->parent = nullptr;
    return child;
}

// Fills up to max caller buffers in child order, each sized kNameListWidth, and stops early at the
// first null buffer. Returns how many were written.
int Lodestore::GetChildNames(const LodestoreObject* parent, WCHAR** buffers, int max) const {
    if (!parent || !buffers) return 0;
    int written = 0;
    for (const LodestoreObject* c : parent->children) {
        if (written >= max) break;
        WCHAR* out = buffers[written];
        if (!out) break;
        WCHAR wide[kLodestoreTextMax + 1] = {};
        int n = MultiByteToWideChar(CP_UTF8, 0, c->name, -1, wide, kLodestoreTextMax + 1);
        // A name that fails to convert is written as empty text but still counts.
        if (n <= 0) wide[0] = 0;
        // Longer names are cut to kNameListWidth - 1 characters.
        wcsncpy_s16(out, kNameListWidth, wide, kNameListWidth - 1);
        ++written;
    }
    return written;
}

LodestoreObject* Lodestore::SetChild(LodestoreObject* parent, const WCHAR* name, const char* type, const void* data,
                                     int length) const {
    char narrow[128];
    // Refuses names that can't be converted or contain a delimiter, and any name and type whose
    // header would exceed kLodestoreHeaderMax, so the stored object can be written and read back.
    if (!parent || !type || !NameToUtf8(name, narrow) || !IsStorableName(name)) return nullptr;
    if (strlen(type) > kLodestoreTextMax || !Lodestore_HeaderFits(narrow, type)) return nullptr;
    // The stack object only borrows the caller's data; AddCopy makes the owned copy. An existing
    // child with the same name is not replaced, so another one is appended.
    LodestoreObject source{};
    CopyText(source.name, narrow, kLodestoreTextMax);
    CopyText(source.type, type, kLodestoreTextMax);
    // A null data pointer or a non-positive length gives an object with no payload.
    source.dataLength = data && length > 0 ? length : 0;
    source.data = static_cast<BYTE*>(const_cast<void*>(data));
    return LodestoreObject_AddCopy(parent, &source);
}

bool Lodestore::RemoveChildW(LodestoreObject* parent, const WCHAR* name) const {
    char narrow[128];
    if (!parent || !NameToUtf8(name, narrow)) return false;
    return RemoveChild(parent, narrow);
}

bool Lodestore::RemoveChild(LodestoreObject* parent, const char* name) const {
    if (!name) return false;
    char narrow[128];
    // The name is cut to kLodestoreTextMax bytes, the same limit CompareNames uses.
    CopyText(narrow, name, kLodestoreTextMax);
    LodestoreObject* child = DetachChild(parent, narrow);
    if (!child) return false;
    // Frees the child together with its whole subtree.
    LodestoreObject_Delete(child);
    return true;
}

// ---------------------------------------------------------------------------
// Writer

bool Lodestore_HeaderFits(const char* name, const char* type) {
    // "object:" ",type:" ",len:" ",childobjs:" and two numbers of up to 11 characters.
    constexpr size_t kFixed = 7 + 6 + 5 + 11 + 2 * 11;
    // kFixed is 7 + 6 + 5 + 11 + 22 = 51; e.g. a 10-byte name with a 6-byte type needs 67 bytes.
    return kFixed + strlen(name) + strlen(type) <= kLodestoreHeaderMax;
}

void LodestoreObject_CopyHeader(LodestoreObject* target, const LodestoreObject* source) {
    CopyText(target->name, source->name, kLodestoreTextMax);
    CopyText(target->type, source->type, kLodestoreTextMax);
    // target->children shares the source's pointers, so the copy does not own them and must not be
    // freed as a tree.
    target->childCount = ChildrenOf(source);
    // An object with children is written without its payload; its header
    // must then announce none, or the children would be read as payload.
    target->dataLength = source->children.empty() ? source->dataLength : 0;
    target->data = source->children.empty() ? source->data : nullptr;
    target->parent = source->parent;
    target->children = source->children;
}

int Lodestore_FormatHeader(const LodestoreObject* header, bool end, char out[256]) {
    int n;
    if (end) {
        n = snprintf(out, 256, "<%s>\n", "endobj");
    } else {
        // With a payload there is no trailing newline, so the payload bytes start right after '>';
        // without one, a newline follows. The function returns -1 when the text would not fit in
        // 256 bytes.
        const char* fmt = header->dataLength > 0 ? "<%s:%s,%s:%s,%s:%d,%s:%d>" : "<%s:%s,%s:%s,%s:%d,%s:%d>\n";
        n = snprintf(out, 256, fmt, "object", header->name, "type", header->type, "len", header->dataLength,
                     "childobjs", header->childCount);
    }
    return n < 0 || n >= 256 ? -1 : n;
}

uint64_t Lodestore_MeasureTree(const LodestoreObject* object) {
    if (!object) return 0;
    uint64_t total = 0;
    std::vector<const LodestoreObject*> pending{object};
    while (!pending.empty()) {
        const LodestoreObject* o = pending.back();
        pending.pop_back();
        // Each object is charged 512 bytes for its header and end marker. Payload is counted only
        // for childless objects, as the writer skips it otherwise; e.g. a root with one 6-byte
        // child measures 512 + 512 + 6 = 1030.
        total += 512;
        if (o->children.empty()) {
            if (o->dataLength > 0) total += static_cast<uint64_t>(o->dataLength);
        } else {
            pending.insert(pending.end(), o->children.begin(), o->children.end());
        }
    }
    return total;
}

namespace {

bool Append(LodestoreCursor* cursor, const void* bytes, size_t count) {
    // Written as a subtraction so the bound check cannot overflow; used never exceeds capacity.
    if (count > cursor->capacity - cursor->used) return false;
    memcpy(cursor->buffer + cursor->used, bytes, count);
    cursor->used += count;
    return true;
}

bool AppendHeader(LodestoreCursor* cursor, const LodestoreObject* object, bool end) {
    LodestoreObject header{};
    // For an end marker the header stays zeroed, because only fixed text is written.
    if (!end) LodestoreObject_CopyHeader(&header, object);
    char text[256];
    int n = Lodestore_FormatHeader(&header, end, text);
    return n >= 0 && Append(cursor, text, static_cast<size_t>(n));
}

}  // namespace

bool Lodestore_WriteObject(LodestoreCursor* cursor, const LodestoreObject* object) {
    if (!cursor || !object) return false;
    // The header, then the payload of an object without children.
    auto begin = [cursor](const LodestoreObject* o) {
        if (!AppendHeader(cursor, o, false)) return false;
        // Writes the payload only for a childless object with a positive length, which matches the
        // len that CopyHeader announced.
        return !o->children.empty() || o->dataLength <= 0 ||
               Append(cursor, o->data, static_cast<size_t>(o->dataLength));
    };
    // Depth-first without recursion: each frame is an object and the index of
    // its next child.
    std::vector<std::pair<const LodestoreObject*, size_t>> stack;
    if (!begin(object)) return false;
    stack.emplace_back(object, 0);
    while (!stack.empty()) {
        // The frame reference is used before emplace_back can reallocate the stack, and next++
        // advances the frame's index before the child is pushed.
        auto& [o, next] = stack.back();
        if (next < o->children.size()) {
            const LodestoreObject* child = o->children[next++];
            if (!begin(child)) return false;
            stack.emplace_back(child, 0);
        } else {
            // All children are written, so the object is closed with its end marker and its frame
            // is popped.
            if (!AppendHeader(cursor, o, true)) return false;
            stack.pop_back();
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Header parsing

const char* Lodestore_ParseName(const char* text, char out[128]) {
    out[0] = 0;
    if (!text) return nullptr;
    // Takes the text after the first colon up to the comma that begins "type". Commas not followed
    // by "type" stay in the name, and about 128 bytes are searched before giving up.
    const char* colon = strchr(text, ':');
    if (!colon) return nullptr;
    const char* start = colon + 1;
    for (const char* p = start; *p && p - start <= 128; ++p) {
        if (*p == ',' && strncmp(p + 1, "type", 4) == 0) {
            CopyText(out, start, std::min<size_t>(static_cast<size_t>(p - start), kLodestoreTextMax));
            return p + 1;
        }
    }
    return nullptr;
}

const char* Lodestore_ParseField(char out[128], const char* text) {
    out[0] = 0;
    // text must point at the ':' before a value. Returns the value up to the next comma and a
    // pointer just past that comma.
    if (!text || *text != ':') return nullptr;
    const char* start = text + 1;
    if (*start == ',') {
        // A run of commas at the start belongs to the value, but for the last.
        size_t run = 0;
        while (start[run] == ',' && run < 130) ++run;
        // e.g. ":,,,len" has a run of 3, so the value is ",," and the result points at "len"; a
        // single comma gives an empty value.
        CopyText(out, start, std::min<size_t>(run - 1, kLodestoreTextMax));
        return start + run;
    }
    for (const char* p = start; *p && p - start <= 128; ++p) {
        if (*p == ',') {
            CopyText(out, start, std::min<size_t>(static_cast<size_t>(p - start), kLodestoreTextMax));
            return p + 1;
        }
    }
    return nullptr;
}

LodestoreObject* Lodestore_ParseHeader(const char* text, int64_t maxLength) {
    if (!text || strncmp(text, "object", 6) != 0) return nullptr;
    char name[128], values[3][128];
    const char* p = Lodestore_ParseName(text, name);
    // Each pass skips to the next ':' and reads up to the following comma, giving type, len and
    // childobjs in that order. The comma that ProcessHeader appends ends the last value.
    for (auto& value : values) {
        if (!p) return nullptr;
        p = strchr(p, ':');
        p = Lodestore_ParseField(value, p);
    }
    if (!p || !Lodestore_HeaderFits(name, values[0])) return nullptr;
    int32_t length = ReadNumber(values[1]);
    // An announced payload can't be longer than the source, and adding the pad must not overflow.
    // A negative len is stored but gets no buffer.
    if (length > 0 && (length > maxLength || length > INT32_MAX - kLodestorePayloadPad)) return nullptr;
    LodestoreObject* o = LodestoreObject_New(name, values[0]);
    if (!o) return nullptr;
    // Kept only as a number: the parser attaches children as they appear in the stream, not by
    // this count.
    o->childCount = ReadNumber(values[2]);
    o->dataLength = length;
    if (length > 0) {
        o->data = static_cast<BYTE*>(calloc(static_cast<size_t>(length) + kLodestorePayloadPad, 1));
        if (!o->data) {
            delete o;
            return nullptr;
        }
    }
    return o;
}

// ---------------------------------------------------------------------------
// Reader

LodestoreParser::~LodestoreParser() { LodestoreObject_Delete(m_root); }

LodestoreObject* LodestoreParser::TakeRoot() {
    // Ownership passes to the caller, so the destructor no longer frees this tree.
    LodestoreObject* root = m_root;
    m_root = nullptr;
    m_current = nullptr;
    return root;
}

void LodestoreParser::ProcessHeader() {
    // The appended comma gives Lodestore_ParseField a delimiter after the last value.
    m_header[m_headerLength++] = ',';
    m_header[m_headerLength] = 0;
    m_state = State::Outside;
    if (strncmp(m_header, "endobj", 6) == 0) {
        // An end marker at the root leaves m_current on the root, so extra end markers are
        // ignored.
        if (m_current && m_current->parent) {
            m_current = m_current->parent;
            --m_depth;
        }
    } else {
        LodestoreObject* o = Lodestore_ParseHeader(m_header, m_sourceSize);
        // A header that fails to parse, or nesting that would reach kLodestoreMaxDepth, stops
        // parsing for good; the tree built so far is kept.
        if (!o || (m_root && m_depth + 1 >= kLodestoreMaxDepth)) {
            LodestoreObject_Delete(o);
            m_stopped = true;
        } else {
            if (!m_root) {
                m_root = o;
            } else {
                // Each later object becomes a child of the current one and then becomes current
                // itself, so its children nest under it until its end marker.
                o->parent = m_current;
                m_current->children.push_back(o);
                ++m_depth;
            }
            m_current = o;
            // Payload bytes follow the header directly, so they are copied into data instead of
            // being scanned for '<'.
            if (o->dataLength > 0) {
                m_state = State::Payload;
                m_payloadDone = 0;
            }
        }
    }
    m_headerLength = 0;
    m_header[0] = 0;
}

void LodestoreParser::Feed(const BYTE* bytes, size_t count) {
    size_t i = 0;
    // Works with any split of the input: the state, the partial header and the payload progress
    // carry over between calls. Bytes outside headers and payloads are skipped until '<'.
    while (i < count && !m_stopped) {
        switch (m_state) {
            case State::Outside:
                if (bytes[i] == '<') m_state = State::Header;
                ++i;
                break;
            case State::Header: {
                char c = static_cast<char>(bytes[i++]);
                // '>' ends a header only once the header holds "childobjs" or "endobj", so an
                // earlier '>' is kept as header text.
                if (c == '>' && (strstr(m_header, "childobjs") || strstr(m_header, "endobj"))) {
                    ProcessHeader();
                } else if (m_headerLength >= kLodestoreHeaderMax || c == 0) {
                    // Longer than any header, or a NUL no header holds.
                    m_stopped = true;
                } else {
                    m_header[m_headerLength++] = c;
                    m_header[m_headerLength] = 0;
                }
                break;
            }
            case State::Payload: {
                // Takes as much of the remaining payload as this call holds; e.g. a len of 1000
                // after a 40-byte header in a 1024-byte chunk takes 984 bytes now and 16 on the
                // next call.
                size_t want = static_cast<size_t>(m_current->dataLength - m_payloadDone);
                size_t take = std::min(want, count - i);
                memcpy(m_current->data + m_payloadDone, bytes + i, take);
                m_payloadDone += static_cast<int32_t>(take);
                i += take;
                if (m_payloadDone == m_current->dataLength) m_state = State::Outside;
                break;
            }
        }
    }
}

LodestoreObject* Lodestore_ParseBytes(const BYTE* bytes, size_t count) {
    // The input size limits any announced payload length.
    LodestoreParser parser(static_cast<int64_t>(count));
    parser.Feed(bytes, count);
    return parser.TakeRoot();
}

// ---------------------------------------------------------------------------
// Files

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes the bytes to a new temporary file in the target's folder and renames
// it to the target.  With `replace` false an existing target is kept (and
// counts as success: another process created it first).
bool WriteFileWhole(const WCHAR* path, const char* bytes, size_t count, bool replace) {
    WCHAR folder[MAX_PATH];
    // The path is copied and cut back to its folder so that the temporary file is created next to
    // the target, and the final rename stays within that folder.
    if (wcscpy_s16(folder, MAX_PATH, path) != 0) return false;
    WCHAR* slash = const_cast<WCHAR*>(wcsrchr16(folder, u'\\'));
    if (slash) {
        slash[1] = 0;  // keep the backslash: "C:\" is not "C:"
    } else {
        // A bare file name uses the current directory.
        wcscpy_s16(folder, MAX_PATH, u".");
    }
    WCHAR temp[MAX_PATH];
    if (!GetTempFileNameW(folder, u"k71", 0, temp)) return false;

    bool ok = false;
    HANDLE h = CreateFileW(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so larger buffers fail. The data is flushed before the
        // rename.
        ok = count <= 0xFFFFFFFFu &&
             WriteFile(h, bytes, static_cast<DWORD>(count), &written, nullptr) && written == count &&
             FlushFileBuffers(h);
        // The handle is closed even when writing failed, and a failed close also fails the write.
        ok = CloseHandle(h) && ok;
    }
    if (ok) {
        // Without MOVEFILE_REPLACE_EXISTING the rename fails when the target exists, and the loop
        // below treats that as success.
        DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
        ok = false;
        // A reader that has the file open briefly can make the replace fail;
        // give it a moment.
        for (int attempt = 0; attempt < 10 && !ok; ++attempt) {
            if (MoveFileExW(temp, path, flags)) {
                ok = true;
                break;
            }
            DWORD err = GetLastError();
            if (!replace && (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS)) {
                DeleteFileW(temp);
                return true;
            }
            // Only access-denied and sharing errors are retried, up to 10 attempts 20 ms apart.
            if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) break;
            Sleep(20);
        }
    }
    // On failure the temporary file is removed so none is left in the folder.
    if (!ok) DeleteFileW(temp);
    return ok;
}

LodestoreObject* BuildNewTree() {
    LodestoreObject* root = LodestoreObject_New("cfgobj", "null");
    if (!root) return nullptr;
    LodestoreObject version{};
    CopyText(version.name, "version", kLodestoreTextMax);
    CopyText(version.type, "string", kLodestoreTextMax);
    // 6 covers the five characters and the terminating NUL.
    version.dataLength = 6;
    version.data = reinterpret_cast<BYTE*>(const_cast<char*>("1.001"));
    if (!LodestoreObject_AddCopy(root, &version)) {
        LodestoreObject_Delete(root);
        return nullptr;
    }
    return root;
}

bool SaveTree(const WCHAR* path, const LodestoreObject* root, bool replace) {
    std::string bytes;
    return Lodestore_TreeBytes(root, &bytes) && WriteFileWhole(path, bytes.data(), bytes.size(), replace);
}

}  // namespace

bool Lodestore_TreeBytes(const LodestoreObject* root, std::string* out) {
    uint64_t measure = Lodestore_MeasureTree(root);
    // Rounds up to a whole KiB with at least one KiB spare; e.g. a measure of 1030 gives (1 + 1) *
    // 1024 = 2048, and 2048 gives 3072.
    uint64_t size = (measure / 1024 + 1) * 1024;
    // Matters only where size_t is narrower than 64 bits.
    if (size > SIZE_MAX) return false;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!buffer) return false;
    LodestoreCursor cursor{buffer.get(), static_cast<size_t>(size), 0};
    if (!Lodestore_WriteObject(&cursor, root)) return false;
    // Only the bytes actually written are copied out.
    out->assign(buffer.get(), cursor.used);
    return true;
}

bool Lodestore_CreateFile(const WCHAR* path) {
    if (!path || !path[0]) return false;
    LodestoreObject* root = BuildNewTree();
    if (!root) return false;
    // replace is false, so a file that another process created in the meantime is kept.
    bool ok = SaveTree(path, root, false);
    LodestoreObject_Delete(root);
    return ok;
}

LodestoreFile* Lodestore_Open(const WCHAR* path) {
    // Longer paths are rejected because the path is copied into a MAX_PATH buffer.
    if (!path || !path[0] || wcslen16(path) >= MAX_PATH) return nullptr;
    if (GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        DWORD err = GetLastError();
        // Only a missing file or folder leads to creating a default file; any other attribute
        // error fails the open.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return nullptr;
        if (!Lodestore_CreateFile(path)) return nullptr;
    }
    // All share modes are allowed, so other processes may keep reading, writing or replacing the
    // file.
    HANDLE h = CreateFileW(path, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DWORD high = 0;
    DWORD low = GetFileSize(h, &high);
    // The file size is passed to the parser as the upper bound on payload lengths.
    int64_t size = (static_cast<int64_t>(high) << 32) | low;

    LodestoreParser parser(size);
    BYTE chunk[1024];
    DWORD got = 0;
    while (!parser.Stopped() && ReadFile(h, chunk, sizeof chunk, &got, nullptr) && got > 0) parser.Feed(chunk, got);
    CloseHandle(h);

    auto* file = new (std::nothrow) LodestoreFile();
    // If this allocation fails, the parser's destructor frees the parsed tree.
    if (!file) return nullptr;
    wcscpy_s16(file->path, MAX_PATH, path);
    file->root = parser.TakeRoot();
    return file;
}

bool Lodestore_Save(const LodestoreFile* file) {
    if (!file || !file->root) return false;
    // Replaces the file on disk with the whole tree.
    return SaveTree(file->path, file->root, true);
}

void Lodestore_Close(LodestoreFile* file) {
    if (!file) return;
    // Frees the tree and the file record without writing anything.
    LodestoreObject_Delete(file->root);
    delete file;
}
