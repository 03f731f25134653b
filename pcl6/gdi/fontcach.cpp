// The font cache: which fonts the printer holds under which id.
#include "pcl6/gdi/fontcach.h"

#include <cstring>

#include "pcl6/gdi/gx.h"
#include "pcl6/gdi/pdev.h"
#include "pcl6/gdi/util.h"

namespace {

FONTCACHE& Cache(PDEV* pdev) { return pdev->job.fontCache; }

bool IsMarked(const FONTCACHE& cache, WORD id)
{
    DWORD bit = static_cast<DWORD>(id - cache.wFirstId);
    return bit < FONTCACH_ID_BITS && (cache.adwIdBits[bit / 32] & (1u << (bit % 32)));
}

void Unmark(FONTCACHE& cache, WORD id)
{
    DWORD bit = static_cast<DWORD>(id - cache.wFirstId);
    if (bit < FONTCACH_ID_BITS) cache.adwIdBits[bit / 32] &= ~(1u << (bit % 32));
}

}  // namespace

void FontCach_ResetIds(PDEV* pdev, WORD value)
{
    Cache(pdev).wFirstId = value;
    Cache(pdev).wNextId = value;
}

BOOL FontCach_PickFont(PDEV* pdev, WORD* id, LPSTR name, DWORD nameSize)
{
    const FONTENTRY* oldest = Cache(pdev).pFonts;
    if (!oldest) return FALSE;
    const FONTENTRY* pick = oldest;
    for (const FONTENTRY* font = oldest->pNext; font; font = font->pNext) {
        if (font->lGlyphBytes > oldest->lGlyphBytes) {
            pick = font;
            break;
        }
    }
    *id = pick->wId;
    if (name && nameSize) {
        size_t n = strnlen(pick->szName, sizeof pick->szName);
        if (n >= nameSize) n = nameSize - 1;
        std::memcpy(name, pick->szName, n);
        name[n] = 0;
    }
    return TRUE;
}

BOOL FontCach_RemoveFont(PDEV* pdev, WORD id, LONG* key, LONG* glyphBytes)
{
    FONTCACHE& cache = Cache(pdev);
    if (id < cache.wFirstId || id >= cache.wNextId || !IsMarked(cache, id)) {
        Gx_ReportError(pdev, "fontcach", __LINE__);
        return FALSE;
    }
    FONTENTRY** link = &cache.pFonts;
    while (*link && (*link)->wId != id) link = &(*link)->pNext;
    FONTENTRY* font = *link;
    if (!font) {
        Gx_ReportError(pdev, "fontcach", __LINE__);
        return FALSE;
    }
    *link = font->pNext;
    if (cache.pRecent == font) cache.pRecent = nullptr;
    if (key) *key = font->lKey;
    if (glyphBytes) *glyphBytes = font->lGlyphBytes;
    Util_Free(font);
    // The font's glyph blocks stay with its id, emptied.
    for (GLYPHBLOCK* block = cache.pBlocks; block; block = block->pNext) {
        if (block->wOwnerId != id) continue;
        std::memset(block->aSlots, 0, sizeof block->aSlots);
        block->wCount = 0;
    }
    Unmark(cache, id);
    if (id + 1 == cache.wNextId) cache.wNextId = id;
    return TRUE;
}
