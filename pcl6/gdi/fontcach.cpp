// The font cache.
#include "pcl6/gdi/fontcach.h"

#include <cstring>

#include "pcl6/gdi/pclxl.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/tx.h"
#include "pcl6/gdi/util.h"

namespace {

// Each job has its own cache inside PDEV, and every function below works on that one.
FONTCACHE& Cache(PDEV* pdev) { return pdev->job.fontCache; }

bool IdMarked(const FONTCACHE& c, WORD id)
{
    // Ids are marked in a bit set counted from wFirstId. For example, with wFirstId 100, id 137 is
    // bit 37: word 1, bit 5.
    if (id < c.wFirstId || id >= c.wNextId) return false;
    unsigned bit = static_cast<unsigned>(id - c.wFirstId);
    return bit < FONTCACH_ID_BITS && (c.adwIdBits[bit / 32] & (1u << (bit % 32)));
}

void MarkId(FONTCACHE& c, WORD id, bool on)
{
    unsigned bit = static_cast<unsigned>(id - c.wFirstId);
    // An id below wFirstId, or one past the set, is ignored and no bit changes.
    if (id < c.wFirstId || bit >= FONTCACH_ID_BITS) return;
    if (on) c.adwIdBits[bit / 32] |= 1u << (bit % 32);
    else c.adwIdBits[bit / 32] &= ~(1u << (bit % 32));
}

FONTENTRY* EntryOf(FONTCACHE& c, WORD id)
{
    // The most recently used font is checked before the list is walked, so repeated lookups of one
    // font skip the walk.
    if (c.pRecent && c.pRecent->wId == id) return c.pRecent;
    for (FONTENTRY* e = c.pFonts; e; e = e->pNext)
        if (e->wId == id) return e;
    return nullptr;
}

// Hashed slots probed for a code: code mod 512, then +79, +37, +17, +7.
constexpr unsigned kProbeSteps[5] = {0, 79, 37, 17, 7};

template <typename F>
bool ForEachProbe(WORD code, F f)
{
    // Up to five slots are tried, each step added to the one before. With 512 slots, code 600
    // tries 88, 167, 204, 221 and 228. A code whose five slots are all taken does not fit in that
    // block.
    unsigned pos = code % FONTCACH_BLOCK_SLOTS;
    for (unsigned step : kProbeSteps) {
        pos = (pos + step) % FONTCACH_BLOCK_SLOTS;
        if (f(pos)) return true;
    }
    return false;
}

bool BlockHolds(const GLYPHBLOCK* b, WORD code)
{
    // A sequential block holds {assigned number, code} in the order codes were placed. A hashed
    // block holds {code, nonzero when used} at a probed slot.
    if (b->bSequential) {
        for (unsigned i = 0; i < b->wCount; ++i)
            if (b->aSlots[i][1] == code) return true;
        return false;
    }
    return ForEachProbe(code, [&](unsigned pos) { return b->aSlots[pos][0] == code && b->aSlots[pos][1]; });
}

void ReleaseBlocks(FONTCACHE& c, WORD id)
{
    for (GLYPHBLOCK* b = c.pBlocks; b; b = b->pNext) {
        if (b->wOwnerId != id) continue;
        // A block is not freed here. Owner 0 marks it free, and SetCharDown reuses it before
        // allocating a new one.
        std::memset(b->aSlots, 0, sizeof b->aSlots);
        b->wCount = 0;
        b->wOwnerId = 0;
    }
}

void SendRemove(PDEV* pdev, const FONTENTRY* e)
{
    // The key's bitmap bit decides whether the printer is told to remove a bitmap font.
    DWORD flags = PXFN_PREFIX | ((static_cast<DWORD>(e->lKey) & FONTCACH_KEY_BITMAP) ? PXFN_BITMAP : 0);
    Pclxl_RemoveFont(pdev, e->szName, e->wId, flags);
}

}  // namespace

WORD FontCach_FindFont(PDEV* pdev, LONG size, LONG angle, LONG key, void* userData, DWORD userDataLength,
                       LONG* glyphCount)
{
    FONTCACHE& c = Cache(pdev);
    if (glyphCount) *glyphCount = 0;
    FONTENTRY* hit = nullptr;
    // Size, angle and key must all match. The name and user data play no part in the match.
    auto matches = [&](const FONTENTRY* e) { return e->lSize == size && e->lAngle == angle && e->lKey == key; };
    if (c.pRecent && matches(c.pRecent)) hit = c.pRecent;
    for (FONTENTRY* e = c.pFonts; e && !hit; e = e->pNext)
        if (matches(e)) hit = e;
    // Returns 0 on a miss, the same value AddFont returns on failure.
    if (!hit) return 0;
    c.pRecent = hit;
    if (userData && userDataLength) {
        if (userDataLength > FONTCACH_USER_DATA) {
            Util_Trace("Warning, Internal error1\n");
            Gx_ReportError(pdev, "fontcach", __LINE__);
            userDataLength = FONTCACH_USER_DATA;
        }
        std::memcpy(userData, hit->abUserData, userDataLength);
    }
    // An entry whose id is no longer marked, for example after ResetIds, reports 0 glyphs, so the
    // caller treats its glyphs as not downloaded.
    if (glyphCount) *glyphCount = IdMarked(c, hit->wId) ? hit->lGlyphCount : 0;
    return hit->wId;
}

WORD FontCach_AddFont(PDEV* pdev, LPCSTR name, LONG size, LONG angle, LONG key, const void* userData,
                      DWORD userDataLength)
{
    FONTCACHE& c = Cache(pdev);
    if (userDataLength > FONTCACH_USER_DATA) {
        Util_Trace("User data too much:%d!\n", static_cast<int>(userDataLength));
        Gx_ReportError(pdev, "fontcach", __LINE__);
        return 0;
    }
    // wFirstId 0 means the id set was never started.
    if (c.wFirstId == 0) FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
    // The id set is used up: start a new series so that no id passes the
    // set and none reaches the resident-font ids (10000 + row).
    if (static_cast<unsigned>(c.wNextId - c.wFirstId) >= FONTCACH_ID_BITS) {
        Tx_PurgeFonts(pdev);
        FontCach_ResetIds(pdev, FONTCACH_FIRST_ID);
    }
    unsigned count = 0;
    for (FONTENTRY* e = c.pFonts; e; e = e->pNext) ++count;
    // Fonts are appended at the tail, so the head is the oldest. It is removed from the printer
    // and from the cache before the new one is added.
    if (count >= FONTCACH_MAX_FONTS - 1 && c.pFonts) {
        FONTENTRY* oldest = c.pFonts;
        SendRemove(pdev, oldest);
        FontCach_RemoveFont(pdev, oldest->wId, nullptr, nullptr);
    }
    FONTENTRY* e = static_cast<FONTENTRY*>(Util_Alloc(sizeof(FONTENTRY)));
    if (!e) {
        Util_Trace("Memory not enouth in FontCach_SetCharDown\n");
        Gx_ReportError(pdev, "fontcach", __LINE__);
        return 0;
    }
    if (name) {
        std::strncpy(e->szName, name, sizeof e->szName - 1);
    }
    if (userData && userDataLength) std::memcpy(e->abUserData, userData, userDataLength);
    e->lSize = size;
    e->lAngle = angle;
    e->lKey = key;
    // Ids are handed out in rising order from wNextId. RemoveFont may step wNextId back so that
    // the last id is issued again.
    e->wId = c.wNextId++;
    FONTENTRY** tail = &c.pFonts;
    while (*tail) tail = &(*tail)->pNext;
    *tail = e;
    c.pRecent = e;
    MarkId(c, e->wId, true);
    return e->wId;
}

BOOL FontCach_RemoveFont(PDEV* pdev, WORD id, LONG* key, LONG* glyphBytes)
{
    FONTCACHE& c = Cache(pdev);
    if (!IdMarked(c, id)) {
        Gx_ReportError(pdev, "fontcach", __LINE__);
        return FALSE;
    }
    FONTENTRY** link = &c.pFonts;
    while (*link && (*link)->wId != id) link = &(*link)->pNext;
    FONTENTRY* e = *link;
    if (!e) {
        Gx_ReportError(pdev, "fontcach", __LINE__);
        return FALSE;
    }
    if (key) *key = e->lKey;
    if (glyphBytes) *glyphBytes = e->lGlyphBytes;
    *link = e->pNext;
    if (c.pRecent == e) c.pRecent = nullptr;
    Util_Free(e);
    ReleaseBlocks(c, id);
    MarkId(c, id, false);
    // Only the last issued id is given back. For example, after ids 100 to 104 wNextId is 105;
    // removing 104 makes it 104, while removing 102 leaves it at 105.
    if (id + 1 == c.wNextId) --c.wNextId;
    ++c.dwRemoved;
    return TRUE;
}

void FontCach_SetUserData(PDEV* pdev, WORD id, const void* userData, DWORD userDataLength)
{
    FONTENTRY* e = EntryOf(Cache(pdev), id);
    if (!e || !userData) return;
    // Data longer than FONTCACH_USER_DATA is cut to that size. An unknown id or null data changes
    // nothing.
    std::memcpy(e->abUserData, userData, userDataLength < FONTCACH_USER_DATA ? userDataLength : FONTCACH_USER_DATA);
}

BOOL FontCach_IsCharDown(PDEV* pdev, WORD id, WORD code)
{
    FONTCACHE& c = Cache(pdev);
    for (const GLYPHBLOCK* b = c.pBlocks; b; b = b->pNext)
        if (b->wOwnerId == id && BlockHolds(b, code)) return TRUE;
    return FALSE;
}

LONG FontCach_SetCharDown(PDEV* pdev, WORD id, WORD code, LONG bytes)
{
    FONTCACHE& c = Cache(pdev);
    FONTENTRY* e = EntryOf(c, id);
    if (!e || id == 0) {
        Gx_ReportError(pdev, "fontcach", __LINE__);
        return 0;
    }
    // A slot for the code in block b; false when b has no room for it.
    LONG result = 0;
    // The return value depends on the block. A sequential block returns the number given to the
    // code: a block holding 4 codes stores the new one with number 5 and returns 5. A hashed block
    // sets result to -1, and that is replaced below by the cache's total glyph bytes.
    auto place = [&](GLYPHBLOCK* b) {
        if (b->bSequential) {
            // Codes 1 to 511 in one block.
            if (b->wCount >= FONTCACH_FULL_CODE) return false;
            b->aSlots[b->wCount][0] = static_cast<WORD>(b->wCount + 1);
            b->aSlots[b->wCount][1] = code;
            result = ++b->wCount;
            return true;
        }
        unsigned taken = FONTCACH_BLOCK_SLOTS;
        ForEachProbe(code, [&](unsigned pos) {
            if (b->aSlots[pos][1]) return false;
            taken = pos;
            return true;
        });
        if (taken >= FONTCACH_BLOCK_SLOTS) return false;
        b->aSlots[taken][0] = code;
        b->aSlots[taken][1] = 1;
        ++b->wCount;
        result = -1;
        return true;
    };
    // The font's own blocks first, in their mode.  A sequential font has one
    // block: its codes count on in it for the life of the font, and a full
    // block is the caller's signal to start a new font (a second block would
    // hand out codes the font already used).
    bool placed = false;
    // A font's first block takes the cache's current setting. Once a font has a block, that
    // block's mode is kept.
    int mode = c.bCacheCodes ? 1 : 0;
    GLYPHBLOCK** link = &c.pBlocks;
    for (; *link; link = &(*link)->pNext) {
        GLYPHBLOCK* b = *link;
        if (b->wOwnerId != id) continue;
        mode = b->bSequential;
        if (place(b)) {
            placed = true;
            break;
        }
        // Returns 0 when a sequential block is full.
        if (b->bSequential) return 0;
    }
    if (!placed) {
        // A free block (of a removed font), else a new one at the end.
        GLYPHBLOCK* b = c.pBlocks;
        while (b && b->wOwnerId != 0) b = b->pNext;
        // If no block took the code, the loop ran to its end, so link points at the list's tail
        // and the new block is appended there.
        if (!b) {
            b = static_cast<GLYPHBLOCK*>(Util_Alloc(sizeof(GLYPHBLOCK)));
            if (!b) {
                Util_Trace("Out of memory in FontCach!\n");
                Gx_ReportError(pdev, "fontcach", __LINE__);
                return 0;
            }
            *link = b;
        }
        b->wOwnerId = id;
        b->bSequential = static_cast<BYTE>(mode);
        b->wCount = 0;
        place(b);
    }
    e->lGlyphCount++;
    e->lGlyphBytes += bytes;
    c.lGlyphBytes += bytes;
    // Never 0 or negative for a hashed slot, so the caller can tell it from a failure.
    if (result < 0) result = c.lGlyphBytes > 0 ? c.lGlyphBytes : 1;
    return result;
}

// Gives the number the code was assigned in the font's sequential block. Returns 0 when the code
// is absent or the font is hashed.
WORD FontCach_MapCode(PDEV* pdev, WORD id, WORD code)
{
    FONTCACHE& c = Cache(pdev);
    for (const GLYPHBLOCK* b = c.pBlocks; b; b = b->pNext) {
        if (b->wOwnerId != id || !b->bSequential) continue;
        for (unsigned i = 0; i < b->wCount; ++i)
            if (b->aSlots[i][1] == code) return b->aSlots[i][0];
    }
    return 0;
}

LONG FontCach_GetGlyphCount(PDEV* pdev, WORD id)
{
    FONTCACHE& c = Cache(pdev);
    // Only marked ids are looked up, so fonts left over from before ResetIds report 0.
    const FONTENTRY* e = IdMarked(c, id) ? EntryOf(c, id) : nullptr;
    return e ? e->lGlyphCount : 0;
}

BOOL FontCach_PickFont(PDEV* pdev, WORD* id, LPSTR name, DWORD nameSize)
{
    FONTCACHE& c = Cache(pdev);
    FONTENTRY* pick = c.pFonts;
    if (!pick) return FALSE;
    // Returns the first font after the oldest whose glyph bytes exceed the oldest's. If there is
    // none, it returns the oldest font.
    for (FONTENTRY* e = pick->pNext; e; e = e->pNext)
        if (e->lGlyphBytes > c.pFonts->lGlyphBytes) {
            pick = e;
            break;
        }
    if (id) *id = pick->wId;
    if (name && nameSize) {
        // The name is cut to nameSize - 1 characters and always terminated.
        std::strncpy(name, pick->szName, nameSize - 1);
        name[nameSize - 1] = 0;
    }
    return TRUE;
}

void FontCach_ResetIds(PDEV* pdev, WORD value)
{
    FONTCACHE& c = Cache(pdev);
    c.wFirstId = value;
    c.wNextId = value;
    // All marks are cleared. Entries still in the list keep their ids but count as unmarked, so
    // FindFont reports 0 glyphs for them and RemoveFont refuses them.
    std::memset(c.adwIdBits, 0, sizeof c.adwIdBits);
}

WORD FontCach_NextId(PDEV* pdev) { return Cache(pdev).wNextId; }
