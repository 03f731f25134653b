// Output of a job: the output buffer, its routes and the temp-file page store.
#include "pcl6/gdi/spool.h"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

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
// Poster tiles, the overlay merge, booklets and the two-pass order are not
// built in this module yet: a poster sheet is sent as it was stored, nothing
// is merged, and booklet and two-pass jobs are sent in plain order.

BOOL Spool_EmitPosterPage(PDEV* pdev, HANDLE, LONG recordIndex, int) { return CopyRecord(pdev, recordIndex); }

BOOL Spool_EmitStoredPage(PDEV*, LONG) { return 1; }

void Spool_WriteOverlayHeader(PDEV*) {}

BOOL Spool_EmitBooklet(PDEV* pdev, HANDLE, LONG copies) {
    ReplayPasses(pdev, copies);
    return 1;
}

BOOL Spool_EmitTwoPass(PDEV* pdev, LONG copies) {
    ReplayPasses(pdev, copies);
    return 1;
}
