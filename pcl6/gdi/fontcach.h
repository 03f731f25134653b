// The font cache: the fonts downloaded to the printer during a job, under
// which font id, and which of their characters were sent under which code.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

#define FONTCACH_NAME 32              // face name as sent, NUL included
#define FONTCACH_FIRST_ID 100          // ids restart here
#define FONTCACH_ID_BITS 4096      // ids marked in the bit set, relative to the first id
#define FONTCACH_MAX_FONTS 300      // adding the 300th font evicts the oldest
#define FONTCACH_USER_DATA 100
#define FONTCACH_BLOCK_SLOTS 512
#define FONTCACH_FULL_CODE 511      // the last code of a sequential font

// Key bits of the two kinds of downloaded fonts.
#define FONTCACH_KEY_OUTLINE 0x40000000u
#define FONTCACH_KEY_BITMAP 0x80000000u

// One downloaded font (168 bytes), in creation order.
typedef struct _FONTENTRY {
    CHAR szName[FONTCACH_NAME];                    // face name as sent (at most 31 bytes)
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
    WORD aSlots[FONTCACH_BLOCK_SLOTS][2];
    WORD wOwnerId;                       // 0 = free
    WORD wCount;
    BYTE bSequential;                   // 1 sequential, 0 hashed
    struct _GLYPHBLOCK* pNext;
} GLYPHBLOCK;
static_assert(sizeof(GLYPHBLOCK) == 2064);

// The cache of the PDEV's job area (cleared at every job open).
typedef struct _FONTCACHE {
    WORD wFirstId;
    WORD wNextId;
    DWORD adwIdBits[FONTCACH_ID_BITS / 32];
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
// Takes font id out of the cache; its glyph blocks are emptied and freed for
// any later font (a later font under the same id may take the other code
// mode).  Its key and glyph bytes through the out arguments.  FALSE when id
// is not a cached font (reported).
BOOL FontCach_RemoveFont(PDEV* pdev, WORD id, LONG* key, LONG* glyphBytes);
// Replaces the user data of font id (at most 100 bytes).
void FontCach_SetUserData(PDEV* pdev, WORD id, const void* userData, DWORD userDataLength);
BOOL FontCach_IsCharDown(PDEV* pdev, WORD id, WORD code);
// Records that code was sent: the assigned code (sequential fonts), or the
// glyph bytes of all fonts (hashed fonts); 0 on failure.
LONG FontCach_SetCharDown(PDEV* pdev, WORD id, WORD code, LONG bytes);
// The code under which code was sent (0 when it was not).
WORD FontCach_MapCode(PDEV* pdev, WORD id, WORD code);
LONG FontCach_GetGlyphCount(PDEV* pdev, WORD id);
// The font to purge next: the oldest, or the first later one that holds more
// glyph bytes than the oldest.  FALSE when the cache is empty.
BOOL FontCach_PickFont(PDEV* pdev, WORD* id, LPSTR name, DWORD nameSize);
void FontCach_ResetIds(PDEV* pdev, WORD value);
WORD FontCach_NextId(PDEV* pdev);
