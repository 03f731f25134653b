// Output of a job: every byte the graphics plug-in sends passes through here.
// A 4096-byte output buffer gathers small writes; when it is written out the
// bytes go to each enabled route (the printer, the temp page file, the
// overlay form file).  Jobs that need their pages again keep them in the temp
// page file with one PAGERECORD per range and replay them at the end.
#pragma once

#include <vector>

#include "pcl6/intrface/xmodel.h"
#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

#define SPOOL_BUFFER_SIZE 4096
// A block of at least this many bytes that does not fit the buffer skips it.
#define SPOOL_DIRECT_THRESHOLD 2730
// The largest block written in one call.
#define SPOOL_MAX_BLOCK 61440
// Prefix of the temp page file's name.
#define SPOOL_TEMP_PREFIX u"varqe"

// Spool flags (SPOOLSTATE.dwFlags).
#define SPF_OVERLAY_CREATE 0x1u    // the document is recorded into an overlay form file
#define SPF_OVERLAY_MERGE 0x2u     // a form file is merged into every page
#define SPF_COLLATE 0x4u           // collated copies are replayed from the store
#define SPF_REVERSE 0x8u           // pages are replayed last to first
#define SPF_TO_PRINTER 0x20u       // output goes to the printer as it is written
#define SPF_TEMPFILE 0x100u        // the temp page file is open and receives the output
#define SPF_POSTER 0x400u          // each stored page is replayed as poster tiles
#define SPF_OVERLAY_DIRECT 0x1000u // a form is recorded without the store
#define SPF_OVERLAY_FILE 0x2000u   // output also goes to the overlay output file
#define SPF_TWO_PASS 0x4000u       // two-pass duplex replay
#define SPF_BOOKLET 0x8000u        // booklet replay
// The features that need the page store.
#define SPF_STORE_FEATURES \
    (SPF_COLLATE | SPF_REVERSE | SPF_POSTER | SPF_TWO_PASS | SPF_BOOKLET | SPF_OVERLAY_MERGE)

#pragma pack(push, 1)
// One stored range of the temp page file.  Record 0 is the job header, the
// records after it are the sheets in the order they were ended, the last one
// is the trailer.
typedef struct _PAGERECORD {
    DWORD dwOffset;          // where the bytes lie in the temp page file
    DWORD dwLength;          // bytes of the range
    DWORD dwHeadLength;      // from the record's start up to and including BeginPage
    DWORD dwOverlayStart;    // recorded overlay part, from the record's start
    DWORD dwOverlayLength;
    PAPERGEOMETRY geometry;  // the sheet's page size and margins, device dots
    BYTE bOrientation;       // of the PDEV: 1 portrait, 2 landscape
    BYTE bReserved;
    SHORT nPaperCode;
} PAGERECORD;
#pragma pack(pop)
static_assert(sizeof(PAGERECORD) == 36);

// The output buffer and spool state of the PDEV's job area (cleared at every
// job open): the buffer, the routes, the temp page file and its records.
typedef struct _SPOOLSTATE {
    WORD cbBuffer;                   // SPOOL_BUFFER_SIZE
    WORD cbBuffered;                 // bytes waiting in the buffer
    BYTE abBuffer[SPOOL_BUFFER_SIZE];  // also the read buffer of stored ranges
    DWORD dwFlags;                   // SPF_*
    HANDLE hTempFile;                // the page store, NULL when none
    HANDLE hOverlayOut;              // the form file being recorded
    HANDLE hOverlayIn;               // the form file being merged
    WCHAR szTempFile[MAX_PATH];      // path of the temp page file
    LONG cRecords;                   // records closed so far
    LONG cRecordCapacity;            // records the array can hold
    PAGERECORD* pRecords;            // from the guarded allocator
    DWORD cbRecord;                  // bytes written for the open record
    DWORD cbPreCounted;              // buffered bytes already counted into a closed record
    DWORD cbPageHead;                // set by the page-start writer
    DWORD dwOverlayPartStart;        // set by the overlay-part escapes
    DWORD dwOverlayPartLength;
    WORD cPagesBegun;                // pages whose output was begun in this job
    SHORT nFirstPaper;               // paper code of the job's first logical page
    // While stored pages are replayed, what is read back waits here and goes
    // to the printer a whole sheet at a time (a side, or two on both sides).
    std::vector<BYTE>* pHeld;        // NULL outside the replay
    DWORD cbHeldWhole;               // held bytes that make whole sides
    LONG cHeldSides;                 // whole sides held
    DWORD dwAbortError;              // the error that aborted the job, for its EndDoc
} SPOOLSTATE;

#define OVERLAY_SLOTS 6

// Overlay form files (".dfd"): the magic text, the header, then the recorded
// PCL XL stream (job header, the first sheet, trailer).
#define OVERLAY_MAGIC "R7K4MOverlayStart"
#define OVERLAY_MAGIC_LENGTH 17
#define OVERLAY_HEADER_OFFSET 17
#define OVERLAY_STREAM_OFFSET 137

#pragma pack(push, 1)
typedef struct _OVERLAYHEADER {
    SHORT nPaperCode;                       // 0: of the recorded page
    BYTE bOrientation;                      // 2: sheet orientation, 1 portrait, 2 landscape
    BYTE bReserved3;
    DWORD dwRotated;                        // 4: 1 when the recorded page was turned by 180 degrees
    BYTE bPosition;                         // 8: position mode, 0 to 4
    BYTE abReserved9[3];
    LONG lOffsetX;                          // 12: page placement offsets when recorded
    LONG lOffsetY;                          // 16
    DWORD dwPartTotal;                      // 20: bytes of all parts, 0 without parts
    DWORD adwPartLength[OVERLAY_SLOTS];     // 24
    LONG alPlacement[OVERLAY_SLOTS][3];     // 48: slot, height, width of each part
} OVERLAYHEADER;
#pragma pack(pop)
static_assert(sizeof(OVERLAYHEADER) == 120);

// The overlay form state of the job area: the header copy kept while a form
// is recorded or merged, the body of a merged form, and the parts placed by
// the overlay-part escapes.
typedef struct _OVERLAYSTATE {
    DWORD adwPartStart[OVERLAY_SLOTS];   // bytes of the recorded page before each part
    DWORD adwPartLength[OVERLAY_SLOTS];  // bytes of each part
    LONG alPlacement[OVERLAY_SLOTS][3];  // slot, height and width of each part
    DWORD dwPartTotal;                   // sum of the part lengths
    LONG lOpenSlot;                      // the slot being recorded
    OVERLAYHEADER header;                // of the form recorded or merged
    BOOL bHeaderKnown;                   // the recorded page's fields are in header
    DWORD dwBodyStart;                   // the merged form's page body in its file
    DWORD dwBodyLength;
} OVERLAYSTATE;

// ---- The output buffer ---------------------------------------------------

// Appends length bytes to the job's output; returns 0 when the job is
// aborted (the bytes are dropped), else 1.
BOOL Spool_Write(PDEV* pdev, const void* bytes, DWORD length);
// Formats (at most 1023 characters, the rest is cut) and appends the text.
void Spool_Printf(PDEV* pdev, LPCSTR format, ...);
// Writes the buffered bytes out: 0 when the buffer was empty, else the
// result of Spool_WriteThrough.
BOOL Spool_Flush(PDEV* pdev);
// Drops the buffered bytes unwritten.
void Spool_DiscardBuffer(PDEV* pdev);
// One block (below 65536 bytes) to every enabled route: the printer, the temp
// page file, the overlay output file; the length is counted into the open
// record.  0 on the first failure (a failed route aborts the job), else 1.
BOOL Spool_WriteThrough(PDEV* pdev, const void* bytes, DWORD length);
// One WritePrinter of a block (below 65536 bytes), bypassing the buffer and
// the records; 1 for length 0 without a call.  0 when the job is or becomes
// aborted.
BOOL Spool_WritePrinterDirect(PDEV* pdev, const void* bytes, DWORD length);
// Copies length bytes from offset of a stored file to the printer, or into
// the overlay output file while a form is recorded.  0 when there is no file
// or the job is aborted, else 1; a range that cannot be read whole aborts
// the job.
BOOL Spool_CopyStoredRange(PDEV* pdev, HANDLE file, DWORD offset, DWORD length);
// createFolder 1: makes sure the folder part of path exists, creating it
// level by level (0 when a level cannot be made).  createFolder 0: 1 when
// path with ".dfd" appended names an existing file.
BOOL Spool_CheckFormPath(LPCWSTR path, int createFolder);

// ---- Page records ----------------------------------------------------------

// Closes the open record (the array grows by two records when full); a
// record array that cannot grow aborts the job.
void Spool_ClosePageRecord(PDEV* pdev);
// After the job header: flushes when the output is stored, closes record 0.
void Spool_EndJobHeader(PDEV* pdev);
// Flushes; with close 1 also closes the sheet's record.
void Spool_EndPageRecord(PDEV* pdev, int close);
// Counts a page whose output is begun (called just before the page start).
void Spool_CountPageBegin(PDEV* pdev);
// Bytes of the job-header record (record 0), 0 before it is closed.
DWORD Spool_JobHeaderLength(const PDEV* pdev);

// ---- Routes and the page store --------------------------------------------

// At job open: clears the spool group and chooses the routes from the
// settings; opens the temp page file when a feature needs the store.
void Spool_OpenJobFiles(PDEV* pdev);
// Creates the job's temp page file: a new file of a unique name in the temp
// folder, opened exclusively.  TRUE and SPF_TEMPFILE set, or FALSE.
BOOL Spool_CreateTempFile(PDEV* pdev);
// At the end of the document: closes the trailer record, sends the job
// header, the stored sheets (once per collated copy) and the trailer, then
// closes and deletes the files.  The trailer goes out as it was written,
// without reading it back.  Returns 1 when at least one sheet was recorded,
// else 0; an empty document is not a failure for its caller.
BOOL Spool_FlushStore(PDEV* pdev);
// While a form is recorded: writes the form header at the first page begin
// and updates it at the end of the job.
void Spool_WriteOverlayHeader(PDEV* pdev);
// The path of a form without its ".dfd": the forms folder and name.  A name
// must stay in the forms folder: drive letters, UNC paths, path separators,
// ".." and characters file names cannot hold are refused (0).
BOOL Spool_FormPath(LPCWSTR name, LPWSTR path, size_t capacity);
// The first occurrence of pattern at or after offset in file: 1 and its
// position, or 0 and position 0 (the search stops at the end of the file).
BOOL Spool_FindPattern(PDEV* pdev, HANDLE file, DWORD offset, const BYTE* pattern, DWORD patternLength,
                       DWORD* position);
// The page body of the merged form (after its page-rotate mark, before its
// end-page mark) and its header, checked: parts within the body and adding
// up, no universal exit inside.  1 and the body, or 0: a malformed form,
// or one that cannot be read, which also aborts the job with the read's
// error.
BOOL Spool_FindOverlayBody(PDEV* pdev, DWORD* start, DWORD* length);
// A job that failed after some of it reached the printer (not by a failed
// write to the printer): its data source and session end there, with the
// closing universal exits and PJL end of job, so that the printer resets.
// Nothing held or buffered of a page goes with them.
void Spool_EndFailedSession(PDEV* pdev);
// Closes (and deletes) the temp page file, closes the overlay files and frees
// the records.  Spool_FlushStore ends with it; safe to call again.
void Spool_CloseJobFiles(PDEV* pdev);

// ---- Replay orders of the stored sheets -------------------------------------

// Writes a poster tile's crop marks straight to the printer.
void Spool_WriteCropMarks(PDEV* pdev, LONG recordIndex);

// Replays one stored sheet as poster tiles; 0 when its page-origin setting
// cannot be found (the job is then aborted, ERROR_INVALID_DATA) or it cannot
// be read.
BOOL Spool_EmitPosterPage(PDEV* pdev, HANDLE file, LONG recordIndex, int mergeOverlay);
// The same for one tile only (0 for the first, in the order the page is
// tiled), or every tile when only is -1; turned 1 or 0 turns the tiles' side
// by 180 degrees or not, -1 keeps the stored page's turn.
BOOL Spool_EmitPosterTile(PDEV* pdev, HANDLE file, LONG recordIndex, int mergeOverlay, LONG only, int turned);
// Merges the overlay form into a stored page, after its page head.
BOOL Spool_EmitStoredPage(PDEV* pdev, LONG recordIndex);
// Merges the overlay form into the N-up cell just placed, through the output
// buffer: the form follows the logical page, turned and scaled with it.  1
// when form bytes were written (the page's state must be set again).
BOOL Spool_MergeOverlayInCell(PDEV* pdev);
// Replays the stored document as booklets, copies times.
BOOL Spool_EmitBooklet(PDEV* pdev, HANDLE file, LONG copies);

// One printed side of a booklet: the document's pages (from 1) in its two
// halves, 0 for a blank half, and its kind (1: the side of the sheet's
// second list, printed first; 0: the other side).
typedef struct _BOOKLETSIDE {
    LONG cell1;
    LONG cell2;
    int kind;
} BOOKLETSIDE;
// Pages per booklet of a document of pages pages: subset mode 1 takes
// sheets x 4 pages, mode 2 200 pages; mode 0, any other mode and a size of 0
// take the whole document.
LONG Spool_BookletSubsetSize(int mode, int sheets, LONG pages);
// The sides of a booklet job in the order they are printed, copies times:
// one after the other with automatic duplex, or with twoPass every second
// side of every copy (last to first) before the first sides.
void Spool_BookletSides(LONG pages, LONG subsetSize, int twoPass, LONG copies, std::vector<BOOKLETSIDE>& sides);
// Replays the stored sheets as two passes, backs then fronts, copies times.
BOOL Spool_EmitTwoPass(PDEV* pdev, LONG copies);

// ---- What the output buffer calls of job control ----------------------------

// Begins the output of a started page: writes the page head first.
int JobCtrl_BeginPage(PDEV* pdev);

// The sheet job control is placing, as the page writers and the page records
// see it.
typedef struct _SHEETINFO {
    SHORT nPaperCode;        // the sheet's paper code, 0 when job control chose none
    SHORT nOrientation;      // 1 portrait, 2 landscape
    BOOL bRotate180;         // the sheet is turned by 180 degrees
    SHORT nSheet;            // number of the sheet in the job (1 for the first)
    SHORT nPage;             // number of the logical page in the job (1 for the first)
    PAPERGEOMETRY geometry;  // the sheet's page size and margins, device dots
} SHEETINFO;
void JobCtrl_GetSheetInfo(PDEV* pdev, SHEETINFO* info);

// ---- In detail ----
// Output of the graphics plug-in (`pcl6/gdi/spool`): every byte goes through `Spool_Write` and the
// 4096-byte buffer; a flush hands one block to each enabled route (printer, temp page file, overlay
// form file). Jobs that need their pages again (collated copies, reverse order, two-pass duplex,
// poster, booklet, overlay merge) write to a temp page file created new and unshared in the temp
// folder, one `PAGERECORD` per range (job header, sheets, trailer); `Spool_FlushStore` replays it
// to `WritePrinter` and deletes it (`Spool_CloseJobFiles` also closes the files of a job that ends
// some other way). A failed or short `WritePrinter`, a failed store write, or a stored range (or
// merged form) that cannot be read back whole, a read that finds the file ending early included,
// marks the job aborted: nothing more is written, a broken store is never replayed, and `DrvEndDoc`
// fails. The replay holds what it reads back until a sheet is whole (a side; two on both sides),
// so an aborted replay has sent whole sheets only; a job that failed after bytes reached the
// printer (by any failure but the printer's own) ends its data source, session and PJL job there
// (`Spool_EndFailedSession`). The job frame
// (`pcl6/gdi/pclxl`: PJL header and trailer, session, pages) reads the sheet that job control
// places through `JobCtrl_GetSheetInfo`.
//
// Replay orders (`pcl6/gdi/spool`): collated copies and reverse order replay the sheet records;
// two-pass duplex pairs the sheets into physical sheets (a change of paper after a lone front
// leaves its back blank; a blank side is the front's page head and its `EndPage`) and sends all
// backs last to first, then all fronts; a poster sheet becomes n x n tiles, each a copy of the
// sheet with its own `SetPageOrigin` (found in the page's own bytes: after its page head, before
// the PageCopies and EndPage that close it) and, when asked, crop marks. Everything replayed goes
// to `WritePrinter` a whole sheet at a time; a failed or short write stops the replay.
//
// Booklets (`Spool_EmitBooklet`): the stored pages are cut into booklets (the whole document,
// `bBookletSheets` x 4 pages, or 200 pages; a subset size of 0 means the whole document), and
// `Spool_BookletSides` lists each booklet's printed sides with page numbers of 32 bits: pages 1 and
// 2 (and the last page, with three pages over a multiple of four) on a leading sheet, the rest in
// the order of a folded stack; with automatic duplex each sheet's two sides follow each other, with
// two passes every second-printed side (last to first) comes before the first-printed ones. A side
// is assembled from two stored pages: the first page's head, each page's placement block
// (PageOrigin and PageAngle, found in its own bytes as a poster page's origin is) rewritten by the
// booklet cell placement, the first page's EndPage left out; a blank half takes the head or the end
// of page 1. On a long-edge binding a back side's pages are turned by 180 degrees in their halves;
// on a short-edge binding the back is printed upright with its halves exchanged (both fold into a
// readable booklet). A page without its placement block (ERROR_INVALID_DATA), or one that cannot be
// read to its end (a failed read, the store ending inside it), aborts the job as every unreadable
// stored range does: only whole sheets go out. Booklet settings: private byte 3 turns it on, 1860
// is the subset mode, 1861 the sheets per subset, 1856 the cell order.
//
// Overlay forms (`spool`): a form is a page recorded into `<forms folder>\<name>.dfd` (the magic
// "R7K4MOverlayStart", the 120-byte `OVERLAYHEADER`, then the recording job's stream: job header,
// first sheet, trailer) and merged after the page head of every page of a later job (`bOverlay` 2
// records, 1 merges; the name is the 256-character field at 1892, the position mode the byte at
// 1891). Names stay in the forms folder (`Spool_FormPath` refuses drives, UNC paths, separators,
// ".." and characters no file name holds). The recording file gets its magic and a placeholder
// header when it is created; the header is filled at the first page and rewritten at the end with
// the overlay parts. A form to merge is checked first (`Spool_FindOverlayBody`: the magic, the body
// between the first page-rotate mark and the next end-page mark, parts within the body adding up to
// their total, placements on a page, no universal exit in the body); a bad form is refused and the
// pages print without it, while a form that cannot be read aborts the job with the read's error.
// The merge writes the form's origin and angle from the turns of page and form and the position
// mode, the body, then each part at its own place. Where the page is placed on its sheet, the form
// follows it: N-up cells take it as each cell is placed, booklet halves, poster tiles and scaled
// one-up pages (a form without parts) as they are replayed, drawn with the page's origin, turn and
// scale before the page. A booklet, poster or one-up page over a form whose placement (with its
// scale) cannot be found fails the job with ERROR_INVALID_DATA. A forms folder that cannot be made shows the
// optional message library's text through `MessageBoxA` (recorded by the stand-in) and the job
// records nothing.
