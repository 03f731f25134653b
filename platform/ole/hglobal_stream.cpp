// ole32's stream on a global memory block.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "../kernel/kernel.h"
#include "objidl.h"

namespace {

// The stream's bytes are the first `size_` of its block, which grows with
// writes past the end and SetSize (a moveable block keeps its handle; a
// fixed one the caller gave may move, and GetHGlobalFromStream names it).
class HGlobalStream final : public IStream {
public:
    // `size` is the stream's logical length and starts as the whole block. Later it can drop below
    // the block's capacity, because SetSize never shrinks the block.
    HGlobalStream(HGLOBAL block, SIZE_T size, bool deleteOnRelease)
        : block_(block), size_(size), deleteOnRelease_(deleteOnRelease) {}
    // The block is freed only if the creator asked for it. Otherwise the caller keeps it,
    // including a block that SetSize has reallocated.
    ~HGlobalStream() {
        if (deleteOnRelease_) GlobalFree(block_);
    }
    HGLOBAL Block() const { return block_; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_ISequentialStream) && !IsEqualIID(riid, IID_IStream))
            return E_NOINTERFACE;
        *ppv = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    // The count starts at 1, so a new stream is already owned by its creator. The last Release
    // deletes it.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG r = --refs_;
        if (r == 0) delete this;
        return r;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (pcbRead) *pcbRead = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        // The copy is clamped to the bytes between the position and `size_`. For example, with
        // size 10, position 8 and cb 5, two bytes are read and the position becomes 10. At or past
        // the end, zero bytes are read and the call still succeeds.
        const ULONG n = position_ >= size_ ? 0 : static_cast<ULONG>(std::min<ULONGLONG>(cb, size_ - position_));
        if (n) {
            const void* bytes = GlobalLock(block_);
            if (!bytes) return E_OUTOFMEMORY;
            std::memcpy(pv, static_cast<const char*>(bytes) + position_, n);
            GlobalUnlock(block_);
        }
        position_ += n;
        if (pcbRead) *pcbRead = n;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        if (pcbWritten) *pcbWritten = 0;
        if (!pv) return STG_E_INVALIDPOINTER;
        // An empty write returns before any growth, so writing nothing past the end does not
        // lengthen the stream.
        if (cb == 0) return S_OK;
        // A write that ends past `size_` grows the stream first. With size 4, position 6 and cb 2,
        // SetSize(8) runs and bytes 4 and 5 become a gap. When `end` exceeds kMaxSize, SetSize
        // fails with STG_E_MEDIUMFULL and nothing is written.
        const ULONGLONG end = position_ + cb;
        if (end > size_) {
            ULARGE_INTEGER size;
            size.QuadPart = end;
            if (HRESULT hr = SetSize(size); FAILED(hr)) return hr;
        }
        void* bytes = GlobalLock(block_);
        if (!bytes) return E_OUTOFMEMORY;
        std::memcpy(static_cast<char*>(bytes) + position_, pv, cb);
        GlobalUnlock(block_);
        position_ = end;
        if (pcbWritten) *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
        LONGLONG from = 0;
        switch (origin) {
        case STREAM_SEEK_SET: break;
        case STREAM_SEEK_CUR: from = static_cast<LONGLONG>(position_); break;
        case STREAM_SEEK_END: from = static_cast<LONGLONG>(size_); break;
        default: return STG_E_INVALIDFUNCTION;
        }
        // A position before the start, or past what a stream on memory can
        // hold (4 GB), is refused; one past the end is kept.
        if ((move.QuadPart < 0 && from + move.QuadPart < 0) ||
            (move.QuadPart > 0 && static_cast<ULONGLONG>(move.QuadPart) > kMaxSize - static_cast<ULONGLONG>(from)))
            return STG_E_INVALIDFUNCTION;
        // The position may lie past `size_`. Reads there return nothing, and writes grow the
        // stream up to that point.
        position_ = static_cast<ULONGLONG>(from + move.QuadPart);
        if (newPosition) newPosition->QuadPart = position_;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override {
        if (size.QuadPart > kMaxSize) return STG_E_MEDIUMFULL;
        const SIZE_T n = static_cast<SIZE_T>(size.QuadPart);
        // The block is reallocated only to grow. Shrinking just lowers `size_` and keeps the
        // block's bytes. GMEM_MOVEABLE lets even a fixed block move, so `block_` is updated for
        // GetHGlobalFromStream.
        if (n > GlobalSize(block_)) {
            HGLOBAL moved = GlobalReAlloc(block_, n, GMEM_MOVEABLE | GMEM_ZEROINIT);
            if (!moved) return E_OUTOFMEMORY;
            block_ = moved;
        }
        size_ = n;
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    // Only the type and size are filled in. The name stays null under both accepted flags.
    HRESULT Stat(STATSTG* stat, DWORD flag) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME) return STG_E_INVALIDFLAG;
        std::memset(stat, 0, sizeof *stat);
        stat->type = STGTY_STREAM;  // a stream on memory has no name
        stat->cbSize.QuadPart = size_;
        return S_OK;
    }
    HRESULT Clone(IStream** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    static constexpr ULONGLONG kMaxSize = 0xFFFFFFFFull;
    std::atomic<ULONG> refs_{1};
    HGLOBAL block_;
    SIZE_T size_;
    bool deleteOnRelease_;
    ULONGLONG position_ = 0;
};

}  // namespace

extern "C" {

HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, LPSTREAM* ppstm) {
    if (!ppstm) return E_INVALIDARG;
    *ppstm = nullptr;
    HGLOBAL block = hGlobal;
    if (!block) {
        // A null handle gets a fresh zero-byte moveable block, and fDeleteOnRelease still decides
        // whether it is freed.
        block = GlobalAlloc(GMEM_MOVEABLE, 0);
        if (!block) return E_OUTOFMEMORY;
    }
    // The last error is cleared so that a zero from GlobalSize can be told apart: an empty valid
    // block leaves it clear, while a bad handle sets ERROR_INVALID_HANDLE.
    SetLastError(NO_ERROR);
    const SIZE_T size = GlobalSize(block);
    if (!size && GetLastError() == ERROR_INVALID_HANDLE) return E_INVALIDARG;
    *ppstm = new HGlobalStream(block, size, fDeleteOnRelease != FALSE);
    return S_OK;
}

HRESULT GetHGlobalFromStream(LPSTREAM pstm, HGLOBAL* phglobal) {
    if (!phglobal) return E_INVALIDARG;
    *phglobal = nullptr;
    // Only streams made by CreateStreamOnHGlobal pass the cast. Any other IStream gives
    // E_INVALIDARG.
    auto* stream = dynamic_cast<HGlobalStream*>(pstm);
    if (!stream) return E_INVALIDARG;
    *phglobal = stream->Block();
    return S_OK;
}

}  // extern "C"
