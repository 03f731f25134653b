// Output of a job: the output buffer, its routes and the temp-file page store.
#include "pcl6/gdi/spool.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/nt/enable.h"
#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"
#include "pcl6/intrface/drvesc.h"

namespace {

// Formatted text appended by Spool_Printf, terminator included.
constexpr size_t kPrintfText = 1024;
// Flags under which the open record's bytes have all been written out when
// the record closes.
constexpr DWORD kStoredOutput = SPF_TEMPFILE | SPF_OVERLAY_MERGE | SPF_COLLATE;

SPOOLSTATE& State(PDEV* pdev) { return pdev->job.spool; }

bool Aborted(const PDEV* pdev) { return (pdev->dwJobFlags & JF_ABORTED) != 0; }

// Aborts the job: from then on nothing more is written.  Returns 0, the
// caller's answer.
BOOL AbortJob(PDEV* pdev, LPCSTR why, unsigned long a, unsigned long b = 0) {
    SPOOLSTATE& s = State(pdev);
    if (!Aborted(pdev) && !s.dwAbortError) s.dwAbortError = GetLastError();
    pdev->dwJobFlags |= JF_ABORTED;
    Util_Trace(why, a, b);
    return 0;
}

// One WritePrinter; a failed or short write aborts the job, and from then on
// nothing more is written.  While stored pages are replayed the bytes wait
// until their sheet is whole (ReleaseHeld).
BOOL PrinterBlock(PDEV* pdev, const void* bytes, DWORD length) {
    if (Aborted(pdev)) return 0;
    if (length == 0) return 1;
    if (std::vector<BYTE>* held = State(pdev).pHeld) {
        const BYTE* p = static_cast<const BYTE*>(bytes);
        try {
            held->insert(held->end(), p, p + length);
        } catch (const std::bad_alloc&) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return AbortJob(pdev, "No memory for %lu bytes of a sheet: job aborted\n", length);
        }
        return 1;
    }
    DWORD written = 0;
    if (!pdev->hJob || !WritePrinter(pdev->hJob, const_cast<void*>(bytes), length, &written) || written < length) {
        pdev->dwJobFlags |= JF_PRINTER_FAILED;
        return AbortJob(pdev, "WritePrinter wrote %lu of %lu bytes: job aborted\n", written, length);
    }
    pdev->dwJobFlags |= JF_PRINTER_SESSION;
    return 1;
}

// One write to a store file.  A store with a hole cannot be replayed, so a
// failed write aborts the job.
BOOL FileBlock(PDEV* pdev, HANDLE file, const void* bytes, DWORD length) {
    if (Aborted(pdev)) return 0;
    if (length == 0) return 1;
    DWORD written = 0;
    if (!file || !WriteFile(file, bytes, length, &written, nullptr) || written != length)
        return AbortJob(pdev, "Write to the page store failed (%lu): job aborted\n", GetLastError());
    return 1;
}

// A stored range (of the page store or a merged form) that cannot be read
// back whole.  The job cannot go on without it (every later side would land
// on the other face of its sheet), so it is aborted as by a failed write:
// what is held of the sheet is dropped, and nothing more is sent but the
// session's end.  A read that finds the file ending early is such a failure.
BOOL StoreUnreadable(PDEV* pdev, bool atEnd) {
    if (atEnd) SetLastError(ERROR_HANDLE_EOF);
    return AbortJob(pdev, "Read from the page store failed (%lu): job aborted\n", GetLastError());
}

// A stored page that reads whole but lacks its page-origin setting cannot be
// placed: its side, and every later side, would be lost from its sheet, so
// the job is aborted as for a store cut short.  why names the page (%lu).
BOOL StoredPageUnplaceable(PDEV* pdev, LPCSTR why, LONG index) {
    if (Aborted(pdev)) return 0;
    SetLastError(ERROR_INVALID_DATA);
    return AbortJob(pdev, why, static_cast<unsigned long>(index));
}

// How far a read of a file's range got: to its end, to a read that failed
// (the system's error is the last one), or to the file's end before it.
enum class Reach { kWhole, kFailed, kEnded };

// Reads length bytes at offset of a file.
Reach ReadRange(HANDLE file, DWORD offset, void* out, DWORD length) {
    if (!file || file == INVALID_HANDLE_VALUE ||
        SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset)
        return Reach::kFailed;
    for (DWORD done = 0; done < length;) {
        DWORD got = 0;
        if (!ReadFile(file, static_cast<BYTE*>(out) + done, length - done, &got, nullptr)) return Reach::kFailed;
        if (got == 0) return Reach::kEnded;
        done += got;
    }
    return Reach::kWhole;
}

// Reads length bytes at offset of a store file, or aborts the job.
bool ReadWhole(PDEV* pdev, HANDLE file, DWORD offset, void* out, DWORD length) {
    if (Aborted(pdev)) return false;
    const Reach reach = ReadRange(file, offset, out, length);
    return reach == Reach::kWhole || StoreUnreadable(pdev, reach == Reach::kEnded);
}

// The held bytes of whole sides go to the printer.
void ReleaseHeld(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    std::vector<BYTE>* held = s.pHeld;
    if (!held || Aborted(pdev)) return;
    s.pHeld = nullptr;
    for (DWORD at = 0; at < s.cbHeldWhole && !Aborted(pdev);) {
        const DWORD block = std::min<DWORD>(s.cbHeldWhole - at, SPOOL_MAX_BLOCK);
        PrinterBlock(pdev, held->data() + at, block);
        at += block;
    }
    held->erase(held->begin(), held->begin() + s.cbHeldWhole);
    s.cbHeldWhole = 0;
    s.cHeldSides = 0;
    s.pHeld = held;
}

// What is held so far is whole (the job header, the trailer).
void HoldWhole(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    if (s.pHeld && !Aborted(pdev)) s.cbHeldWhole = static_cast<DWORD>(s.pHeld->size());
}

// A side was read back whole.  One-sided and in two passes it is a sheet;
// on both sides the sheet is whole with its back.
void SideDone(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    if (!s.pHeld || Aborted(pdev)) return;
    HoldWhole(pdev);
    ++s.cHeldSides;
    if (s.cHeldSides % 2 == 0 || !Pclxl_IsDuplexJob(pdev)) ReleaseHeld(pdev);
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

// A stored sheet; its page head as in Pclxl_SetSideOfHead (-1: as stored).
void SendSheet(PDEV* pdev, LONG index, int startsSheet = -1, int turned = -1);

// Poster tiles of one stored page.
LONG PosterTiles(const PDEV* pdev) {
    const WORD type = pdev->job.rmJob.dmPrivate.wPosterType;
    const LONG n = type <= 2 ? 2 + type : 2;
    return n * n;
}

void SendBlankBack(PDEV* pdev, LONG like);

// One pass over the stored sheets, first to last or, under SPF_REVERSE, last
// to first.  Returns the sides sent and the last sheet sent.
LONG ReplaySheets(PDEV* pdev, LONG* last) {
    SPOOLSTATE& s = State(pdev);
    LONG count = s.cRecords, sides = 0;
    for (LONG i = 1; i <= count - 2 && !Aborted(pdev); ++i) {
        LONG index = (s.dwFlags & SPF_REVERSE) ? count - 1 - i : i;
        if (s.dwFlags & SPF_POSTER) {
            Spool_EmitPosterPage(pdev, s.hTempFile, index, (s.dwFlags & SPF_OVERLAY_MERGE) ? 1 : 0);
            sides += PosterTiles(pdev);
        } else {
            // Each pass starts a sheet: only its first side names one.
            SendSheet(pdev, index, i == 1 ? 1 : 0);
            ++sides;
        }
        *last = index;
        if (s.dwFlags & SPF_OVERLAY_CREATE) break;  // a form file takes one page
    }
    return sides;
}

// Each copy starts on a sheet of its own: on both sides, a copy with an odd
// number of sides ends with a blank back.
void ReplayPasses(PDEV* pdev, LONG passes) {
    for (LONG pass = 0; pass < passes && !Aborted(pdev); ++pass) {
        LONG last = 1;
        const LONG sides = ReplaySheets(pdev, &last);
        if (pass + 1 < passes && sides % 2 == 1 && Pclxl_IsDuplexJob(pdev)) SendBlankBack(pdev, last);
    }
}

// The trailer ends the job after its last sheet.  It holds no page, only
// the driver's own end of the data source, session and PJL job: it goes out
// as it was written, so that a store that lost only its trailer still sends
// its job whole.  A trailer not kept (not whole in the buffer at the end) is
// read back as any stored range.
void SendTrailer(PDEV* pdev, const std::vector<BYTE>& written) {
    SPOOLSTATE& s = State(pdev);
    const LONG last = s.cRecords - 1;
    if (written.size() == s.pRecords[last].dwLength)
        Spool_WritePrinterDirect(pdev, written.data(), static_cast<DWORD>(written.size()));
    else
        CopyRecord(pdev, last);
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

// Overlay forms (below): the form path, the form file recorded and the one
// merged.
bool PrepareFormPath(PDEV* pdev);
HANDLE CreateFormOutput(PDEV* pdev);
BOOL OpenFormInput(PDEV* pdev);
struct Block;
bool MergeFormUnderPage(PDEV* pdev, const PAGERECORD& r, const Block& placement);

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
    // While a form is recorded nothing goes to the printer: the block belongs
    // to the form, as the stored ranges do (Spool_CopyStoredRange).
    const SPOOLSTATE& s = State(pdev);
    if (s.dwFlags & SPF_OVERLAY_CREATE) return s.hOverlayOut ? FileBlock(pdev, s.hOverlayOut, bytes, length) : 1;
    return PrinterBlock(pdev, bytes, length);
}

BOOL Spool_CopyStoredRange(PDEV* pdev, HANDLE file, DWORD offset, DWORD length) {
    if (!pdev || !file || file == INVALID_HANDLE_VALUE || Aborted(pdev)) return 0;
    SPOOLSTATE& s = State(pdev);
    // The output buffer is the read buffer: nothing may wait in it.
    if (s.cbBuffered) Spool_Flush(pdev);
    if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset)
        return StoreUnreadable(pdev, false);
    bool recording = (s.dwFlags & SPF_OVERLAY_CREATE) != 0;
    while (length > 0 && !Aborted(pdev)) {
        DWORD want = length < SPOOL_BUFFER_SIZE ? length : SPOOL_BUFFER_SIZE;
        DWORD got = 0;
        if (!ReadFile(file, s.abBuffer, want, &got, nullptr)) return StoreUnreadable(pdev, false);
        if (got == 0) return StoreUnreadable(pdev, true);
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
    if (RdmStyle_TwoPass(job.bDocumentStyle)) flags |= SPF_TWO_PASS;
    const bool formNamed = (job.bOverlay == 1 || job.bOverlay == 2) && PrepareFormPath(pdev);
    if (job.bOverlay == 1 && formNamed && Spool_CheckFormPath(job.OverlayFile, 0)) flags |= SPF_OVERLAY_MERGE;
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
        // A refused name records into no file: the job prints nothing either way.
        s.hOverlayOut = formNamed ? CreateFormOutput(pdev) : nullptr;
        if (s.hOverlayOut && !(s.dwFlags & SPF_TEMPFILE)) s.dwFlags |= SPF_OVERLAY_DIRECT | SPF_OVERLAY_FILE;
    }
    // A missing or malformed form prints the pages without it.  One that
    // cannot be read has aborted the job, which keeps the merge it asked for.
    if ((s.dwFlags & SPF_OVERLAY_MERGE) && !OpenFormInput(pdev) && !Aborted(pdev)) s.dwFlags &= ~SPF_OVERLAY_MERGE;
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
        // The trailer (the data source's and the session's end and the PJL
        // end of job) waits whole in the buffer: kept as written.
        std::vector<BYTE> trailer;
        if (s.cbRecord == 0) trailer.assign(s.abBuffer, s.abBuffer + s.cbBuffered);
        Spool_Flush(pdev);
        Spool_ClosePageRecord(pdev);  // the trailer
        const RENDERDEVMODE& master = pdev->rmMaster;
        LONG passes = 1;
        // Collated copies, and copies of a booklet (whole booklets), are
        // replayed once per copy.
        const bool replayed = master.dmPublic.dmCollate == DMCOLLATE_TRUE || (s.dwFlags & SPF_BOOKLET);
        if (master.dmPublic.dmCopies >= 2 && replayed && master.dmPrivate.bOverlay != 2) {
            passes = pdev->job.rmJob.dmPublic.dmCopies > 1 ? pdev->job.rmJob.dmPublic.dmCopies : 1;
            s.dwFlags |= SPF_COLLATE;
        }
        // Only a whole store is replayed: an aborted job sends nothing more.
        // What is read back goes out a whole sheet at a time, so that a store
        // that cannot be read back to its end sends no part of a sheet.
        if ((s.dwFlags & kStoredOutput) && s.hTempFile && !Aborted(pdev) && s.cRecords >= 3) {
            std::vector<BYTE> held;
            s.pHeld = &held;
            s.cbHeldWhole = 0;
            s.cHeldSides = 0;
            if (!RdmStyle_TwoPass(pdev->job.rmJob.dmPrivate.bDocumentStyle))
                CopyRecord(pdev, 0);
            else
                WriteFreshJobHeader(pdev);
            HoldWhole(pdev);
            ReleaseHeld(pdev);
            if (s.dwFlags & SPF_BOOKLET)
                Spool_EmitBooklet(pdev, s.hTempFile, passes);
            else if (s.dwFlags & SPF_TWO_PASS)
                Spool_EmitTwoPass(pdev, passes);
            else
                ReplayPasses(pdev, passes);
            // A last front without its back is a whole sheet; a side cut
            // short is not sent.
            held.resize(s.cbHeldWhole);
            ReleaseHeld(pdev);
            SendTrailer(pdev, trailer);
            HoldWhole(pdev);
            ReleaseHeld(pdev);
            s.pHeld = nullptr;
        }
    }
    Spool_CloseJobFiles(pdev);
    return stored;
}

void Spool_EndFailedSession(PDEV* pdev) {
    const DWORD flags = pdev->dwJobFlags;
    if (!(flags & JF_ABORTED) || !(flags & JF_PRINTER_SESSION) || (flags & JF_PRINTER_FAILED)) return;
    SPOOLSTATE& s = State(pdev);
    const DWORD error = GetLastError();
    const DWORD routes = s.dwFlags;
    // What waits in the buffer is part of a page: dropped.  The end goes
    // straight to the printer, once.
    Spool_DiscardBuffer(pdev);
    s.pHeld = nullptr;
    s.dwFlags = SPF_TO_PRINTER;
    pdev->dwJobFlags &= ~(JF_ABORTED | JF_PAGE_STARTED | JF_PAGE_BEGUN | JF_PRINTER_SESSION);
    Pclxl_CloseDataSource(pdev);
    Pclxl_EndSession(pdev);
    Spool_Flush(pdev);
    Util_Trace("The failed job's session was ended\n");
    pdev->dwJobFlags = (flags & ~JF_PRINTER_SESSION) | (pdev->dwJobFlags & JF_PRINTER_FAILED);
    s.dwFlags = routes;
    SetLastError(error);
}

void Spool_CloseJobFiles(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    // Closing keeps the error that ended the job for its caller.
    const DWORD error = GetLastError();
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
    SetLastError(error);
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

// Reads a stored range of the page file; false, and the job aborted, when it
// cannot be read whole.
bool ReadStored(PDEV* pdev, DWORD offset, DWORD length, std::vector<BYTE>& out) {
    out.clear();
    if (Aborted(pdev)) return false;
    out.resize(length);
    return ReadWhole(pdev, State(pdev).hTempFile, offset, out.data(), length);
}

// The 6 bytes that end every stored sheet: PageCopies and EndPage.
constexpr DWORD kSheetTail = 6;

// The placement block of a stored page: PageOrigin, SetPageOrigin, PageAngle
// and SetPageRotation, 14 bytes from its start.
constexpr DWORD kPlacementBlock = 14;
// PageScale and SetPageScale, which follow it.
constexpr DWORD kScaleBlock = 12;

bool FindPlacementBlock(PDEV* pdev, const PAGERECORD& r, bool withScale, DWORD* at, BYTE* block);

DWORD HeadLength(const PAGERECORD& r) { return r.dwHeadLength < r.dwLength ? r.dwHeadLength : r.dwLength; }

// The page head of a stored sheet, made the head of the side it opens now
// (Pclxl_SetSideOfHead); as stored when both are -1.
BOOL SendHead(PDEV* pdev, const PAGERECORD& r, int startsSheet, int turned) {
    if (startsSheet < 0 && turned < 0) return Spool_CopyStoredRange(pdev, State(pdev).hTempFile, r.dwOffset, HeadLength(r));
    std::vector<BYTE> head;
    if (!ReadStored(pdev, r.dwOffset, HeadLength(r), head)) return 0;
    Pclxl_SetSideOfHead(pdev, head, startsSheet, turned);
    return Spool_WritePrinterDirect(pdev, head.data(), static_cast<DWORD>(head.size()));
}

bool SendScaledPageOverForm(PDEV* pdev, LONG index);

// A stored sheet as in the plain replay, with the overlay merged when asked.
void SendSheet(PDEV* pdev, LONG index, int startsSheet, int turned) {
    SPOOLSTATE& s = State(pdev);
    const PAGERECORD& r = s.pRecords[index];
    if (!SendHead(pdev, r, startsSheet, turned)) return;
    const DWORD head = HeadLength(r);
    // N-up cells took the form as they were placed.
    if ((s.dwFlags & SPF_OVERLAY_MERGE) && JobCtrl_CellsPerSheet(pdev) == 1) {
        if (SendScaledPageOverForm(pdev, index)) {
            SideDone(pdev);
            return;
        }
        Spool_EmitStoredPage(pdev, index);
    }
    Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset + head, r.dwLength - head);
    SideDone(pdev);
}

// An empty side with the paper and orientation of a stored sheet: its page
// head and its PageCopies and EndPage.
void SendBlankSide(PDEV* pdev, LONG like) {
    SPOOLSTATE& s = State(pdev);
    const PAGERECORD& r = s.pRecords[like];
    if (r.dwLength < kSheetTail || r.dwHeadLength > r.dwLength - kSheetTail) return;
    Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset, r.dwHeadLength);
    Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset + r.dwLength - kSheetTail, kSheetTail);
    SideDone(pdev);
}

// A blank back after a stored sheet: the sheet's page head without the
// duplex side attributes (the first sheet's names a new sheet), then its
// PageCopies and EndPage.
void SendBlankBack(PDEV* pdev, LONG like) {
    SPOOLSTATE& s = State(pdev);
    const PAGERECORD r = s.pRecords[like];
    if (r.dwLength < kSheetTail || r.dwHeadLength > r.dwLength - kSheetTail || !SendHead(pdev, r, 0, -1)) return;
    Spool_CopyStoredRange(pdev, s.hTempFile, r.dwOffset + r.dwLength - kSheetTail, kSheetTail);
    SideDone(pdev);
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
    return Spool_EmitPosterTile(pdev, file, recordIndex, mergeOverlay, -1, -1);
}

BOOL Spool_EmitPosterTile(PDEV* pdev, HANDLE file, LONG recordIndex, int mergeOverlay, LONG only, int sideTurned) {
    SPOOLSTATE& s = State(pdev);
    if (!s.pRecords || recordIndex < 1 || recordIndex >= s.cRecords || !file) return 0;
    const PAGERECORD r = s.pRecords[recordIndex];
    // Each tile sets its own origin in place of the page's.  The form is
    // drawn under the page with the page's turn and scale, which follow the
    // origin, so that it is enlarged and tiled with the page.
    const bool merge = mergeOverlay == 1;
    BYTE placement[kPlacementBlock + kScaleBlock];
    DWORD P = 0;
    if (!FindPlacementBlock(pdev, r, merge, &P, placement))
        return StoredPageUnplaceable(pdev, "Poster page %lu has no page origin: job aborted\n", recordIndex);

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
    const bool crop = p.bCropMarks != 0;
    // The page's turn and scale, after its origin's 8 bytes.
    constexpr DWORD kTurnAndScale = kPlacementBlock - 8 + kScaleBlock;

    const PAGERECORD& first = s.pRecords[1];
    LONG number = 0;
    auto tile = [&](double x, double y, bool blank) {
        if (only >= 0 && number++ != only) return;
        SendHead(pdev, r, -1, sideTurned);
        Spool_CopyStoredRange(pdev, file, r.dwOffset + HeadLength(r), P - HeadLength(r));
        if (blank) {
            Block grey;
            grey.U8(PXT_UByte).U8(1).Id(PXA_ColorSpace).U8(PXO_SetColorSpace).Send(pdev);
            if (crop) Spool_WriteCropMarks(pdev, recordIndex);
            if (first.dwLength >= kSheetTail)
                Spool_CopyStoredRange(pdev, file, first.dwOffset + first.dwLength - kSheetTail, kSheetTail);
            SideDone(pdev);
            return;
        }
        Block origin;
        origin.Xy(static_cast<LONG>(x), static_cast<LONG>(y), PXA_PageOrigin).U8(PXO_SetPageOrigin);
        DWORD from = P + 8;
        if (merge) {
            origin.b.insert(origin.b.end(), placement + 8, placement + 8 + kTurnAndScale);
            from += kTurnAndScale;
            if (!origin.Send(pdev) || !MergeFormUnderPage(pdev, r, origin)) return;
        } else {
            origin.Send(pdev);
        }
        const DWORD rest = r.dwLength - from - (crop ? kSheetTail : 0);
        Spool_CopyStoredRange(pdev, file, r.dwOffset + from, rest);
        if (crop) {
            Spool_WriteCropMarks(pdev, recordIndex);
            Spool_CopyStoredRange(pdev, file, r.dwOffset + r.dwLength - kSheetTail, kSheetTail);
        }
        SideDone(pdev);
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

// ---- Overlay forms ----------------------------------------------------------

namespace {

constexpr BYTE kRotateMark[3] = {PXT_AttrUByte, PXA_PageAngle, PXO_SetPageRotation};
constexpr BYTE kEndPageMark[3] = {PXT_AttrUByte, PXA_PageCopies, PXO_EndPage};
constexpr BYTE kOriginMark[3] = {PXT_AttrUByte, PXA_PageOrigin, PXO_SetPageOrigin};
constexpr char kUniversalExit[] = "\x1B%-12345X";
constexpr DWORD kUniversalExitLength = sizeof kUniversalExit - 1;
// Part placements beyond this are no page's.
constexpr LONG kMaxPlacement = 32767;

// The first occurrence of pattern in [from, to) of file.  *reach (when
// given) tells a search that read the range to its end (or found the
// pattern) from one that a failed read or the file's end stopped first: the
// pattern may lie beyond either.
bool FindInFile(HANDLE file, DWORD from, DWORD to, const BYTE* pattern, DWORD n, DWORD* position,
                Reach* reach = nullptr) {
    Reach unused = Reach::kWhole;
    Reach& how = reach ? *reach : unused;
    how = Reach::kWhole;
    *position = 0;
    if (!file || file == INVALID_HANDLE_VALUE || !pattern || n == 0) return false;
    BYTE block[SPOOL_BUFFER_SIZE];
    DWORD at = from;
    while (at < to) {
        const DWORD want = to - at < sizeof block ? to - at : static_cast<DWORD>(sizeof block);
        DWORD got = 0;
        if (SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN) != at ||
            !ReadFile(file, block, want, &got, nullptr)) {
            how = Reach::kFailed;
            return false;
        }
        // Fewer bytes than asked: the file ends inside the range.
        if (got < want) how = Reach::kEnded;
        DWORD next = at + got;
        for (DWORD i = 0; i < got; ++i) {
            if (block[i] != pattern[0]) continue;
            if (i + n > got) {
                // The pattern runs past the bytes read: read again from here,
                // unless the file or the range ends first.
                if (got < want || static_cast<unsigned long long>(at) + i + n > to) return false;
                next = at + i;
                break;
            }
            if (std::memcmp(block + i, pattern, n) == 0) {
                *position = at + i;
                how = Reach::kWhole;
                return true;
            }
        }
        if (got < want || next == at) return false;
        at = next;
    }
    return false;
}

void TraceWide(LPCSTR format, LPCWSTR text, DWORD value) {
    char narrow[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
    Util_Trace(format, narrow, static_cast<unsigned long>(value));
}

bool PrepareFormPath(PDEV* pdev) {
    RENDERPRIVDEVMODE& job = pdev->job.rmJob.dmPrivate;
    WCHAR path[256];
    if (!Spool_FormPath(job.szFormsFolder, path, 256 - 4)) {
        TraceWide("Overlay name '%s' refused (%lu)\n", job.szFormsFolder, 0);
        return false;
    }
    std::memcpy(job.szFormsFolder, path, sizeof path);
    std::memcpy(job.OverlayFile, path, sizeof path);
    return true;
}

std::u16string FormFile(const PDEV* pdev) { return std::u16string(Field_Text(pdev->job.rmJob.dmPrivate.OverlayFile)) + u".dfd"; }

// The forms folder could not be made: the optional message library beside
// the plug-in says so.
void ShowFormFolderMessage() {
    WCHAR path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(g_hEnableModule, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return;
    Util_TrimFileName(path, 0);
    std::u16string library = std::u16string(path) + u"lqm7r2cRC.DLL";
    if (library.size() >= MAX_PATH) return;
    HMODULE module = LoadLibraryW(library.c_str());
    if (!module) return;
    WCHAR text[261] = {}, caption[261] = {};
    Util_LoadString(module, 2830, text, 261);
    Util_LoadString(module, 2246, caption, 261);
    char narrowText[512] = {}, narrowCaption[128] = {};
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrowText, sizeof narrowText - 1, nullptr, nullptr);
    WideCharToMultiByte(CP_ACP, 0, caption, -1, narrowCaption, sizeof narrowCaption - 1, nullptr, nullptr);
    MessageBoxA(GetActiveWindow(), narrowText, narrowCaption, MB_OKCANCEL | MB_ICONINFORMATION);
    FreeLibrary(module);
}

HANDLE CreateFormOutput(PDEV* pdev) {
    const LPCWSTR path = pdev->job.rmJob.dmPrivate.OverlayFile;
    const bool folder = Spool_CheckFormPath(path, 1) != 0;
    if (!folder) ShowFormFolderMessage();
    const std::u16string file = FormFile(pdev);
    DeleteFileW(file.c_str());
    auto create = [&] {
        return CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE h = create();
    if ((h == INVALID_HANDLE_VALUE || !h) && folder && Spool_CheckFormPath(path, 1)) h = create();
    if (h == INVALID_HANDLE_VALUE || !h) {
        TraceWide("Create file '%s' fail!, the last error code is %lu\n", file.c_str(), GetLastError());
        return nullptr;
    }
    // The magic and a header to be filled in: the stream follows them.
    BYTE start[OVERLAY_STREAM_OFFSET] = {};
    std::memcpy(start, OVERLAY_MAGIC, OVERLAY_MAGIC_LENGTH);
    DWORD written = 0;
    if (!WriteFile(h, start, sizeof start, &written, nullptr) || written != sizeof start) {
        CloseHandle(h);
        DeleteFileW(file.c_str());
        return nullptr;
    }
    return h;
}

// The form merged cannot be read: the job is aborted with the read's error
// (or the file's end, when it ends inside a range it was read to).
BOOL FormUnreadable(PDEV* pdev, bool atEnd = false) {
    if (atEnd) SetLastError(ERROR_HANDLE_EOF);
    return AbortJob(pdev, "Read from the overlay form failed (%lu): job aborted\n", GetLastError());
}

BOOL OpenFormInput(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    const std::u16string file = FormFile(pdev);
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) {
        TraceWide("Open file '%s' fail!, the last error code is %lu\n", file.c_str(), GetLastError());
        return FALSE;
    }
    s.hOverlayIn = h;
    OVERLAYSTATE& ov = pdev->job.overlay;
    if (!Spool_FindOverlayBody(pdev, &ov.dwBodyStart, &ov.dwBodyLength)) {
        CloseHandle(h);
        s.hOverlayIn = nullptr;
        return FALSE;
    }
    return TRUE;
}

// The header's parts lie within the body and add up to its total.
bool PartsAreSound(const OVERLAYHEADER& h, DWORD body) {
    unsigned long long sum = 0;
    for (int i = 0; i < OVERLAY_SLOTS; ++i) {
        if (h.adwPartLength[i] > body) return false;
        sum += h.adwPartLength[i];
        for (LONG v : h.alPlacement[i])
            if (v < -kMaxPlacement || v > kMaxPlacement) return false;
    }
    return sum == h.dwPartTotal && sum <= body;
}

}  // namespace

BOOL Spool_FormPath(LPCWSTR name, LPWSTR path, size_t capacity) {
    if (!name || !path || capacity == 0) return 0;
    path[0] = 0;
    const std::u16string n = name;
    if (n.empty() || n.find(u"..") != std::u16string::npos) return 0;
    for (char16_t c : n)
        if (c < 0x20 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' ||
            c == u'>' || c == u'|')
            return 0;
    WCHAR folder[256] = {};
    Devmod2_FormsFolderPath(folder, 256);
    if (!folder[0]) return 0;
    const std::u16string full = std::u16string(folder) + n;
    if (full.size() >= capacity) return 0;
    std::memcpy(path, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    return 1;
}

BOOL Spool_FindPattern(PDEV*, HANDLE file, DWORD offset, const BYTE* pattern, DWORD patternLength, DWORD* position) {
    DWORD found = 0;
    const bool ok = FindInFile(file, offset, 0xFFFFFFFFu, pattern, patternLength, &found);
    if (position) *position = ok ? found : 0;
    return ok ? 1 : 0;
}

BOOL Spool_FindOverlayBody(PDEV* pdev, DWORD* start, DWORD* length) {
    *start = *length = 0;
    HANDLE file = State(pdev).hOverlayIn;
    OVERLAYHEADER& h = pdev->job.overlay.header;
    // A form that cannot be read (a damaged spot) is no malformed form: the
    // job fails with the read's error instead of printing without it.
    char magic[OVERLAY_MAGIC_LENGTH];
    Reach reach = ReadRange(file, 0, magic, sizeof magic);
    const bool magicRead = reach == Reach::kWhole;
    if (magicRead && std::memcmp(magic, OVERLAY_MAGIC, sizeof magic) == 0)
        reach = ReadRange(file, OVERLAY_HEADER_OFFSET, &h, sizeof h);
    if (reach == Reach::kFailed) return FormUnreadable(pdev);
    if (!magicRead || std::memcmp(magic, OVERLAY_MAGIC, sizeof magic) != 0 || reach != Reach::kWhole) {
        Util_Trace("Not an overlay form\n");
        Gx_ReportError(pdev, "spool", 3960);
        return 0;
    }
    // The marks are looked for in the stream only: the header holds numbers.
    DWORD rotate = 0, end = 0;
    if (!FindInFile(file, OVERLAY_STREAM_OFFSET, 0xFFFFFFFFu, kRotateMark, 3, &rotate, &reach) || rotate == 0) {
        if (reach == Reach::kFailed) return FormUnreadable(pdev);
        Util_Trace("Can't find page rotate mark\n");
        Gx_ReportError(pdev, "spool", 3980);
        return 0;
    }
    if (!FindInFile(file, rotate + 3, 0xFFFFFFFFu, kEndPageMark, 3, &end, &reach) || end == 0 || end < rotate + 6) {
        if (reach == Reach::kFailed) return FormUnreadable(pdev);
        Util_Trace("Can't find end page mark\n");
        Gx_ReportError(pdev, "spool", 4000);
        return 0;
    }
    const DWORD bodyStart = rotate + 3, bodyLength = end - 3 - bodyStart;
    // A form is outside input: its parts must lie within its body, its
    // placements on a page, and nothing in it may leave the PCL XL stream.
    DWORD exitAt = 0;
    const bool exits = FindInFile(file, bodyStart, bodyStart + bodyLength,
                                  reinterpret_cast<const BYTE*>(kUniversalExit), kUniversalExitLength, &exitAt, &reach);
    if (reach != Reach::kWhole) return FormUnreadable(pdev, reach == Reach::kEnded);
    if (!PartsAreSound(h, bodyLength) || h.bPosition > 4 || exits) {
        Util_Trace("Overlay form refused\n");
        Gx_ReportError(pdev, "spool", 4020);
        return 0;
    }
    *start = bodyStart;
    *length = bodyLength;
    return 1;
}

void Spool_WriteOverlayHeader(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    if (!(s.dwFlags & SPF_OVERLAY_CREATE) || !s.hOverlayOut || Aborted(pdev)) return;
    OVERLAYSTATE& ov = pdev->job.overlay;
    OVERLAYHEADER& h = ov.header;
    const RENDERDEVMODE& job = pdev->job.rmJob;
    if (!ov.bHeaderKnown && pdev->job.counters.nPage >= 1) {
        SHEETINFO sheet;
        JobCtrl_GetSheetInfo(pdev, &sheet);
        h.nPaperCode = job.dmPrivate.FtoPaper ? job.dmPrivate.FtoPaper : job.dmPublic.dmPaperSize;
        h.bOrientation = static_cast<BYTE>(sheet.nOrientation);
        h.dwRotated = JobCtrl_NeedsRotate180For(pdev, sheet.nOrientation) ? 1 : 0;
        h.bPosition = job.dmPrivate.bOverlayPosition;
        h.lOffsetX = pdev->job.placement.xLastOffset;
        h.lOffsetY = pdev->job.placement.yLastOffset;
        ov.bHeaderKnown = TRUE;
    }
    bool parts = false;
    for (const RDMHEADERENTRY& e : job.dmPrivate.aHeader) parts = parts || e.value != 0;
    if (parts) {
        h.dwPartTotal = ov.dwPartTotal;
        std::memcpy(h.adwPartLength, ov.adwPartLength, sizeof h.adwPartLength);
        std::memcpy(h.alPlacement, ov.alPlacement, sizeof h.alPlacement);
    }
    // The header in place, then on at the end of the stream.
    DWORD written = 0;
    if (SetFilePointer(s.hOverlayOut, OVERLAY_HEADER_OFFSET, nullptr, FILE_BEGIN) != OVERLAY_HEADER_OFFSET ||
        !WriteFile(s.hOverlayOut, &h, sizeof h, &written, nullptr) || written != sizeof h) {
        pdev->dwJobFlags |= JF_ABORTED;
        Util_Trace("Write of the overlay header failed: job aborted\n");
    }
    SetFilePointer(s.hOverlayOut, 0, nullptr, FILE_END);
}

namespace {

// The form's angle and origin on a page of W x H dots and orientation
// orientation (turned by 180 degrees: R by the settings, S by the job).
void FormPlacement(PDEV* pdev, LONG W, LONG H, int orientation, bool R, bool S, int* outAngle, LONG* outX, LONG* outY) {
    const OVERLAYHEADER& h = pdev->job.overlay.header;
    const int o = h.bOrientation == DMORIENT_LANDSCAPE ? 2 : 1;
    const bool D = orientation != h.bOrientation;
    const bool F = h.dwRotated != 0;
    const LONG c = pdev->job.rmJob.dmPrivate.bResolutionIndex;
    const LONG m = 96 * (1 + c);
    // The angle and base origin from the turns of the page and the form: the
    // same orientation gives 0 or 180 degrees, another one 90 or 270.
    int angle = 0;
    LONG x = 0, y = 0;
    auto set = [&](int a, LONG px, LONG py) { angle = a, x = px, y = py; };
    if (!D) {
        if (!R && !F && S) set(180, W, H);
        else if (!R && F) o == 1 ? set(180, W - m, H - m) : set(180, W, H - m);
        else if (R && !F && !S) o == 1 ? set(180, W, H) : set(180, W - m, H);
        else if (R && !F && S) set(180, W, H);
        else if (R && F && S) o == 1 ? set(180, W - m, H - m) : set(180, W, H - m);
    } else if (!R) {
        if (!F) o == 1 ? set(270, W, m) : set(90, m, H - m);
        else o == 1 ? set(90, 2 * m, H - m) : set(270, W - m, m);
    } else {
        if (!F) o == 1 ? set(90, m, H) : set(270, W, 2 * m);
        else o == 1 ? set(270, W - m, 2 * m) : set(90, 2 * m, H);
    }
    // The form's position mode moves the origin to the corner or centre it
    // names, with the offsets the form was recorded with.
    const LONG ox = h.lOffsetX, oy = h.lOffsetY, PW = pdev->geometry.width, PH = pdev->geometry.height;
    const LONG centre = 192 * (c + 1);
    if (angle == 0 || angle == 180) {
        const bool up = angle == 0;
        switch (h.bPosition) {
        case 1: up ? (x = PW - ox - m, y = m) : (x = ox + m, y = y - m); break;
        case 2: up ? (x = m, y = PH - oy - m) : (x = x - m, y = oy + m); break;
        case 3: up ? (x = PW - ox - m, y = PH - oy - m) : (x = ox + m, y = oy + m); break;
        case 4: x = (PW - ox - centre) / 2, y = (PH - oy - centre) / 2; break;
        default: up ? (x = m, y = m) : (x -= m, y -= m); break;
        }
    } else {
        const bool a270 = angle == 270;
        switch (h.bPosition) {
        case 1: y = a270 ? H + m - ox : m + ox; break;
        case 2: x = a270 ? m + oy : W + m - oy; break;
        case 3: a270 ? (x = oy + m, y = H - ox + m) : (x = W - oy + m, y = ox + m); break;
        case 4: a270 ? (x = W / 2 + oy, y = H - H / 2 - ox) : (x = W - W / 2 - oy, y = H / 2 + ox); break;
        default: break;
        }
    }
    *outAngle = angle;
    *outX = x;
    *outY = y;
}

// Copies length bytes of the merged form into the job's output.  A form
// that cannot be read to its end aborts the job: a page with part of its
// form is never sent.
bool WriteFormBytes(PDEV* pdev, DWORD offset, DWORD length) {
    HANDLE file = State(pdev).hOverlayIn;
    BYTE block[SPOOL_BUFFER_SIZE];
    while (length > 0 && !Aborted(pdev)) {
        const DWORD want = length < sizeof block ? length : static_cast<DWORD>(sizeof block);
        if (!ReadWhole(pdev, file, offset, block, want) || !Spool_Write(pdev, block, want)) return false;
        offset += want;
        length -= want;
    }
    return !Aborted(pdev);
}

}  // namespace

namespace {

// The form under a stored page being replayed: placement (the page's origin,
// turn and scale) is in force and has been sent.  The form is placed on the
// logical page relative to its origin at the margins, as in an N-up cell, and
// the page's placement is then set again from the sheet's default.
bool MergeFormUnderPage(PDEV* pdev, const PAGERECORD& r, const Block& placement) {
    SPOOLSTATE& s = State(pdev);
    const OVERLAYSTATE& ov = pdev->job.overlay;
    if (!(s.dwFlags & SPF_OVERLAY_MERGE) || !s.hOverlayIn || Aborted(pdev)) return !Aborted(pdev);
    int angle = 0;
    LONG x = 0, y = 0;
    FormPlacement(pdev, r.geometry.width, r.geometry.height, r.bOrientation, false, false, &angle, &x, &y);
    const LONG m = 96 * (1 + pdev->job.rmJob.dmPrivate.bResolutionIndex);
    Block form;
    form.Xy(x - m, y - m, PXA_PageOrigin).U8(PXO_SetPageOrigin);
    if (angle) form.U8(PXT_SInt16).U16(static_cast<WORD>(angle)).Id(PXA_PageAngle).U8(PXO_SetPageRotation);
    // The body without its parts, which belong to the sheet of a one-up page.
    if (!form.Send(pdev) ||
        !Spool_CopyStoredRange(pdev, s.hOverlayIn, ov.dwBodyStart, ov.dwBodyLength - ov.header.dwPartTotal))
        return false;
    Block again;
    again.U8(PXO_SetPageDefaultCTM);
    again.b.insert(again.b.end(), placement.b.begin(), placement.b.end());
    return again.Send(pdev) != 0;
}

}  // namespace

BOOL Spool_MergeOverlayInCell(PDEV* pdev) {
    SPOOLSTATE& s = State(pdev);
    const OVERLAYSTATE& ov = pdev->job.overlay;
    if (!(s.dwFlags & SPF_OVERLAY_MERGE) || !s.hOverlayIn || Aborted(pdev)) return 0;
    // The cell's page coordinates are set: the form is placed on the logical
    // page, relative to its origin at the margins, and turned with the cell.
    int angle = 0;
    LONG x = 0, y = 0;
    FormPlacement(pdev, pdev->geometry.width, pdev->geometry.height, pdev->orientation, false, false, &angle, &x, &y);
    const LONG m = 96 * (1 + pdev->job.rmJob.dmPrivate.bResolutionIndex);
    Pclxl_SetPageOrigin(pdev, x - m, y - m);
    if (angle) Pclxl_SetPageRotation(pdev, angle);
    // The body without its parts, which belong to the sheet of a one-up page.
    const DWORD parts = ov.header.dwPartTotal;
    return WriteFormBytes(pdev, ov.dwBodyStart, ov.dwBodyLength - parts) ? 1 : 0;
}

BOOL Spool_EmitStoredPage(PDEV* pdev, LONG recordIndex) {
    SPOOLSTATE& s = State(pdev);
    const OVERLAYSTATE& ov = pdev->job.overlay;
    if (!(s.dwFlags & SPF_OVERLAY_MERGE) || !s.hOverlayIn || !s.pRecords || recordIndex < 0 ||
        recordIndex >= s.cRecords || Aborted(pdev))
        return 0;
    const PAGERECORD& r = s.pRecords[recordIndex];
    const OVERLAYHEADER& h = ov.header;
    int angle = 0;
    LONG x = 0, y = 0;
    FormPlacement(pdev, r.geometry.width, r.geometry.height, r.bOrientation,
                  JobCtrl_NeedsRotate180For(pdev, r.bOrientation) != 0, pdev->job.placement.bRotate != 0, &angle, &x,
                  &y);
    // The form's place, straight to the printer.
    Block place;
    place.U8(PXO_SetPageDefaultCTM).Xy(x, y, PXA_PageOrigin).U8(PXO_SetPageOrigin);
    if (angle) place.U8(PXT_SInt16).U16(static_cast<WORD>(angle)).Id(PXA_PageAngle).U8(PXO_SetPageRotation);
    if (!place.Send(pdev)) return 0;
    // The body, then each part at its own place.
    const DWORD parts = h.dwPartTotal;
    if (!Spool_CopyStoredRange(pdev, s.hOverlayIn, ov.dwBodyStart, ov.dwBodyLength - parts)) return 0;
    DWORD at = ov.dwBodyStart + ov.dwBodyLength - parts;
    for (int slot = 0; slot < OVERLAY_SLOTS && parts; ++slot) {
        const DWORD length = h.adwPartLength[slot];
        if (!length) continue;
        OVERLAYPLACEMENT part{h.alPlacement[slot][0], h.alPlacement[slot][1], h.alPlacement[slot][2]};
        LONG px = 0, py = 0;
        const int a = angle == 180 ? 0 : angle;
        JobCtrl_PlaceOverlayPart(pdev, &part, &px, &py, a);
        Block b;
        b.U8(PXO_SetPageDefaultCTM).Xy(px, py, PXA_PageOrigin).U8(PXO_SetPageOrigin);
        b.U8(PXT_SInt16).U16(static_cast<WORD>(a)).Id(PXA_PageAngle).U8(PXO_SetPageRotation).Scale1();
        if (!b.Send(pdev) || !Spool_CopyStoredRange(pdev, s.hOverlayIn, at, length)) return 0;
        at += length;
    }
    return 1;
}

// ---- Booklets ------------------------------------------------------------------

LONG Spool_BookletSubsetSize(int mode, int sheets, LONG pages) {
    if (mode == 1 && sheets > 0) return 4L * sheets;
    if (mode == 2) return pages < 200 ? pages : 200;
    return pages;
}

namespace {

// The sides of one booklet of p pages whose first page is the document's
// page base + 1: the leading sheet's two sides (pages 1, 2 and, with three
// pages over a multiple of four, the last page), then per sheet the side of
// the second list and the side of the first list.
struct BookletSubset {
    std::vector<BOOKLETSIDE> leading;
    std::vector<BOOKLETSIDE> second, first;
};

BookletSubset ImposeSubset(LONG p, LONG base) {
    BookletSubset out;
    const LONG r = p % 4;
    const LONG k = (p >= 4 && r != 0) ? 2 : 0;
    const LONG e = (p >= 4 && r == 3) ? 1 : 0;
    const LONG u = p - k - e, t = u % 4;
    LONG L = (u + 1) / 2;
    if (L < 2) L = 2;
    L += L % 2;
    std::vector<LONG> first(static_cast<size_t>(L), 0), second(static_cast<size_t>(L), 0);
    for (LONG i = 0; i < L; i += 2) {
        first[i + 1] = k + 2 + i;
        first[i] = p - i - e - (t == 0 ? 1 : 0);
        second[i + 1] = k + 1 + i;
        if (t == 0) second[i] = p - e - i;
        else second[i] = i == 0 ? 0 : p - e - i + 2 - (u == 1 ? 0 : 1);
    }
    if (u == 2) first[0] = 0;
    if (u == 1) std::fill(first.begin(), first.end(), 0);
    // Entries outside the imposed pages stay blank.
    auto page = [&](LONG entry) { return entry > k && entry <= p - e ? base + entry : 0; };
    if (k) {
        out.leading.push_back({0, base + 1, 1});
        out.leading.push_back({e ? base + p : 0, base + 2, 0});
    }
    for (LONG i = 0; i < L; i += 2) {
        out.second.push_back({page(second[i]), page(second[i + 1]), 1});
        out.first.push_back({page(first[i]), page(first[i + 1]), 0});
    }
    return out;
}

constexpr BYTE kScaleMark[3] = {PXT_AttrUByte, PXA_PageScale, PXO_SetPageScale};

// The placement block of a stored page (with withScale, followed by the
// page's scale), from the record's start, and its bytes in block (when
// given; kPlacementBlock bytes, kScaleBlock more with the scale).  It is
// looked for in the page's own bytes only: after its page head and before
// the PageCopies and EndPage that close it, which a block never overlaps.
// False when the page has none, or when the record cannot be read (the job
// is then aborted).
bool FindPlacementBlock(PDEV* pdev, const PAGERECORD& r, bool withScale, DWORD* at, BYTE* block) {
    HANDLE file = State(pdev).hTempFile;
    const DWORD size = kPlacementBlock + (withScale ? kScaleBlock : 0);
    if (r.dwLength < kSheetTail || r.dwHeadLength > r.dwLength - kSheetTail ||
        r.dwLength - kSheetTail - r.dwHeadLength < size)
        return false;
    // The origin mark follows the 5 bytes of its value; the block that
    // starts there ends before the page's closing operators.
    DWORD from = r.dwOffset + r.dwHeadLength + 5;
    const DWORD to = r.dwOffset + r.dwLength - kSheetTail - size + 8;
    DWORD found = 0;
    Reach reach = Reach::kWhole;
    while (from < to && FindInFile(file, from, to, kOriginMark, 3, &found, &reach)) {
        BYTE bytes[kPlacementBlock + kScaleBlock];
        if (!ReadWhole(pdev, file, found - 5, bytes, size)) return false;
        if (bytes[0] == PXT_SInt16XY && bytes[8] == PXT_SInt16 && std::memcmp(bytes + 11, kRotateMark, 3) == 0 &&
            (!withScale || (bytes[14] == PXT_Real32XY && std::memcmp(bytes + 23, kScaleMark, 3) == 0))) {
            *at = found - 5 - r.dwOffset;
            if (block) std::memcpy(block, bytes, size);
            return true;
        }
        from = found + 1;
    }
    // Only a search that read the record to its end finds no placement: a
    // record that could not be read whole, or whose file ends inside it, is
    // a store cut short.
    if (reach != Reach::kWhole) StoreUnreadable(pdev, reach == Reach::kEnded);
    return false;
}

// One printed side from two stored pages; false, and the job aborted, when a
// page lacks its placement block or cannot be read.  Only a side that starts a new
// sheet (a copy's first) keeps the duplex side attributes in its head,
// whichever page or blank half opens it.
bool EmitBookletSide(PDEV* pdev, HANDLE file, const BOOKLETSIDE& side, bool startsSheet) {
    SPOOLSTATE& s = State(pdev);
    const int opens = startsSheet ? 1 : 0;
    const PAGERECORD& blank = s.pRecords[1];
    const LONG pages = s.cRecords - 2;
    bool open = false;
    for (int cell = 1; cell <= 2 && !Aborted(pdev); ++cell) {
        const LONG page = cell == 1 ? side.cell1 : side.cell2;
        if (page < 1 || page > pages) {
            // A blank half: the side opens with the first page's head or
            // closes with its PageCopies and EndPage.
            if (cell == 1) SendHead(pdev, blank, opens, -1);
            else if (blank.dwLength >= kSheetTail)
                Spool_CopyStoredRange(pdev, file, blank.dwOffset + blank.dwLength - kSheetTail, kSheetTail);
            open = true;
            continue;
        }
        const PAGERECORD r = s.pRecords[page];
        // The form lies under the page in its half: drawn with the page's
        // placement and scale (the scale follows the placement block).
        const bool merge = (s.dwFlags & SPF_OVERLAY_MERGE) != 0;
        BYTE placement[kPlacementBlock + kScaleBlock];
        DWORD P = 0;
        if (!FindPlacementBlock(pdev, r, merge, &P, placement))
            return StoredPageUnplaceable(pdev, "Booklet page %lu has no page origin: job aborted\n", page);
        if (!open) SendHead(pdev, r, opens, -1);
        if (P > r.dwHeadLength) Spool_CopyStoredRange(pdev, file, r.dwOffset + r.dwHeadLength, P - r.dwHeadLength);
        SHORT x = 0, y = 0;
        const int angle = JobCtrl_PlaceBookletCell(pdev, &x, &y, cell, page, side.kind);
        Block place;
        place.Xy(x, y, PXA_PageOrigin).U8(PXO_SetPageOrigin);
        place.U8(PXT_SInt16).U16(static_cast<WORD>(angle)).Id(PXA_PageAngle).U8(PXO_SetPageRotation);
        DWORD from = P + kPlacementBlock;
        if (merge) {
            place.b.insert(place.b.end(), placement + kPlacementBlock, placement + kPlacementBlock + kScaleBlock);
            from += kScaleBlock;
            if (!place.Send(pdev) || !MergeFormUnderPage(pdev, r, place)) return false;
        } else {
            place.Send(pdev);
        }
        // The page's EndPage closes the side only in its second half.
        const DWORD rest = r.dwLength - from - (cell == 1 ? kSheetTail : 0);
        Spool_CopyStoredRange(pdev, file, r.dwOffset + from, rest);
        open = true;
    }
    SideDone(pdev);
    return !Aborted(pdev);
}

}  // namespace

void Spool_BookletSides(LONG pages, LONG subsetSize, int twoPass, LONG copies, std::vector<BOOKLETSIDE>& sides) {
    sides.clear();
    if (pages <= 0) return;
    if (subsetSize <= 0) subsetSize = pages;
    std::vector<BookletSubset> subsets;
    for (LONG base = 0; base < pages; base += subsetSize)
        subsets.push_back(ImposeSubset(pages - base < subsetSize ? pages - base : subsetSize, base));
    if (!twoPass) {
        for (LONG copy = 0; copy < copies; ++copy)
            for (const BookletSubset& b : subsets) {
                sides.insert(sides.end(), b.leading.begin(), b.leading.end());
                for (size_t j = 0; j < b.second.size(); ++j) {
                    sides.push_back(b.second[j]);
                    sides.push_back(b.first[j]);
                }
            }
        return;
    }
    // Two passes: the first-list sides from the last sheet back, then the
    // second-list sides from the first sheet on.
    for (LONG copy = 0; copy < copies; ++copy)
        for (size_t i = subsets.size(); i-- > 0;) {
            const BookletSubset& b = subsets[i];
            sides.insert(sides.end(), b.first.rbegin(), b.first.rend());
            if (!b.leading.empty()) sides.push_back(b.leading[1]);
        }
    for (LONG copy = 0; copy < copies; ++copy)
        for (const BookletSubset& b : subsets) {
            if (!b.leading.empty()) sides.push_back(b.leading[0]);
            sides.insert(sides.end(), b.second.begin(), b.second.end());
        }
}

namespace {

// A one-up page printed at another scale than 1 (a scale ratio, a paper
// fitted to another) takes the form at its own scale, under it, as N-up
// cells do; a form with parts keeps them on the sheet.  False when the page
// is not scaled: the form is merged on the sheet instead.  Whether it is
// scaled is read from its placement: a page that has lost it (its scale
// unknown) aborts the job (ERROR_INVALID_DATA), as one that cannot be read
// back does (true: nothing more is sent for it).
bool SendScaledPageOverForm(PDEV* pdev, LONG index) {
    SPOOLSTATE& s = State(pdev);
    const PAGERECORD r = s.pRecords[index];
    HANDLE file = s.hTempFile;
    DWORD P = 0;
    BYTE placed[kPlacementBlock + kScaleBlock];
    if (pdev->job.overlay.header.dwPartTotal != 0) return false;
    if (!FindPlacementBlock(pdev, r, true, &P, placed)) {
        StoredPageUnplaceable(pdev, "Page %lu over a form has no placement: job aborted\n", index);
        return true;
    }
    const BYTE* scale = placed + kPlacementBlock;
    float sx = 1, sy = 1;
    std::memcpy(&sx, scale + 1, 4);
    std::memcpy(&sy, scale + 5, 4);
    if (sx == 1.0f && sy == 1.0f) return false;
    Block placement;
    placement.b.assign(placed, placed + sizeof placed);
    // The head went out before (SendSheet).  A failure here has aborted the
    // job: the sheet is not merged again.
    if (Spool_CopyStoredRange(pdev, file, r.dwOffset + HeadLength(r), P + sizeof placed - HeadLength(r)) &&
        MergeFormUnderPage(pdev, r, placement))
        Spool_CopyStoredRange(pdev, file, r.dwOffset + P + sizeof placed, r.dwLength - P - sizeof placed);
    return true;
}

}  // namespace

BOOL Spool_EmitBooklet(PDEV* pdev, HANDLE file, LONG copies) {
    SPOOLSTATE& s = State(pdev);
    const LONG pages = s.cRecords - 2;
    if (!s.pRecords || pages < 1 || !file) return 0;
    const RENDERPRIVDEVMODE& p = pdev->job.rmJob.dmPrivate;
    std::vector<BOOKLETSIDE> sides;
    Spool_BookletSides(pages, Spool_BookletSubsetSize(p.bBookletSubsets, p.bBookletSheets, pages),
                       RdmStyle_TwoPass(p.bDocumentStyle), copies, sides);
    // Each copy starts a new sheet.
    const size_t perCopy = std::max<size_t>(1, sides.size() / static_cast<size_t>(copies > 1 ? copies : 1));
    for (size_t i = 0; i < sides.size(); ++i) {
        if (Aborted(pdev)) return 0;
        if (!EmitBookletSide(pdev, file, sides[i], i % perCopy == 0)) return 0;
        if (s.dwFlags & SPF_OVERLAY_CREATE) break;  // a form file takes one page
    }
    return 1;
}

namespace {

// One side of a two-pass job: a stored sheet, or one poster tile of it.
struct PassSide {
    LONG record;  // -1: a blank side
    LONG tile;    // -1: the whole sheet
};

// A stored sheet keeps the turn its page head was given when it was drawn.
// The tiles of a poster page fall on fronts and backs in turn: each is
// turned as its side is, a front of a long-edge two-pass job by 180 degrees
// against its back.
void SendPassSide(PDEV* pdev, const PassSide& side, bool front) {
    SPOOLSTATE& s = State(pdev);
    if (side.tile < 0) {
        SendSheet(pdev, side.record);
        return;
    }
    const bool turnedByPage = JobCtrl_NeedsRotate180For(pdev, s.pRecords[side.record].bOrientation) != 0;
    const bool turned = turnedByPage != (front && RdmStyle_FrontsTurned(pdev->job.rmJob.dmPrivate.bDocumentStyle));
    Spool_EmitPosterTile(pdev, s.hTempFile, side.record, (s.dwFlags & SPF_OVERLAY_MERGE) ? 1 : 0, side.tile,
                         turned ? 1 : 0);
}

}  // namespace

BOOL Spool_EmitTwoPass(PDEV* pdev, LONG copies) {
    SPOOLSTATE& s = State(pdev);
    const LONG count = s.cRecords;
    // Pair the sides (the stored sheets, or each poster tile of them) into
    // physical sheets; a change of paper after a lone front leaves that
    // sheet's back blank.
    const LONG tiles = (s.dwFlags & SPF_POSTER) ? PosterTiles(pdev) : 0;
    std::vector<PassSide> fronts, backs;
    LONG g = 0;
    for (LONG i = 1; i <= count - 2; ++i) {
        if (i > 1 && s.pRecords[i].nPaperCode != s.pRecords[i - 1].nPaperCode && g % 2 == 1) {
            backs.push_back({-1, -1});
            g = 0;
        }
        for (LONG t = 0; t < (tiles ? tiles : 1); ++t) {
            const PassSide side{i, tiles ? t : -1};
            if (g % 2 == 0) fronts.push_back(side);
            else backs.push_back(side);
            ++g;
        }
    }
    if (backs.size() < fronts.size()) backs.push_back({-1, -1});
    pdev->job.lTwoPassGroups = static_cast<LONG>(fronts.size());
    const bool oneSheet = (s.dwFlags & SPF_OVERLAY_CREATE) != 0;
    // The backs from the last sheet to the first, then the fronts in order.
    for (LONG copy = 0; copy < copies && !Aborted(pdev); ++copy)
        for (size_t k = fronts.size(); k-- > 0 && !Aborted(pdev);) {
            if (backs[k].record < 0) SendBlankSide(pdev, fronts[k].record);
            else SendPassSide(pdev, backs[k], false);
            if (oneSheet) break;
        }
    for (LONG copy = 0; copy < copies && !Aborted(pdev); ++copy)
        for (size_t k = 0; k < fronts.size() && !Aborted(pdev); ++k) {
            SendPassSide(pdev, fronts[k], true);
            if (oneSheet) break;
        }
    return 1;
}
