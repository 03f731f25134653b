// The shell's link object, COM initialisation and item-id lists.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

#include "../base/text.h"
#include "../files/readall.h"
#include "../kernel/kernel.h"
#include "../machine/internal.h"
#include "../machine/machine.h"
#include "shell.h"
#include "shlobj.h"

namespace winsim {
namespace {

// One injected failure: `skip` counts the calls still allowed to succeed before `hr` is returned.
struct FailureRule {
    HRESULT hr;
    unsigned skip;
};
std::mutex g_mutex;
std::map<ShellLinkStep, FailureRule> g_failures;
// Counts ShellLink objects constructed and not yet destroyed; resetting the failure rules leaves
// it as it is.
std::atomic<size_t> g_live{0};
// The COM initialisation depth of each thread, kept separately per thread; CoCreateInstance
// refuses to create objects while it is zero.
thread_local int t_comInits = 0;

// The injected failure of `step` for this call, or S_OK.
HRESULT Injected(ShellLinkStep step) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_failures.find(step);
    if (it == g_failures.end()) return S_OK;
    if (it->second.skip > 0) {
        --it->second.skip;
        return S_OK;
    }
    return it->second.hr;
}

// Works on the narrowed bytes so that Decode can rebuild them; '%' becomes "%25" and a newline
// becomes "%0A", so a value never breaks the one-line-per-key layout.
std::string Encode(const std::u16string& v) {
    std::string out;
    for (char c : Narrow(v)) {
        if (c == '%' || static_cast<unsigned char>(c) < 32) {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
            out += b;
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string Decode(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A '%' without two more characters after it is kept literally.
        if (v[i] == '%' && i + 2 < v.size()) {
            out += static_cast<char>(std::strtoul(v.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += v[i];
        }
    }
    return Widen(out);
}

// Truncates to cch - 1 characters and always terminates, so "abcdef" with cch 4 gives "abc" and
// still S_OK.
HRESULT CopyOut(const std::u16string& v, LPWSTR out, int cch) {
    if (!out || cch <= 0) return E_INVALIDARG;
    size_t n = std::min<size_t>(v.size(), static_cast<size_t>(cch) - 1);
    std::memcpy(out, v.data(), n * sizeof(WCHAR));
    out[n] = 0;
    return S_OK;
}

class ShellLink final : public IShellLinkW, public IPersistFile, public IPersistStream {
public:
    // Objects start with one reference (refs_ is 1), which CoCreateInstance drops after its
    // QueryInterface.
    ShellLink() { ++g_live; }
    ~ShellLink() { --g_live; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // Only the IPersistFile/IPersist route honours the QueryPersistFile injection; a failure
        // leaves *ppv null and takes no reference.
        if (IsEqualIID(riid, IID_IPersistFile) || IsEqualIID(riid, IID_IPersist)) {
            if (HRESULT hr = Injected(ShellLinkStep::QueryPersistFile); FAILED(hr)) return hr;
            *ppv = static_cast<IPersistFile*>(this);
        } else if (IsEqualIID(riid, IID_IPersistStream)) {
            *ppv = static_cast<IPersistStream*>(this);
        } else if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellLinkW)) {
            *ppv = static_cast<IShellLinkW*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG r = --refs_;
        // The count is read into r before the delete, so returning it does not touch the freed
        // object.
        if (r == 0) delete this;
        return r;
    }

    // IShellLinkW
    HRESULT GetPath(LPWSTR file, int cch, WIN32_FIND_DATAW* fd, DWORD) override {
        if (fd) std::memset(fd, 0, sizeof *fd);
        HRESULT hr = CopyOut(data_.target, file, cch);
        // S_FALSE signals an empty target even though the (empty) string was copied.
        return FAILED(hr) ? hr : data_.target.empty() ? S_FALSE : S_OK;
    }
    HRESULT GetIDList(PIDLIST_ABSOLUTE* ppidl) override {
        if (ppidl) *ppidl = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SetIDList(PCIDLIST_ABSOLUTE pidl) override {
        WCHAR path[MAX_PATH];
        // Only a list shaped like the one SHGetSpecialFolderLocation builds decodes into a path.
        if (!SHGetPathFromIDListW(pidl, path)) return E_INVALIDARG;
        data_.target = path;
        return S_OK;
    }
    HRESULT GetDescription(LPWSTR out, int cch) override { return CopyOut(data_.description, out, cch); }
    HRESULT SetDescription(LPCWSTR v) override { return Set(data_.description, v); }
    HRESULT GetWorkingDirectory(LPWSTR out, int cch) override { return CopyOut(data_.workingDirectory, out, cch); }
    HRESULT SetWorkingDirectory(LPCWSTR v) override { return Set(data_.workingDirectory, v); }
    HRESULT GetArguments(LPWSTR out, int cch) override { return CopyOut(data_.arguments, out, cch); }
    HRESULT SetArguments(LPCWSTR v) override { return Set(data_.arguments, v); }
    HRESULT GetHotkey(WORD* k) override {
        if (!k) return E_POINTER;
        *k = hotkey_;
        return S_OK;
    }
    HRESULT SetHotkey(WORD k) override {
        hotkey_ = k;
        return S_OK;
    }
    HRESULT GetShowCmd(int* cmd) override {
        if (!cmd) return E_POINTER;
        *cmd = data_.showCommand;
        return S_OK;
    }
    HRESULT SetShowCmd(int cmd) override {
        data_.showCommand = cmd;
        return S_OK;
    }
    HRESULT GetIconLocation(LPWSTR out, int cch, int* index) override {
        if (index) *index = data_.iconIndex;
        return CopyOut(data_.iconPath, out, cch);
    }
    HRESULT SetIconLocation(LPCWSTR path, int index) override {
        // The index is stored before the path is checked, so a null path still changes the index.
        data_.iconIndex = index;
        return Set(data_.iconPath, path);
    }
    HRESULT SetRelativePath(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT Resolve(HWND, DWORD) override { return S_OK; }
    HRESULT SetPath(LPCWSTR v) override { return Set(data_.target, v); }

    // IPersistFile
    HRESULT GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    // Replaces the fields only after the whole file parsed; when no last error is set,
    // ERROR_INVALID_DATA is reported.
    HRESULT Load(LPCOLESTR name, DWORD) override {
        if (!name) return E_INVALIDARG;
        ShellLinkData d;
        // ShellLink_Read sets ERROR_INVALID_DATA itself when the text is not a link.
        if (!ShellLink_Read(name, d)) return HRESULT_FROM_WIN32(GetLastError() ? GetLastError() : ERROR_INVALID_DATA);
        data_ = d;
        file_ = name;
        dirty_ = false;
        return S_OK;
    }
    HRESULT Save(LPCOLESTR name, BOOL remember) override {
        // A null name saves to the remembered file; with none remembered the call fails before the
        // injection point is counted.
        std::u16string path = name ? std::u16string(name) : file_;
        if (path.empty()) return E_INVALIDARG;
        if (HRESULT hr = Injected(ShellLinkStep::Save); FAILED(hr)) return hr;
        const std::string text = Bytes();
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
        DWORD written = 0;
        BOOL ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        // The error is taken before CloseHandle, which could otherwise replace it; a short write
        // deletes the partial file.
        DWORD err = GetLastError();
        CloseHandle(h);
        if (!ok || written != text.size()) {
            DeleteFileW(path.c_str());
            return HRESULT_FROM_WIN32(err ? err : ERROR_WRITE_FAULT);
        }
        // Without `remember` the object keeps its previous file name, though it is still marked
        // clean.
        if (remember) file_ = path;
        dirty_ = false;
        return S_OK;
    }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR* out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (file_.empty()) return S_FALSE;
        auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((file_.size() + 1) * sizeof(WCHAR)));
        if (!p) return E_OUTOFMEMORY;
        std::memcpy(p, file_.c_str(), (file_.size() + 1) * sizeof(WCHAR));
        *out = p;
        return S_OK;
    }

    // IPersistStream: the bytes a saved file holds, at the stream's position.
    HRESULT Load(IStream* stream) override {
        if (!stream) return E_POINTER;
        std::string text;
        char buf[4096];
        ULONG read = 0;
        // Reads until the stream returns zero bytes; the size cap is checked after each append, so
        // up to one buffer past kMaxBytes is held before failing.
        do {
            if (HRESULT hr = stream->Read(buf, sizeof buf, &read); FAILED(hr)) return hr;
            text.append(buf, read);
            if (text.size() > kMaxBytes) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        } while (read > 0);
        // Loading from a stream leaves file_ unchanged.
        ShellLinkData d;
        if (!ShellLink_Parse(text, d)) return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
        data_ = d;
        dirty_ = false;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL clearDirty) override {
        if (!stream) return E_POINTER;
        if (HRESULT hr = Injected(ShellLinkStep::Save); FAILED(hr)) return hr;
        const std::string text = Bytes();
        ULONG written = 0;
        if (HRESULT hr = stream->Write(text.data(), static_cast<ULONG>(text.size()), &written); FAILED(hr)) return hr;
        // A short write is reported as a full medium; the dirty flag stays set in that case.
        if (written != text.size()) return STG_E_MEDIUMFULL;
        if (clearDirty) dirty_ = false;
        return S_OK;
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        if (!size) return E_POINTER;
        // Builds the full text just to count it, so the answer matches exactly what Save would
        // write.
        size->QuadPart = Bytes().size();
        return S_OK;
    }

    // IUnknown is reached through any base; all forward here.
private:
    // A link's text read from a stream is at most this long.
    static constexpr size_t kMaxBytes = 1 << 20;

    // The bytes of the saved link, to a file or a stream alike.
    std::string Bytes() const {
        std::ostringstream o;
        o << "[ShellLink]\r\n"
          << "Target=" << Encode(data_.target) << "\r\n"
          << "Arguments=" << Encode(data_.arguments) << "\r\n"
          << "WorkingDirectory=" << Encode(data_.workingDirectory) << "\r\n"
          << "Description=" << Encode(data_.description) << "\r\n"
          << "ShowCommand=" << data_.showCommand << "\r\n"
          << "IconLocation=" << Encode(data_.iconPath) << "," << data_.iconIndex << "\r\n";
        return o.str();
    }
    // Null is rejected without changing the field; any accepted value marks the object dirty.
    HRESULT Set(std::u16string& field, LPCWSTR v) {
        if (!v) return E_INVALIDARG;
        field = v;
        dirty_ = true;
        return S_OK;
    }
    std::atomic<ULONG> refs_{1};
    ShellLinkData data_;
    std::u16string file_;
    WORD hotkey_ = 0;
    bool dirty_ = false;
};

// The one static allocator handed out by SHGetMalloc; its reference counts are constants because
// it is never deleted.
class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMalloc)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }   // one allocator for the process
    ULONG Release() override { return 1; }
    void* Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
    // Allocation and freeing go through malloc and free, so blocks from CoTaskMemAlloc can be
    // resized and released here and freed with CoTaskMemFree.
    void* Realloc(void* pv, SIZE_T cb) override { return std::realloc(pv, cb ? cb : 1); }
    void Free(void* pv) override { CoTaskMemFree(pv); }
    // Both answers mean "unknown" in IMalloc's terms.
    SIZE_T GetSize(void*) override { return static_cast<SIZE_T>(-1); }
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}
};
TaskAllocator g_allocator;

}  // namespace

void ShellLink_InjectFailure(ShellLinkStep step, HRESULT hr, unsigned skip) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures[step] = {hr, skip};
}

void ShellLink_ClearFailures() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_failures.clear();
}

void Internal_ResetShellLinks() { ShellLink_ClearFailures(); }

size_t ShellLink_LiveObjects() { return g_live; }

// The first line must be exactly the header (a CR is tolerated); later lines without '=' and
// unknown keys are skipped, missing keys keep the ShellLinkData defaults, and `out` is written
// only on success.
bool ShellLink_Parse(const std::string& text, ShellLinkData& out) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line != "[ShellLink]") return false;
    ShellLinkData d;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first '=', so a value may itself contain '='.
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "Target") d.target = Decode(v);
        else if (k == "Arguments") d.arguments = Decode(v);
        else if (k == "WorkingDirectory") d.workingDirectory = Decode(v);
        else if (k == "Description") d.description = Decode(v);
        else if (k == "ShowCommand") d.showCommand = std::atoi(v.c_str());
        else if (k == "IconLocation") {
            // The last comma separates the index because Encode leaves commas in the path:
            // "C:\a,b.ico,3" gives path "C:\a,b.ico" and index 3; with no comma the whole value is
            // the path and the index is 0.
            size_t comma = v.rfind(',');
            d.iconPath = Decode(v.substr(0, comma));
            d.iconIndex = comma == std::string::npos ? 0 : std::atoi(v.c_str() + comma + 1);
        }
    }
    out = d;
    return true;
}

bool ShellLink_Read(const std::u16string& winPath, ShellLinkData& out) {
    std::string text;
    if (!Files_ReadAll(winPath, text)) return false;
    if (!ShellLink_Parse(text, out)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

}  // namespace winsim

using namespace winsim;

extern "C" {

HRESULT CoInitialize(LPVOID) {
    if (HRESULT hr = Injected(ShellLinkStep::CoInitialize); FAILED(hr)) return hr;
    // An injected failure leaves the depth unchanged; the first call on a thread gives S_OK and
    // later calls give S_FALSE.
    return t_comInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void) {
    // Extra calls never drive the depth below zero.
    if (t_comInits > 0) --t_comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The checks run in this order, so an uninitialised thread gets CO_E_NOTINITIALIZED even for
    // an unknown class.
    if (t_comInits == 0) return CO_E_NOTINITIALIZED;
    if (!IsEqualCLSID(clsid, CLSID_ShellLink)) return REGDB_E_CLASSNOTREG;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (HRESULT hr = Injected(ShellLinkStep::Create); FAILED(hr)) return hr;
    auto* link = new ShellLink();
    // On success QueryInterface took a second reference, so the Release leaves one for the caller;
    // on failure it drops the only reference and the object is deleted.
    HRESULT hr = static_cast<IShellLinkW*>(link)->QueryInterface(riid, ppv);
    static_cast<IShellLinkW*>(link)->Release();
    return hr;
}

// A zero-byte request still yields a distinct non-null block.
LPVOID CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb ? cb : 1); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }

HRESULT SHGetMalloc(IMalloc** out) {
    if (!out) return E_INVALIDARG;
    *out = &g_allocator;
    return S_OK;
}

// The stand-in's item-id list of a folder: one item holding the folder's
// Windows path (UTF-16, with its terminating zero), then the empty item.
HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, PIDLIST_ABSOLUTE* ppidl) {
    if (!ppidl) return E_INVALIDARG;
    *ppidl = nullptr;
    WCHAR path[MAX_PATH];
    HRESULT hr = SHGetFolderPathW(hwnd, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    if (FAILED(hr)) return hr;
    const size_t chars = std::u16string(path).size() + 1;
    // For "C:\A" chars is 5 (including the NUL), so the item is 2 + 10 = 12 bytes, and the block
    // is 14 with the empty terminating item.
    const size_t itemBytes = sizeof(USHORT) + chars * sizeof(WCHAR);
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(itemBytes + sizeof(USHORT)));
    if (!p) return E_OUTOFMEMORY;
    const USHORT cb = static_cast<USHORT>(itemBytes), end = 0;
    std::memcpy(p, &cb, sizeof cb);
    std::memcpy(p + sizeof(USHORT), path, chars * sizeof(WCHAR));
    std::memcpy(p + itemBytes, &end, sizeof end);
    *ppidl = reinterpret_cast<PIDLIST_ABSOLUTE>(p);
    return S_OK;
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR out) {
    if (!out) return FALSE;
    out[0] = 0;
    if (!pidl) return FALSE;
    auto* p = reinterpret_cast<const BYTE*>(pidl);
    USHORT cb;
    std::memcpy(&cb, p, sizeof cb);
    // The size must cover the length field plus at least two characters and be a whole number of
    // characters; MAX_PATH characters including the NUL is the most the output buffer holds.
    if (cb <= sizeof(USHORT) + sizeof(WCHAR) || (cb - sizeof(USHORT)) % sizeof(WCHAR)) return FALSE;
    const size_t chars = (cb - sizeof(USHORT)) / sizeof(WCHAR);
    if (chars > MAX_PATH) return FALSE;
    std::memcpy(out, p + sizeof(USHORT), chars * sizeof(WCHAR));
    // The last copied character is forced to NUL, so an unterminated item still ends as a string.
    out[chars - 1] = 0;
    return TRUE;
}

}  // extern "C"
