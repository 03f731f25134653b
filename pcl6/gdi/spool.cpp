// Output of a job: the output buffer, its routes and the temp-file page store.
#include "pcl6/gdi/spool.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

// Formatted text appended by Spool_Printf, terminator included.
constexpr size_t kPrintfText = 1024;
// Flags under which the open record's bytes have all been written out when
// the record closes.
constexpr DWORD kStoredOutput = SPF_TEMPFILE | SPF_OVERLAY_MERGE | SPF_COLLATE;

SPOOLSTATE& State(PDEV* pdev) { return pdev->job.spool; }

bool Aborted(const PDEV* pdev) { return (pdev->dwJobFlags & JF_ABORTED) != 0; }

// One WritePrinter; a failed or short write aborts the job, and from then on
// nothing more is written.
BOOL PrinterBlock(PDEV* pdev, const void* bytes, DWORD length) {
    if (Aborted(pdev)) return 0;
    if (length == 0) return 1;
    DWORD written = 0;
    if (!pdev->hJob || !WritePrinter(pdev->hJob, const_cast<void*>(bytes), length, &written) || written < length) {
        pdev->dwJobFlags |= JF_ABORTED;
        Util_Trace("WritePrinter wrote %lu of %lu bytes: job aborted\n", static_cast<unsigned long>(written),
                   static_cast<unsigned long>(length));
        return 0;
    }
    return 1;
}

// One write to a store file.  A store with a hole cannot be replayed, so a
// failed write aborts the job.
BOOL FileBlock(PDEV* pdev, HANDLE file, const void* bytes, DWORD length) {
    if (Aborted(pdev)) return 0;
    if (length == 0) return 1;
    DWORD written = 0;
    if (!file || !WriteFile(file, bytes, length, &written, nullptr) || written != length) {
        pdev->dwJobFlags |= JF_ABORTED;
        Util_Trace("Write to the page store failed (%lu): job aborted\n", static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    return 1;
}

// Counts written bytes into the open record, less those a closed record
// already counted while they waited in the buffer.
void CountIntoRecord(SPOOLSTATE& s, DWORD length) {
    DWORD pre = s.cbPreCounted < length ? s.cbPreCounted : length;
    s.cbPreCounted -= pre;
    s.cbRecord += length - pre;
}

bool EnsureRecordRoom(SPOOLSTATE& s) {
    if (s.cRecords + 1 < s.cRecordCapacity) return true;
    LONG capacity = s.cRecordCapacity + 2;
    auto* grown = static_cast<PAGERECORD*>(Util_Alloc(static_cast<size_t>(capacity) * sizeof(PAGERECORD)));
    if (!grown) return false;
    if (s.pRecords) {
        std::memcpy(grown, s.pRecords, static_cast<size_t>(s.cRecordCapacity) * sizeof(PAGERECORD));
        Util_Free(s.pRecords);
    }
    s.pRecords = grown;
    s.cRecordCapacity = capacity;
    return true;
}

BOOL CopyRecord(PDEV* pdev, LONG index) {
    const PAGERECORD& r = State(pdev).pRecords[index];
    return Spool_CopyStoredRange(pdev, State(pdev).hTempFile, r.dwOffset, r.dwLength);
}

// One pass over the stored sheets, first to last or, under SPF_REVERSE, last
// to first.
void ReplaySheets(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    LONG count = s.cRecords;
    for (LONG i = 1; i <= count - 2 && !Aborted(pdev); ++i) {
        LONG index = (s.dwFlags & SPF_REVERSE) ? count - 1 - i : i;
        const PAGERECORD& r = s.pRecords[index];
        if (s.dwFlags & SPF_POSTER) {
            Spool_EmitPosterPage(pdev, s.hTempFile, index, (s.dwFlags & SPF_OVERLAY_MERGE) ? 1 : 0);
        } else if (s.dwFlags & SPF_OVERLAY_MERGE) {
            DWORD head = r.dwHeadLength < r.dwLength ? r.dwHeadLength : r.dwLength;
            Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset, head);
            Spool_EmitStoredPage(pdev, index);
            Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset + head, r.dwLength - head);
        } else {
            CopyRecord(pdev, index);
        }
        if (s.dwFlags & SPF_OVERLAY_CREATE) break;  // a form file takes one page
    }
}

void ReplayPasses(PDEV* pdev, LONG passes) {
    for (LONG pass = 0; pass < passes && !Aborted(pdev); ++pass) ReplaySheets(pdev);
}

// The job header again for a two-pass job, whose stored header is empty:
// written fresh, straight to the printer.
void WriteFreshJobHeader(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    DWORD kept = s.dwFlags & (SPF_TO_PRINTER | SPF_TEMPFILE);
    s.dwFlags = (s.dwFlags | SPF_TO_PRINTER) & ~SPF_TEMPFILE;
    pdev->dwJobFlags &= ~JF_SESSION_STARTED;
    Pclxl_StartJob(pdev);
    Spool_Flush(pdev);
    s.dwFlags = (s.dwFlags & ~(SPF_TO_PRINTER | SPF_TEMPFILE)) | kept;
}

// Overlay forms: the form files are found, opened and created by the overlay
// recorder; without it no form is merged and a recorded form has no file.
BOOL FormFileExists(PDEV*) { return FALSE; }
HANDLE CreateFormOutput(PDEV*) { return nullptr; }
BOOL OpenFormInput(PDEV*) { return FALSE; }

}  // namespace

// ---- The output buffer ---------------------------------------------------

BOOL Spool_Write(PDEV* pdev, const void* bytes, DWORD length) {
    if (!pdev || Aborted(pdev)) return 0;
    DWORD flags = pdev->dwJobFlags;
    if ((flags & JF_SESSION_STARTED) && (flags & JF_PAGE_STARTED) && !(flags & JF_PAGE_BEGUN)) {
        // Output of a page whose head was not written yet: write it first.
        Gx_ReportError(pdev, "spool", 3824);
        JobCtrl_BeginPage(pdev);
        if (Aborted(pdev)) return 0;
    }
    if (length == 0) return 1;
    if (!bytes) return 0;
    SPOOLSTATE& s = State(pdev);
    const BYTE* p = static_cast<const BYTE*>(bytes);
    if (static_cast<DWORD>(s.cbBuffered) + length <= s.cbBuffer) {
        std::memcpy(s.abBuffer + s.cbBuffered, p, length);
        s.cbBuffered = static_cast<WORD>(s.cbBuffered + length);
        return 1;
    }
    Spool_Flush(pdev);
    while (length >= SPOOL_DIRECT_THRESHOLD) {
        DWORD block = length < SPOOL_MAX_BLOCK ? length : SPOOL_MAX_BLOCK;
        Spool_WriteThrough(pdev, p, block);
        p += block;
        length -= block;
    }
    if (length > s.cbBuffer) return 0;  // no buffer: outside a job
    std::memcpy(s.abBuffer, p, length);
    s.cbBuffered = static_cast<WORD>(length);
    return Aborted(pdev) ? 0 : 1;
}

void Spool_Printf(PDEV* pdev, LPCSTR format, ...) {
    char text[kPrintfText];
    va_list args;
    va_start(args, format);
    text[0] = 0;
    wvsprintfA(text, format, args);  // cut at kPrintfText with the terminator
    va_end(args);
    text[kPrintfText - 1] = 0;
    Spool_Write(pdev, text, static_cast<DWORD>(std::strlen(text)));
}

BOOL Spool_Flush(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    if (s.cbBuffered == 0) return 0;
    DWORD length = s.cbBuffered;
    s.cbBuffered = 0;
    return Spool_WriteThrough(pdev, s.abBuffer, length);
}

void Spool_DiscardBuffer(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    s.cbBuffered = 0;
    s.cbPreCounted = 0;
}

BOOL Spool_WriteThrough(PDEV* pdev, const void* bytes, DWORD length) {
    if (!pdev || Aborted(pdev) || length > 0xFFFF) return 0;
    SPOOLSTATE& s = State(pdev);
    if ((s.dwFlags & SPF_TO_PRINTER) && !PrinterBlock(pdev, bytes, length)) return 0;
    if ((s.dwFlags & SPF_TEMPFILE) && !FileBlock(pdev, s.hTempFile, bytes, length)) return 0;
    if ((s.dwFlags & SPF_OVERLAY_FILE) && !FileBlock(pdev, s.hOverlayOut, bytes, length)) return 0;
    CountIntoRecord(s, length);
    return 1;
}

BOOL Spool_WritePrinterDirect(PDEV* pdev, const void* bytes, DWORD length) {
    if (!pdev || length > 0xFFFF) return 0;
    if (length == 0) return 1;
    return PrinterBlock(pdev, bytes, length);
}

BOOL Spool_CopyStoredRange(PDEV* pdev, HANDLE file, DWORD offset, DWORD length) {
    if (!pdev || !file || file == INVALID_HANDLE_VALUE || Aborted(pdev)) return 0;
    SPOOLSTATE& s = State(pdev);
    // The output buffer is the read buffer: nothing may wait in it.
    if (s.cbBuffered) Spool_Flush(pdev);
    if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) return 0;
    bool recording = (s.dwFlags & SPF_OVERLAY_CREATE) != 0;
    while (length > 0 && !Aborted(pdev)) {
        DWORD want = length < SPOOL_BUFFER_SIZE ? length : SPOOL_BUFFER_SIZE;
        DWORD got = 0;
        if (!ReadFile(file, s.abBuffer, want, &got, nullptr) || got == 0) break;
        if (recording) {
            if (s.hOverlayOut) FileBlock(pdev, s.hOverlayOut, s.abBuffer, got);
        } else {
            PrinterBlock(pdev, s.abBuffer, got);
        }
        length -= got;
    }
    return Aborted(pdev) ? 0 : 1;
}

BOOL Spool_CheckFormPath(LPCWSTR path, int createFolder) {
    if (!path || !path[0]) return 0;
    std::u16string p = path;
    if (createFolder != 1) {
        DWORD attrs = GetFileAttributesW((p + u".dfd").c_str());
        return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
    }
    size_t cut = p.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return 1;  // a bare name: the current folder
    std::u16string folder = p.substr(0, cut);
    DWORD attrs = GetFileAttributesW(folder.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return 1;
    // Level by level from the drive down.
    for (size_t at = folder.find(u'\\'); ; at = folder.find(u'\\', at + 1)) {
        std::u16string level = folder.substr(0, at);
        bool last = at == std::u16string::npos;
        if (!level.empty() && level.back() != u':') {
            DWORD a = GetFileAttributesW(level.c_str());
            if (a == INVALID_FILE_ATTRIBUTES && !CreateDirectoryW(level.c_str(), nullptr) &&
                GetLastError() != ERROR_ALREADY_EXISTS)
                return 0;
        }
        if (last) break;
    }
    return 1;
}

// ---- Page records ----------------------------------------------------------

void Spool_ClosePageRecord(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    if (!EnsureRecordRoom(s)) {
        // Without records the store cannot be replayed.
        pdev->dwJobFlags |= JF_ABORTED;
        Gx_ReportError(pdev, "spool", __LINE__);
        return;
    }
    const RENDERPRIVDEVMODE& job = pdev->job.rmJob.dmPrivate;
    SHORT paperSize = pdev->job.rmJob.dmPublic.dmPaperSize;
    PAGERECORD& r = s.pRecords[s.cRecords];
    r.dwOverlayStart = s.dwOverlayPartStart;
    r.dwOverlayLength = s.dwOverlayPartLength;
    r.nPaperCode = job.FtoPaper ? job.FtoPaper : paperSize;
    r.dwLength = s.cbRecord;
    if (!(s.dwFlags & kStoredOutput)) {
        // The buffered bytes belong to this record but go out later.
        r.dwLength += s.cbBuffered - s.cbPreCounted;
        s.cbPreCounted = s.cbBuffered;
    }
    r.dwHeadLength = s.cbPageHead;
    if (job.bBookletPrint) {
        r.geometry = pdev->geometry;
    } else {
        SHEETINFO sheet;
        JobCtrl_GetSheetInfo(pdev, &sheet);
        r.geometry = sheet.geometry;
        if (job.FtoPaper && job.FtoPaper != paperSize) {
            r.geometry.left = pdev->geometry.left;
            r.geometry.top = pdev->geometry.top;
            r.geometry.right = pdev->geometry.right;
            r.geometry.bottom = pdev->geometry.bottom;
        }
    }
    r.bOrientation = static_cast<BYTE>(pdev->orientation);
    s.cRecords++;
    s.pRecords[s.cRecords].dwOffset = r.dwOffset + r.dwLength;
    s.cbRecord = 0;
}

void Spool_EndJobHeader(PDEV* pdev) {
    if (State(pdev).dwFlags & kStoredOutput) Spool_Flush(pdev);
    Spool_ClosePageRecord(pdev);
}

void Spool_EndPageRecord(PDEV* pdev, int close) {
    Spool_Flush(pdev);
    if (close != 1) return;
    Spool_ClosePageRecord(pdev);
    SPOOLSTATE& s = State(pdev);
    if (s.dwFlags & SPF_OVERLAY_DIRECT) s.dwFlags |= SPF_OVERLAY_FILE;
}

void Spool_CountPageBegin(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    s.cPagesBegun++;
    // A form recorded without the store takes the job frame and its first
    // sheet only.
    if ((s.dwFlags & SPF_OVERLAY_DIRECT) && s.cPagesBegun > 1) s.dwFlags &= ~SPF_OVERLAY_FILE;
}

DWORD Spool_JobHeaderLength(const PDEV* pdev) {
    const SPOOLSTATE& s = pdev->job.spool;
    return (s.pRecords && s.cRecords > 0) ? s.pRecords[0].dwLength : 0;
}

// ---- Routes and the page store --------------------------------------------

void Spool_OpenJobFiles(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    std::memset(&s, 0, sizeof s);
    s.cbBuffer = SPOOL_BUFFER_SIZE;
    const RENDERDEVMODE& master = pdev->rmMaster;
    const RENDERPRIVDEVMODE& job = pdev->job.rmJob.dmPrivate;
    DWORD flags = 0;
    if (master.dmPublic.dmCopies > 1 && master.dmPublic.dmCollate == DMCOLLATE_TRUE && master.dmPrivate.bOverlay != 2)
        flags |= SPF_COLLATE;
    if (job.bReversePages) flags |= SPF_REVERSE;
    if (job.bDocumentStyle > 2) flags |= SPF_TWO_PASS;
    if (job.bOverlay == 1 && FormFileExists(pdev)) flags |= SPF_OVERLAY_MERGE;
    if (job.bOverlay == 2) flags |= SPF_OVERLAY_CREATE;
    if (job.bPosterPrint) flags |= SPF_POSTER;
    if (job.bBookletPrint) flags |= SPF_BOOKLET;
    if (!(flags & (SPF_STORE_FEATURES | SPF_OVERLAY_CREATE))) flags |= SPF_TO_PRINTER;
    s.dwFlags = flags;
    if ((flags & SPF_STORE_FEATURES) && !Spool_CreateTempFile(pdev)) {
        char name[MAX_PATH] = {};
        WideCharToMultiByte(CP_ACP, 0, s.szTempFile, -1, name, sizeof name - 1, nullptr, nullptr);
        Util_Trace("Could not create temp file :'%s'\n", name);
        s.dwFlags = (s.dwFlags & ~SPF_STORE_FEATURES) | SPF_TO_PRINTER;
    }
    if (s.dwFlags & SPF_OVERLAY_CREATE) {
        s.hOverlayOut = CreateFormOutput(pdev);
        if (s.hOverlayOut && !(s.dwFlags & SPF_TEMPFILE)) s.dwFlags |= SPF_OVERLAY_DIRECT | SPF_OVERLAY_FILE;
    }
    if ((s.dwFlags & SPF_OVERLAY_MERGE) && !OpenFormInput(pdev)) s.dwFlags &= ~SPF_OVERLAY_MERGE;
}

BOOL Spool_CreateTempFile(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    if (s.hTempFile) return TRUE;
    s.szTempFile[0] = 0;
    WCHAR folder[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH) return FALSE;
    // A name of our choosing, created new and unshared in one step: no other
    // process can plant the file or open it while the job owns it.
    UINT seed = (GetTickCount() ^ (GetCurrentProcessId() << 5) ^ static_cast<UINT>(reinterpret_cast<uintptr_t>(pdev) >> 4));
    for (UINT i = 0; i < 0x10000; ++i) {
        UINT unique = (seed + i) & 0xFFFF;
        if (unique == 0) continue;
        WCHAR name[MAX_PATH];
        if (!GetTempFileNameW(folder, SPOOL_TEMP_PREFIX, unique, name)) return FALSE;
        HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE && h) {
            s.hTempFile = h;
            std::memcpy(s.szTempFile, name, sizeof name);
            s.dwFlags = (s.dwFlags & ~SPF_TO_PRINTER) | SPF_TEMPFILE;
            return TRUE;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FALSE;
    }
    return FALSE;
}

BOOL Spool_FlushStore(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    BOOL stored = s.pRecords && s.cRecordCapacity > 1 && s.cRecords >= 2 && s.pRecords[1].dwLength != 0;
    if (stored) {
        Spool_Flush(pdev);
        Spool_ClosePageRecord(pdev);  // the trailer
        const RENDERDEVMODE& master = pdev->rmMaster;
        LONG passes = 1;
        if (master.dmPublic.dmCopies >= 2 && master.dmPublic.dmCollate == DMCOLLATE_TRUE &&
            master.dmPrivate.bOverlay != 2) {
            passes = pdev->job.rmJob.dmPublic.dmCopies > 1 ? pdev->job.rmJob.dmPublic.dmCopies : 1;
            s.dwFlags |= SPF_COLLATE;
        }
        // Only a whole store is replayed: an aborted job sends nothing more.
        if ((s.dwFlags & kStoredOutput) && s.hTempFile && !Aborted(pdev) && s.cRecords >= 3) {
            if (pdev->job.rmJob.dmPrivate.bDocumentStyle < 3)
                CopyRecord(pdev, 0);
            else
                WriteFreshJobHeader(pdev);
            if (s.dwFlags & SPF_BOOKLET)
                Spool_EmitBooklet(pdev, s.hTempFile, passes);
            else if (s.dwFlags & SPF_TWO_PASS)
                Spool_EmitTwoPass(pdev, passes);
            else
                ReplayPasses(pdev, passes);
            CopyRecord(pdev, s.cRecords - 1);
        }
    }
    Spool_CloseJobFiles(pdev);
    return stored;
}

void Spool_CloseJobFiles(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    if (s.hTempFile) {
        CloseHandle(s.hTempFile);
        if (s.szTempFile[0]) DeleteFileW(s.szTempFile);  // when closing did not remove it
        s.hTempFile = nullptr;
        s.szTempFile[0] = 0;
        s.dwFlags &= ~SPF_TEMPFILE;
    }
    if (s.hOverlayOut) {
        CloseHandle(s.hOverlayOut);
        s.hOverlayOut = nullptr;
    }
    if (s.hOverlayIn) {
        CloseHandle(s.hOverlayIn);
        s.hOverlayIn = nullptr;
    }
    if (s.pRecords) Util_Free(s.pRecords);
    s.pRecords = nullptr;
    s.cRecords = 0;
    s.cRecordCapacity = 0;
    s.cbBuffered = 0;
    s.cbRecord = 0;
    s.cbPreCounted = 0;
}

// ---- Replay orders ------------------------------------------------------------

namespace {

// A block of PCL XL bytes built for a direct write.
struct Block {
    std::vector<BYTE> b;
    Block& U8(BYTE v) { b.push_back(v); return *this; }
    Block& U16(WORD v) { return U8(static_cast<BYTE>(v)).U8(static_cast<BYTE>(v >> 8)); }
    Block& F32(float v) {
        DWORD bits;
        std::memcpy(&bits, &v, 4);
        return U16(static_cast<WORD>(bits)).U16(static_cast<WORD>(bits >> 16));
    }
    Block& Xy(LONG x, LONG y, BYTE attr) {
        return U8(PXT_SInt16XY).U16(static_cast<WORD>(Clamp16(x))).U16(static_cast<WORD>(Clamp16(y))).Id(attr);
    }
    Block& Id(BYTE attr) { return U8(PXT_AttrUByte).U8(attr); }
    Block& Scale1() { return U8(PXT_Real32XY).F32(1.0f).F32(1.0f).Id(PXA_PageScale).U8(PXO_SetPageScale); }
    BOOL Send(PDEV* pdev) const { return Spool_WritePrinterDirect(pdev, b.data(), static_cast<DWORD>(b.size())); }
    static SHORT Clamp16(LONG v) { return static_cast<SHORT>(v < -32767 ? -32767 : v > 32767 ? 32767 : v); }
};

// Reads a stored range of the page file; false when it cannot be read whole.
bool ReadStored(PDEV* pdev, DWORD offset, DWORD length, std::vector<BYTE>& out) {
    HANDLE file = State(pdev).hTempFile;
    out.clear();
    if (!file || SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) return false;
    out.resize(length);
    DWORD done = 0;
    while (done < length) {
        DWORD got = 0;
        if (!ReadFile(file, out.data() + done, length - done, &got, nullptr) || got == 0) return false;
        done += got;
    }
    return true;
}

// The 6 bytes that end every stored sheet: PageCopies and EndPage.
constexpr DWORD kSheetTail = 6;

// A stored sheet as in the plain replay, with the overlay merged when asked.
void SendSheet(PDEV* pdev, LONG index) {
    SPOOLSTATE& s = State(pdev);
    const PAGERECORD& r = s.pRecords[index];
    if (s.dwFlags & SPF_OVERLAY_MERGE) {
        DWORD head = r.dwHeadLength < r.dwLength ? r.dwHeadLength : r.dwLength;
        Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset, head);
        Spool_EmitStoredPage(pdev, index);
        Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset + head, r.dwLength - head);
    } else {
        CopyRecord(pdev, index);
    }
}

// An empty side with the paper and orientation of a stored sheet: its page
// head and its PageCopies and EndPage.
void SendBlankSide(PDEV* pdev, LONG like) {
    SPOOLSTATE& s = State(pdev);
    const PAGERECORD& r = s.pRecords[like];
    if (r.dwLength < kSheetTail || r.dwHeadLength > r.dwLength - kSheetTail) return;
    Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset, r.dwHeadLength);
    Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset + r.dwLength - kSheetTail, kSheetTail);
}

}  // namespace

void Spool_WriteCropMarks(PDEV* pdev, LONG recordIndex) {
    SPOOLSTATE& s = State(pdev);
    if (!s.pRecords || recordIndex < 0 || recordIndex >= s.cRecords) return;
    const PAGERECORD& r = s.pRecords[recordIndex];
    const LONG c = pdev->job.rmJob.dmPrivate.bResolutionIndex;
    const LONG m = 96 * (c + 1), W = r.geometry.width, H = r.geometry.height;
    Block setup;
    setup.U8(PXO_SetPageDefaultCTM).Xy(m, m, PXA_PageOrigin).U8(PXO_SetPageOrigin).Scale1();
    setup.U8(PXO_SetClipToPage);
    setup.U8(PXT_UInt16).U16(1).Id(PXA_PenWidth).U8(PXO_SetPenWidth);
    setup.U8(PXT_UByte).U8(1).Id(PXA_LineJoinStyle).U8(PXO_SetLineJoin);
    setup.U8(PXT_UByte).U8(1).Id(PXA_LineCapStyle).U8(PXO_SetLineCap);
    setup.U8(PXT_SInt16Array).U8(PXT_UByte).U8(2).U16(40).U16(10).Id(PXA_LineDashStyle).U8(PXO_SetLineDash);
    setup.U8(PXT_UByte).U8(0).Id(PXA_NullBrush).U8(PXO_SetBrushSource);
    setup.U8(PXT_UByte).U8(0xF0).Id(PXA_ROP3).U8(PXO_SetROP);
    if (pdev->rmMaster.dmPublic.dmColor == DMCOLOR_COLOR)
        setup.U8(PXT_UByteArray).U8(PXT_UByte).U8(3).U8(0).U8(0).U8(0).Id(PXA_RGBColor);
    else
        setup.U8(PXT_UByte).U8(0).Id(PXA_GrayLevel);
    setup.U8(PXO_SetPenSource);
    if (!setup.Send(pdev)) return;

    const LONG a = 5 * (c + 1), b = a + 240;
    const LONG x2 = W - 197 * (c + 1), x3 = x2 - 240, y2 = H - 197 * (c + 1), y3 = y2 - 240;
    const LONG cx = (W - 192 * (c + 1)) / 2 + a, cy = (H - 192 * (c + 1)) / 2 + a;
    const LONG segments[12][4] = {
        {a, y2, b, y2},          {a, y2, a, y3},          {a, a, b, a},            {a, a, a, b},
        {x2, y2, x3, y2},        {x2, y2, x2, y3},        {x2, a, x3, a},          {x2, a, x2, b},
        {cx - 120, y2, cx + 120, y2}, {cx - 120, a, cx + 120, a}, {a, cy - 120, a, cy + 120},
        {x2, cy - 120, x2, cy + 120},
    };
    Block lines;
    for (const auto& g : segments) {
        lines.U8(PXO_NewPath).Xy(g[0], g[1], PXA_Point).U8(PXO_SetCursor);
        lines.Xy(g[2], g[3], PXA_EndPoint).U8(PXO_LinePath).U8(PXO_PaintPath);
    }
    if (!lines.Send(pdev)) return;
    Block reset;
    reset.U8(PXO_SetPageDefaultCTM).Xy(0, 0, PXA_PageOrigin).U8(PXO_SetPageOrigin).Scale1();
    reset.Send(pdev);
}

BOOL Spool_EmitPosterPage(PDEV* pdev, HANDLE file, LONG recordIndex, int mergeOverlay) {
    SPOOLSTATE& s = State(pdev);
    if (!s.pRecords || recordIndex < 1 || recordIndex >= s.cRecords || !file) return 0;
    const PAGERECORD r = s.pRecords[recordIndex];
    std::vector<BYTE> bytes;
    if (r.dwLength < kSheetTail || !ReadStored(pdev, r.dwOffset, r.dwLength, bytes)) return 0;
    // The sheet's page-origin setting, after its page head and inside the record.
    static const BYTE kOrigin[3] = {PXT_AttrUByte, PXA_PageOrigin, PXO_SetPageOrigin};
    const DWORD from = r.dwHeadLength + 5;
    DWORD at = 0;
    bool found = false;
    for (DWORD i = from; i + 3 + kSheetTail <= r.dwLength; ++i) {
        if (std::memcmp(bytes.data() + i, kOrigin, 3) == 0 && bytes[i - 5] == PXT_SInt16XY) {
            at = i;
            found = true;
            break;
        }
    }
    if (!found) return 0;
    const DWORD P = at - 5;

    const RENDERDEVMODE& job = pdev->job.rmJob;
    const RENDERPRIVDEVMODE& p = job.dmPrivate;
    const JOBPLACEMENT& pl = pdev->job.placement;
    const int n = p.wPosterType <= 2 ? 2 + static_cast<int>(p.wPosterType) : 2;
    const double m = 96.0 * (1 + p.bResolutionIndex);
    PAPERGEOMETRY paper;
    JobCtrl_GetPaperGeometry(&pdev->rmMaster, &paper);
    double pw = paper.width, ph = paper.height;
    const bool landscape = r.geometry.width > r.geometry.height;
    if ((pw > ph) != landscape) std::swap(pw, ph);
    const double W = r.geometry.width, H = r.geometry.height, L = r.geometry.left, T = r.geometry.top;
    const double kx = pl.kx, ky = pl.ky;
    const bool turned = JobCtrl_NeedsRotate180For(pdev, r.bOrientation) != 0;
    const bool crop = p.bCropMarks != 0, merge = mergeOverlay == 1;

    const PAGERECORD& first = s.pRecords[1];
    auto tile = [&](double x, double y, bool blank) {
        Spool_CopyStoredRange(pdev, file, r.dwOffset, P);
        if (blank) {
            Block grey;
            grey.U8(PXT_UByte).U8(1).Id(PXA_ColorSpace).U8(PXO_SetColorSpace).Send(pdev);
            if (crop) Spool_WriteCropMarks(pdev, recordIndex);
            if (merge) Spool_EmitStoredPage(pdev, recordIndex);
            if (first.dwLength >= kSheetTail)
                Spool_CopyStoredRange(pdev, file, first.dwOffset + first.dwLength - kSheetTail, kSheetTail);
            return;
        }
        Block origin;
        origin.Xy(static_cast<LONG>(x), static_cast<LONG>(y), PXA_PageOrigin).U8(PXO_SetPageOrigin).Send(pdev);
        const DWORD rest = r.dwLength - (P + 8) - ((crop || merge) ? kSheetTail : 0);
        Spool_CopyStoredRange(pdev, file, r.dwOffset + P + 8, rest);
        if (crop) Spool_WriteCropMarks(pdev, recordIndex);
        if (merge) Spool_EmitStoredPage(pdev, recordIndex);
        if (crop || merge) Spool_CopyStoredRange(pdev, file, r.dwOffset + r.dwLength - kSheetTail, kSheetTail);
    };
    if (!turned) {
        const bool onlyFirst = p.ISFSet == 1 && p.SRatio < 100;
        for (int i = 0; i < n && !Aborted(pdev); ++i)
            for (int j = 0; j < n && !Aborted(pdev); ++j) {
                const double x = (L - m) * kx - (W - 2 * m) * j + m;
                const double y = (T - m) * ky - (H - 2 * m) * i + m;
                tile(x, y, onlyFirst && (i != 0 || j != 0));
            }
        return 1;
    }
    double d = 0;
    if (p.ISFSet == 1 && p.SRatio != 100 * n) d = p.SRatio / 100.0 - 2;
    const bool onlyLast = d > 0 && d <= 1;
    const bool fits = W <= pw * kx || H <= ph * ky;
    const double A = (W - pw * kx - m) + (L - m) * kx + m, B = (H - ph * ky - m) + (T - m) * ky + m;
    const int start = pl.nStartOrientation ? pl.nStartOrientation : pdev->orientation;
    for (int i = 1; i <= n && !Aborted(pdev); ++i)
        for (int j = 1; j <= n && !Aborted(pdev); ++j) {
            const int back = fits ? 1 : 2;
            double x = (L - m) * kx - ((j - back) + d) * (W - 2 * m) + m;
            double y = (T - m) * ky - ((i - back) + d) * (H - 2 * m) + m;
            if (!fits) {
                if (r.bOrientation == start) {
                    if (i == n && j == n) x = A, y = B;
                } else if (r.bOrientation == DMORIENT_PORTRAIT) {
                    if (i == 1 && j == n) x = A, y = m;
                } else if (i == n && j == 1) {
                    x = m, y = B;
                }
            }
            tile(x, y, onlyLast && (i != n || j != n));
        }
    return 1;
}

BOOL Spool_EmitStoredPage(PDEV*, LONG) { return 1; }

void Spool_WriteOverlayHeader(PDEV*) {}

BOOL Spool_EmitBooklet(PDEV* pdev, HANDLE, LONG copies) {
    ReplayPasses(pdev, copies);
    return 1;
}

BOOL Spool_EmitTwoPass(PDEV* pdev, LONG copies) {
    SPOOLSTATE& s = State(pdev);
    const LONG count = s.cRecords;
    // Pair the stored sheets into physical sheets; a change of paper after a
    // lone front leaves that sheet's back blank.
    std::vector<LONG> fronts, backs;
    LONG g = 0;
    for (LONG i = 1; i <= count - 2; ++i) {
        if (i > 1 && s.pRecords[i].nPaperCode != s.pRecords[i - 1].nPaperCode && g % 2 == 1) {
            backs.push_back(-1);
            g = 0;
        }
        if (g % 2 == 0) fronts.push_back(i);
        else backs.push_back(i);
        ++g;
    }
    if (backs.size() < fronts.size()) backs.push_back(-1);
    pdev->job.lTwoPassGroups = static_cast<LONG>(fronts.size());
    const bool oneSheet = (s.dwFlags & SPF_OVERLAY_CREATE) != 0;
    // The backs from the last sheet to the first, then the fronts in order.
    for (LONG copy = 0; copy < copies && !Aborted(pdev); ++copy)
        for (size_t k = fronts.size(); k-- > 0 && !Aborted(pdev);) {
            if (backs[k] < 0) SendBlankSide(pdev, fronts[k]);
            else SendSheet(pdev, backs[k]);
            if (oneSheet) break;
        }
    for (LONG copy = 0; copy < copies && !Aborted(pdev); ++copy)
        for (size_t k = 0; k < fronts.size() && !Aborted(pdev); ++k) {
            SendSheet(pdev, fronts[k]);
            if (oneSheet) break;
        }
    return 1;
}
