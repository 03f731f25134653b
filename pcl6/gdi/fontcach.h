// The font cache: the fonts downloaded to the printer during a job, under
// which font id, and which of their characters were sent under which code.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

#define FONTCACH_FIRST_ID 100
#define FONTCACH_ID_SLOTS 4096      // ids marked in the bit set, relative to the first id
#define FONTCACH_MAX_FONTS 300      // adding the 300th font evicts the oldest
#define FONTCACH_USER_DATA 100
#define FONTCACH_SLOTS 512
#define FONTCACH_FULL_CODE 511      // the last code of a sequential font

// Key bits of the two kinds of downloaded fonts.
#define FONTCACH_KEY_OUTLINE 0x40000000u
#define FONTCACH_KEY_BITMAP 0x80000000u

// One downloaded font (168 bytes), in creation order.
typedef struct _FONTENTRY {
    CHAR szName[32];                    // face name as sent (at most 31 bytes)
    BYTE abUserData[FONTCACH_USER_DATA];
    LONG lSize;                         // character size (bitmap fonts), else 0
    LONG lAngle;                        // escapement (bitmap fonts), else 0
    LONG lKey;                          // font key (FONTCACH_KEY_* bit)
    WORD wId;
    LONG lGlyphBytes;                   // bytes of glyph data sent
    LONG lGlyphCount;                   // characters sent
    struct _FONTENTRY* pNext;
} FONTENTRY;
static_assert(sizeof(FONTENTRY) == 168);

// 512 code slots of one font (2064 bytes).  Sequential blocks hold
// (assigned code, character code) pairs; hashed blocks hold the character
// code in the first word of the slot it hashes to.
typedef struct _GLYPHBLOCK {
    WORD awSlots[FONTCACH_SLOTS][2];
    WORD wFontId;                       // 0 = free
    WORD wCount;
    BYTE bSequential;                   // 1 sequential, 0 hashed
    struct _GLYPHBLOCK* pNext;
} GLYPHBLOCK;
static_assert(sizeof(GLYPHBLOCK) == 2064);

// The cache of the PDEV's job area (cleared at every job open).
typedef struct _FONTCACHE {
    WORD wFirstId;
    WORD wNextId;
    BYTE abIdSet[FONTCACH_ID_SLOTS / 8];
    FONTENTRY* pRecent;                 // most recently used
    FONTENTRY* pFonts;                  // creation order
    GLYPHBLOCK* pBlocks;
    LONG lGlyphBytes;                   // glyph bytes sent for all fonts
    DWORD dwRemoved;                    // fonts removed from the printer so far
    BOOL bCacheCodes;                   // new fonts get sequential codes
    DWORD dwCollectionFace;             // face of a collection to download (0: the last)
} FONTCACHE;

// The id of the font with size, angle and key (most recent first); up to
// 100 bytes of its user data and its glyph count.  0 when none.
WORD FontCach_FindFont(PDEV* pdev, LONG size, LONG angle, LONG key, void* userData, DWORD userDataLength,
                       LONG* glyphCount);
// A new font under the next id.  When the ids are used up, every font is
// removed from the printer and the ids start again; when the cache holds 299
// fonts the oldest one is removed first.  0 on failure.
WORD FontCach_AddFont(PDEV* pdev, LPCSTR name, LONG size, LONG angle, LONG key, const void* userData,
                      DWORD userDataLength);
// Forgets the font (its blocks are freed for other fonts); the key and glyph
// bytes it had.  FALSE for an id not in the cache.
BOOL FontCach_RemoveFont(PDEV* pdev, WORD id, LONG* key, LONG* glyphBytes);
BOOL FontCach_IsCharDown(PDEV* pdev, WORD id, WORD code);
// Records that code was sent: the assigned code (sequential fonts), or the
// glyph bytes of all fonts (hashed fonts); 0 on failure.
LONG FontCach_SetCharDown(PDEV* pdev, WORD id, WORD code, LONG bytes);
// The code under which code was sent (0 when it was not).
WORD FontCach_MapCode(PDEV* pdev, WORD id, WORD code);
LONG FontCach_GetGlyphCount(PDEV* pdev, WORD id);
// The font to purge next (the oldest, or the first later one holding more
// glyph bytes), with its name and key; FALSE when the cache is empty.
BOOL FontCach_PickFont(PDEV* pdev, WORD* id, LPSTR name, DWORD nameSize, LONG* key);
void FontCach_ResetIds(PDEV* pdev, WORD value);
WORD FontCach_NextId(PDEV* pdev);
// Sends RemoveFont for every font of the cache and forgets them all.
void FontCach_PurgeAll(PDEV* pdev);
// Frees every entry and block and clears the cache (no output).
void FontCach_FreeAll(PDEV* pdev);
