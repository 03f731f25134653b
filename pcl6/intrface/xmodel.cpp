/*
 * Turns a paper code and a RENDERDEVMODE into a PAPERGEOMETRY in device dots, using two constant
 * tables: every known paper with its portrait size at 600 dpi, and the codes the plug-in can
 * print. Unknown codes, and custom entries without a size, fall back to the locale's paper, chosen
 * from the user's country code. Margins start at XMODEL_MARGIN and may come from the settings'
 * margin table, but never go below it. Every value is doubled when the private resolution index is
 * non-zero, then clamped to ±XMODEL_MAX_COORDINATE.
 */
#include "pcl6/intrface/xmodel.h"

#include "pcl6/gdi/util.h"
#include "pcl6/intrface/devmod2.h"

// Portrait width x height; margins are 96 everywhere, landscape swaps the two.
const PAPERROW g_XModelPapers[XMODEL_FULL_ROWS] = {
    {142, 14031, 19866}, {66, 9921, 14031}, {8, 7015, 9921},   {79, 6071, 8598},   {9, 4960, 7008},
    {13, 4299, 6070},    {11, 3496, 4960},  {70, 2480, 3507},  {28, 3826, 5409},   {37, 2325, 4500},
    {20, 2475, 5700},    {27, 2598, 5196},  {1, 5100, 6600},   {5, 5100, 8400},    {14, 5100, 7800},
    {7, 4350, 6300},     {43, 2362, 3496},  {45, 6000, 6600},  {143, 6600, 9000},  {245, 4370, 6142},
    {250, 4606, 6378},   {246, 3071, 4370}, {252, 3189, 4606}, {243, 5102, 8000},  {241, 2953, 4157},
    {242, 2835, 5433},   {34, 4157, 5905},  {276, 2480, 5550}, {277, 3496, 4724},  {278, 2834, 5550},
    {279, 2834, 5550},   {280, 2692, 3826}, {240, 4960, 28346}, {6, 3300, 5100},   {43, 2362, 3496},
    {82, 3496, 4729},    {31, 2693, 3827},  {144, 2315, 3496}, {145, 2480, 5551},  {146, 2315, 4488},
    {147, 2835, 5551},   {150, 2835, 5551}, {148, 2126, 4843}, {149, 5102, 6543},
};

const SHORT g_XModelPrintable[XMODEL_PRINTABLE_ROWS] = {
    9, 13, 11, 28, 37, 20, 27, 1, 5, 14, 7, 245, 250, 246, 252, 243, 241, 242, 34,
    70, 276, 277, 278, 279, 280, 240, 6, 43, 82, 31, 144, 145, 146, 147, 150, 148, 149,
};

static bool IsCustomCode(int code) { return code >= RDM_FIRST_CUSTOM_PAPER && code <= RDM_LAST_CUSTOM_PAPER; }

// Linear search in which the first match wins: code 43 is in rows 16 and 34, and this returns 16.
int XModel_FullRow(int code) {
    for (int i = 0; i < XMODEL_FULL_ROWS; ++i)
        if (g_XModelPapers[i].code == code) return i;
    return -1;
}

int XModel_PrintableRow(int code) {
    for (int i = 0; i < XMODEL_PRINTABLE_ROWS; ++i)
        if (g_XModelPrintable[i] == code) return i;
    return -1;
}

int XModel_IsKnownPaper(int code) { return IsCustomCode(code) || XModel_FullRow(code) >= 0; }

int XModel_IsPrintablePaper(int code) { return IsCustomCode(code) || XModel_PrintableRow(code) >= 0; }

// A failed locale query counts as a Letter region (0); for example, country code 1 also gives 0,
// so XModel_LocalePaper picks Letter.
int Devmod2_IsA4Region(void) {
    WCHAR text[16] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, text, 16) <= 0) return 0;
    long country = wcstol16(text, nullptr, 10);
    bool letter = country == 1 || country == 2 || (country >= 50 && country <= 59) ||
                  (country >= 500 && country <= 599);
    return letter ? 0 : 1;
}

int XModel_LocalePaper(void) { return Devmod2_IsA4Region() ? DMPAPER_A4 : DMPAPER_LETTER; }

// Example: 4960 dots → 4960 × 254 / 600 = 2099.73, plus 0.5 truncates to 2100 tenths of a
// millimetre.
SHORT XModel_DotsToTenthMm(int dots600) { return static_cast<SHORT>(dots600 * 254.0 / 600.0 + 0.5); }

// Saturates instead of wrapping. Example: 19866 dots doubled is 39732, which comes back as 32767.
static SHORT Clamp16(long value) {
    if (value > XMODEL_MAX_COORDINATE) return XMODEL_MAX_COORDINATE;
    if (value < -XMODEL_MAX_COORDINATE) return -XMODEL_MAX_COORDINATE;
    return static_cast<SHORT>(value);
}

// Margins from the settings' margin table, placed for the orientation.
static void TableMargins(const RDMMARGIN& m, bool landscape, long v[4]) {
    // Landscape turns the page a quarter turn, so each side takes the table's value for the
    // neighbouring side: left from bottom, top from left, and so on.
    if (landscape) {
        v[0] = m.bottom;
        v[1] = m.left;
        v[2] = m.top;
        v[3] = m.right;
    } else {
        v[0] = m.left;
        v[1] = m.top;
        v[2] = m.right;
        v[3] = m.bottom;
    }
}

int XModel_GetPaperGeometry(PAPERGEOMETRY* out, const RENDERDEVMODE* rm, int code, int flag) {
    if (!out || !rm) return 0;
    const RENDERPRIVDEVMODE& p = rm->dmPrivate;
    const SHORT orientation = rm->dmPublic.dmOrientation;
    const bool landscape = orientation == DMORIENT_LANDSCAPE;
    bool haveSize = true;
    long w = 0, h = 0;
    long m[4] = {XMODEL_MARGIN, XMODEL_MARGIN, XMODEL_MARGIN, XMODEL_MARGIN};
    int marginEntry = -1;

    int row = -1;
    bool custom = IsCustomCode(code);
    if (custom) {
        const RDMCUSTOMSIZE& c = p.aCustom[code - RDM_FIRST_CUSTOM_PAPER];
        // An entry without a usable size prints as the locale's paper.
        if (c.width <= 0 || c.length <= 0) custom = false, code = XModel_LocalePaper();
    }
    if (custom) {
        const RDMCUSTOMSIZE& c = p.aCustom[code - RDM_FIRST_CUSTOM_PAPER];
        w = landscape ? c.length : c.width;
        h = landscape ? c.width : c.length;
        // Custom rows follow the 44 rows of the full table; the settings' table
        // has no entries beyond its 49th, so those papers keep the model's.
        marginEntry = XMODEL_FULL_ROWS + code - RDM_FIRST_CUSTOM_PAPER;
        // Without the margin table, or past its last entry, the custom paper keeps the default
        // margins.
        if (!p.bUseMarginTable || marginEntry >= RDM_MARGIN_ENTRIES) marginEntry = -1;
    } else {
        row = XModel_FullRow(code);
        // The fallback expects the locale paper's code to be in the full table; its row then
        // supplies the size.
        if (row < 0) {
            code = XModel_LocalePaper();
            row = XModel_FullRow(code);
        }
        const PAPERROW& r = g_XModelPapers[row];
        if (orientation == DMORIENT_PORTRAIT) {
            w = r.width;
            h = r.height;
        } else if (landscape) {
            w = r.height;
            h = r.width;
        } else {
            haveSize = false;  // another orientation leaves the size as it was
        }
        // Uses the table row only when flag is zero or the (possibly replaced) code equals the
        // DEVMODE's own paper; otherwise the model's margins stay.
        if (p.bUseMarginTable && !(flag && code != rm->dmPublic.dmPaperSize)) marginEntry = row;
    }
    if (marginEntry >= 0) TableMargins(p.aMargins[marginEntry], landscape, m);
    // Table values may shrink margins no lower than 96 dots (before scaling).
    for (long& v : m)
        if (v < XMODEL_MARGIN) v = XMODEL_MARGIN;

    // k is 2 when bResolutionIndex is set. Example: A4-row portrait 4960×7008 becomes 9920×14016
    // with 192-dot margins.
    const long k = 1 + (p.bResolutionIndex ? 1 : 0);
    if (haveSize) {
        // When haveSize is false, width and height in out are left as the caller had them; the
        // margins are always rewritten.
        out->width = Clamp16(w * k);
        out->height = Clamp16(h * k);
    }
    out->left = Clamp16(m[0] * k);
    out->top = Clamp16(m[1] * k);
    out->right = Clamp16(m[2] * k);
    out->bottom = Clamp16(m[3] * k);
    return out->bottom;
}
