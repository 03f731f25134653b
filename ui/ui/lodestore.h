// The settings file: a tree of named objects written as text headers with raw
// payloads.  Each object is
//
//   <object:NAME,type:TYPE,len:N,childobjs:M>   then "\n" when N <= 0
//   N payload bytes (leaf objects) or the M children, each written alike
//   <endobj>\n
//
// Every operation on the file is a whole-file transaction: read and parse it,
// look up or change objects, write the whole tree back when something
// changed, free the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32.h"

// Bytes of a name or type, without the terminator.
constexpr int kLodestoreTextMax = 127;
// Bytes of a header between "<" and ">".
constexpr int kLodestoreHeaderMax = 255;
// Deepest nesting the reader accepts (the settings tree is three levels deep).
constexpr int kLodestoreMaxDepth = 32;
// Zero bytes kept after every payload, so that a text payload is terminated.
constexpr int kLodestorePayloadPad = 32;

struct LodestoreObject {
    char name[128];
    char type[128];
    int32_t childCount;  // as read from the header; kept in step with `children` by every change
    int32_t dataLength;  // payload bytes; 0 or less: no payload
    BYTE* data;          // dataLength + 32 zero bytes, or none
    LodestoreObject* parent;
    std::vector<LodestoreObject*> children;  // owned, in file order
};

struct LodestoreFile {
    WCHAR path[MAX_PATH];
    LodestoreObject* root;  // none when the file was empty or held no complete header
};

// Names filled by the stores' listing operations: 32 buffers of 64 characters.
struct NameList {
    int32_t count;
    int32_t width;
    WCHAR** items;
};
constexpr int kNameListCount = 32;
constexpr int kNameListWidth = 64;

// Tree operations; stateless, made on the stack for one store operation.
class Lodestore {
public:
    int CompareNames(const char* a, const char* b) const;
    LodestoreObject* FindChild(const LodestoreObject* parent, const char* name) const;
    LodestoreObject* FindChildW(const LodestoreObject* parent, const WCHAR* name) const;
    LodestoreObject* DetachChild(LodestoreObject* parent, const char* name) const;
    int GetChildNames(const LodestoreObject* parent, WCHAR** buffers, int max) const;
    // Appends a leaf child; never replaces.  Refuses a name that does not
    // convert to at most 127 bytes of UTF-8, an empty name and a name holding
    // "<", ">", "," or ":", which the reader could not read back.
    LodestoreObject* SetChild(LodestoreObject* parent, const WCHAR* name, const char* type, const void* data,
                              int length) const;
    bool RemoveChildW(LodestoreObject* parent, const WCHAR* name) const;
    bool RemoveChild(LodestoreObject* parent, const char* name) const;
};

// Format.  Lodestore_FormatHeader writes the header (with its line feed when
// there is no payload) or, with `end`, the end marker into a 256-byte text and
// returns its length; -1 when it would not fit.
int Lodestore_FormatHeader(const LodestoreObject* header, bool end, char out[256]);
// Bytes to reserve for writing the object: 512 per object plus payloads.
uint64_t Lodestore_MeasureTree(const LodestoreObject* object);
struct LodestoreCursor {
    char* buffer;
    size_t capacity;
    size_t used;
};
// Appends the object to the cursor; false when it does not fit.
bool Lodestore_WriteObject(LodestoreCursor* cursor, const LodestoreObject* object);
// Header fields as they are written: childobjs from the children present, and
// no payload for an object that has children.
void LodestoreObject_CopyHeader(LodestoreObject* target, const LodestoreObject* source);
// True when a header with this name and type fits in 255 bytes with any counts.
bool Lodestore_HeaderFits(const char* name, const char* type);

// Header parsing on the collected text (ending with the added ",").
const char* Lodestore_ParseName(const char* text, char out[128]);
const char* Lodestore_ParseField(char out[128], const char* text);
// A new object from the header, with a zeroed payload buffer when len > 0;
// none when the header does not parse, names do not fit, or len exceeds
// maxLength (the size of the file it comes from).
LodestoreObject* Lodestore_ParseHeader(const char* text, int64_t maxLength);

// Tree memory.
LodestoreObject* LodestoreObject_New(const char* name, const char* type);
void LodestoreObject_FreeTree(LodestoreObject* object);  // children and payload; the object stays
void LodestoreObject_Delete(LodestoreObject* object);    // the object with all it owns
void LodestoreObject_Unlink(LodestoreObject* parent, LodestoreObject* child);
LodestoreObject* LodestoreObject_AddCopy(LodestoreObject* parent, const LodestoreObject* object);

// The reader: a byte state machine fed chunk by chunk.  It stops at the first
// unsound header (one that does not parse, is longer than 255 bytes, nests too
// deep or announces more payload than the file holds) and keeps what it read
// before.
class LodestoreParser {
public:
    explicit LodestoreParser(int64_t sourceSize) : m_sourceSize(sourceSize) {}
    ~LodestoreParser();
    LodestoreParser(const LodestoreParser&) = delete;
    LodestoreParser& operator=(const LodestoreParser&) = delete;

    void Feed(const BYTE* bytes, size_t count);
    // Hands over the root (none when no header was completed).
    LodestoreObject* TakeRoot();
    bool Stopped() const { return m_stopped; }

private:
    void ProcessHeader();

    enum class State { Outside, Header, Payload };
    int64_t m_sourceSize;
    State m_state = State::Outside;
    char m_header[kLodestoreHeaderMax + 2] = {};
    int m_headerLength = 0;
    int32_t m_payloadDone = 0;
    int m_depth = 0;
    LodestoreObject* m_current = nullptr;
    LodestoreObject* m_root = nullptr;
    bool m_stopped = false;
};
LodestoreObject* Lodestore_ParseBytes(const BYTE* bytes, size_t count);
// The bytes of the whole tree as a file holds it; false when it cannot be made.
bool Lodestore_TreeBytes(const LodestoreObject* root, std::string* out);

// Files.
bool Lodestore_CreateFile(const WCHAR* path);
LodestoreFile* Lodestore_Open(const WCHAR* path);
// Writes the whole tree to a temporary file beside the file and renames it
// over the file, so that no reader ever sees a half-written file.
bool Lodestore_Save(const LodestoreFile* file);
void Lodestore_Close(LodestoreFile* file);

// Settings file.  Settings_GetFilePath fails (empty buffer) when there is no
// application-data folder or the path would not fit in 259 characters.
bool Settings_GetFilePath(WCHAR path[MAX_PATH]);
bool Settings_OpenFile();
// Shared by Settings_OpenFile and FavoritesStore::Open: makes sure the file
// holds a version object and "UIParam" with the given sections.
bool Settings_OpenFileWithSections(const char* const* sections, int count);
// What opening does to a file's tree that has its version: adds "UIParam"
// and the sections it lacks (*changed when it added one, and the file is
// then written back).  False when one could not be added.
bool Settings_AddSections(LodestoreObject* root, const char* const* sections, int count, bool* changed);
// The four sections of the file (favourites, current settings, custom
// papers, watermarks), which Settings_OpenFile makes sure of.
extern const char* const kSettingsSections[4];

// Helpers shared by the stores and pages.
bool NameList_Create(NameList* list);
void NameList_Free(NameList* list);
bool NameList_Contains(const NameList* list, const WCHAR* name);

template <typename T>
void FreeAndNull(T*& pointer) {
    if (pointer) {
        free(pointer);
        pointer = nullptr;
    }
}
