// The font cache: TrueType fonts downloaded to the printer during a job.
#pragma once

#include "platform/win32.h"

struct _PDEV;
typedef struct _PDEV PDEV;

#define FONTCACH_NAME 32           // face name as sent, NUL included
#define FONTCACH_USER_DATA 100     // caller's bytes per font
#define FONTCACH_ID_BITS 4096      // ids marked relative to the first id
#define FONTCACH_BLOCK_SLOTS 512   // slots of a glyph block
#define FONTCACH_FIRST_ID 100      // ids restart here
#define FONTCACH_KEY_OUTLINE 0x40000000
#define FONTCACH_KEY_BITMAP 0x80000000u  // a bitmap font's key is negative

// One downloaded font, in a list in creation order.
typedef struct _FONTENTRY {
    CHAR szName[FONTCACH_NAME];
    BYTE abUserData[FONTCACH_USER_DATA];
    LONG lSize;        // character size of a bitmap font, 0 for outline fonts
    LONG lAngle;       // escapement of a bitmap font, 0 for outline fonts
    LONG lKey;         // font key: FONTCACH_KEY_OUTLINE or FONTCACH_KEY_BITMAP bit
    WORD wId;
    LONG lGlyphBytes;  // bytes of glyph data sent for this font
    LONG lGlyphCount;  // characters sent for this font
    struct _FONTENTRY* pNext;
} FONTENTRY;
static_assert(sizeof(FONTENTRY) == 168);

// Characters sent for one font: 512 slots of (assigned code, character code)
// in sequential mode, or the character code alone in hashed mode.
typedef struct _GLYPHBLOCK {
    WORD aSlots[FONTCACH_BLOCK_SLOTS][2];
    WORD wOwnerId;  // 0: a free block
    WORD wCount;
    BYTE bSequential;
    struct _GLYPHBLOCK* pNext;
} GLYPHBLOCK;
static_assert(sizeof(GLYPHBLOCK) == 2064);

// The font cache of the PDEV's job area (cleared at every job open).
typedef struct _FONTCACHE {
    WORD wFirstId;
    WORD wNextId;
    DWORD adwIdBits[FONTCACH_ID_BITS / 32];
    FONTENTRY* pRecent;     // most recently used font
    FONTENTRY* pFonts;      // oldest first
    GLYPHBLOCK* pBlocks;
    LONG lGlyphBytes;       // glyph data sent for all fonts
} FONTCACHE;

// Both ids restart at value.
void FontCach_ResetIds(PDEV* pdev, WORD value);
// The font to purge next: the oldest, or the first later one that holds more
// glyph bytes than the oldest.  FALSE when the cache is empty.
BOOL FontCach_PickFont(PDEV* pdev, WORD* id, LPSTR name, DWORD nameSize);
// Takes font id out of the cache (its glyph blocks are emptied, not freed);
// its key and glyph bytes through the out arguments.  FALSE when id is not a
// cached font (reported).
BOOL FontCach_RemoveFont(PDEV* pdev, WORD id, LONG* key, LONG* glyphBytes);
