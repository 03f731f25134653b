// Font data of the text path.
#include "pcl6/gdi/nt/fontdata.h"

#include <cstdint>
#include <cstdlib>

// Resident font rows in table order: a 16-character blank-padded name, 0 in the reserved field,
// then a symbol set, which is FONTDATA_SYMSET_UNICODE except on three rows that carry their own
// numbers.
const RESIDENTFONT g_ResidentFonts[FONTDATA_RESIDENT] = {
    {{'W', 'i', 'n', 'g', 'd', 'i', 'n', 'g', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, 18540},
    {{'A', 'l', 'b', 'e', 'r', 't', 'u', 's', ' ', ' ', ' ', ' ', ' ', ' ', 'M', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'l', 'b', 'e', 'r', 't', 'u', 's', ' ', ' ', ' ', ' ', ' ', ' ', 'X', 'b'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'n', 't', 'i', 'q', 'O', 'l', 'i', 'v', 'e', ' ', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'n', 't', 'i', 'q', 'O', 'l', 'i', 'v', 'e', ' ', ' ', ' ', ' ', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'n', 't', 'i', 'q', 'O', 'l', 'i', 'v', 'e', ' ', ' ', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'o', 'u', 'r', 'i', 'e', 'r', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'o', 'u', 'r', 'i', 'e', 'r', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'o', 'u', 'r', 'i', 'e', 'r', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'o', 'u', 'r', 'i', 'e', 'r', ' ', ' ', ' ', ' ', ' ', 'B', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'L', 'e', 't', 't', 'e', 'r', 'G', 'o', 't', 'h', 'i', 'c', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'L', 'e', 't', 't', 'e', 'r', 'G', 'o', 't', 'h', 'i', 'c', ' ', ' ', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'L', 'e', 't', 't', 'e', 'r', 'G', 'o', 't', 'h', 'i', 'c', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'o', 'r', 'o', 'n', 'e', 't', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'T', 'i', 'm', 'e', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'T', 'i', 'm', 'e', 's', ' ', ' ', ' ', ' ', ' ', ' ', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'T', 'i', 'm', 'e', 's', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'T', 'i', 'm', 'e', 's', ' ', ' ', ' ', ' ', 'B', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'M', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', ' ', ' ', 'M', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', ' ', ' ', 'B', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', ' ', ' ', 'C', 'd', 'M', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', 'C', 'd', 'M', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', ' ', ' ', 'C', 'd', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'U', 'n', 'i', 'v', 'e', 'r', 's', ' ', ' ', ' ', 'C', 'd', 'B', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'l', 'a', 'r', 'e', 'n', 'd', 'o', 'n', ' ', ' ', ' ', 'C', 'd', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'G', 'a', 'r', 'a', 'm', 'o', 'n', 'd', ' ', 'A', 'n', 't', 'i', 'q', 'u', 'a'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'G', 'a', 'r', 'a', 'm', 'o', 'n', 'd', ' ', ' ', ' ', ' ', 'K', 'r', 's', 'v'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'G', 'a', 'r', 'a', 'm', 'o', 'n', 'd', ' ', ' ', ' ', ' ', ' ', 'H', 'l', 'b'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'G', 'a', 'r', 'a', 'm', 'o', 'n', 'd', ' ', 'K', 'r', 's', 'v', 'H', 'l', 'b'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'M', 'a', 'r', 'i', 'g', 'o', 'l', 'd', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'O', 'm', 'e', 'g', 'a', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'O', 'm', 'e', 'g', 'a', ' ', ' ', ' ', ' ', ' ', ' ', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'O', 'm', 'e', 'g', 'a', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'C', 'G', ' ', 'O', 'm', 'e', 'g', 'a', ' ', ' ', ' ', ' ', 'B', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'r', 'i', 'a', 'l', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'r', 'i', 'a', 'l', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'r', 'i', 'a', 'l', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'A', 'r', 'i', 'a', 'l', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'B', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'S', 'y', 'm', 'b', 'o', 'l', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0, 621},
    {{'T', 'i', 'm', 'e', 's', 'N', 'e', 'w', 'R', 'm', 'n', ' ', ' ', ' ', ' ', ' '}, 0, FONTDATA_SYMSET_UNICODE},
    {{'T', 'i', 'm', 'e', 's', 'N', 'e', 'w', 'R', 'm', 'n', ' ', ' ', ' ', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'T', 'i', 'm', 'e', 's', 'N', 'e', 'w', 'R', 'm', 'n', ' ', ' ', ' ', 'B', 'd'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'T', 'i', 'm', 'e', 's', 'N', 'e', 'w', 'R', 'm', 'n', ' ', 'B', 'd', 'I', 't'}, 0, FONTDATA_SYMSET_UNICODE},
    {{'L', 'i', 'n', 'e', ' ', 'P', 'r', 'i', 'n', 't', 'e', 'r', ' ', ' ', '0', 'N'}, 0, 14},
};
// 16384 x sin d, d = 0 to 90 degrees.
static const LONG kSine[91] = {
    0,     286,   572,   857,   1143,  1428,  1713,  1997,  2280,  2563,  2845,  3126,  3406,  3686,  3964,  4240,
    4516,  4790,  5063,  5334,  5604,  5872,  6138,  6402,  6664,  6924,  7182,  7438,  7692,  7943,  8192,  8438,
    8682,  8923,  9162,  9397,  9630,  9860,  10087, 10311, 10531, 10749, 10963, 11174, 11381, 11585, 11786, 11982,
    12176, 12365, 12551, 12733, 12911, 13085, 13255, 13421, 13583, 13741, 13894, 14044, 14189, 14330, 14466, 14598,
    14726, 14849, 14968, 15082, 15191, 15296, 15396, 15491, 15582, 15668, 15749, 15826, 15897, 15964, 16026, 16083,
    16135, 16182, 16225, 16262, 16294, 16322, 16344, 16362, 16374, 16382, 16384};
// 10000 x tan d, d = 0 to 45 degrees.
static const LONG kTangent[46] = {0,    175,  349,  524,  699,  875,  1051, 1228, 1405, 1584, 1763, 1944,
                                  2126, 2309, 2493, 2679, 2867, 3057, 3249, 3443, 3640, 3839, 4040, 4245,
                                  4452, 4663, 4877, 5095, 5317, 5543, 5774, 6009, 6249, 6494, 6745, 7002,
                                  7265, 7536, 7813, 8098, 8391, 8693, 9004, 9325, 9657, 10000};

// Folds (x, y) into the first octant, looks up the tangent table, interpolates to tenths of a
// degree, then unfolds. For example, (10000, 5000) gives 266 (26.6 degrees).
LONG Math_Atan2Tenths(LONG x, LONG y)
{
    // The zero vector answers 0 here, before hi is used as a divisor below.
    if (x == 0 && y == 0) return 0;
    // 64-bit: |x| x 10000 does not fit 32 bits for large vectors.
    const int64_t ax = std::llabs(static_cast<int64_t>(x)), ay = std::llabs(static_cast<int64_t>(y));
    // Dividing the smaller magnitude by the larger keeps the ratio within 0 to 1, so the angle
    // lies within the 0 to 45 degree span of kTangent.
    const int64_t lo = ax < ay ? ax : ay, hi = ax < ay ? ay : ax;
    // r is the truncated tangent times 10000, 0 to 10000. For (10000, 5000) it is 5000.
    const int64_t r = lo * 10000 / hi;
    // i ends at the first entry not below r, or at 45. For r = 5000 that is 27 (5095).
    int i = 0;
    while (i < 45 && kTangent[i] < r) ++i;
    int64_t angle = 0;
    // An exact table hit, or r = 0 (i stays 0), needs no interpolation.
    if (i > 0 && kTangent[i] != r) {
        const int64_t f = kTangent[i - 1], e = kTangent[i];
        // Linear interpolation between the whole degrees i-1 and i. Adding half of (e - f) rounds
        // to the nearest tenth. For r = 5000: f = 4877, e = 5095, (109 + 1230) / 218 = 6, so the
        // angle is 266.
        angle = (i - 1) * 10 + (((e - f + 1) >> 1) + (r - f) * 10) / (e - f);
    } else {
        angle = i * 10;
    }
    // When |y| is larger, the octant angle was measured from the y axis.
    if (ax < ay) angle = 900 - angle;
    // Negative x mirrors the angle into 90 to 180 degrees.
    if (x < 0) angle = 1800 - angle;
    // Negative y mirrors it below the x axis.
    if (y < 0) angle = 3600 - angle;
    // Only 3600 can reach here, from negative y with a ratio that rounded to 0. For example,
    // (100000, -1) gives 3600, which becomes 0.
    return static_cast<LONG>(angle % 3600);
}

// 16384 x sin(c), c in tenths of a degree, 0 to 3599.
static LONG SineFactor(LONG c)
{
    // Uses sin(c) = -sin(c - 180 degrees) for the lower half-turn.
    bool negative = c >= 1800;
    if (negative) c -= 1800;
    // Uses sin(c) = sin(180 degrees - c), which folds c into 0 to 900.
    if (c > 900) c = 1800 - c;
    // i indexes the whole degree and frac is the tenths between i and i + 1.
    LONG i = c / 10, frac = c % 10;
    LONG entry = kSine[i];
    // At 90 degrees there is no kSine[91], so the entry itself is reused.
    LONG next = i < 90 ? kSine[i + 1] : entry;
    // For example, c = 2255 folds to 455: 11585 + (11786 - 11585) x 5 / 10 = 11685, returned as
    // -11685.
    LONG factor = entry + (next - entry) * frac / 10;
    return negative ? -factor : factor;
}

// Scales value by factor / 16384. factor comes from SineFactor, so it lies within -16384 to 16384.
static LONG MulFactor(LONG factor, LONG value)
{
    // A factor of 16384 returns value unchanged, without the multiply and shift.
    if (factor == 16384) return value;
    // The 64-bit product cannot overflow. The arithmetic shift rounds toward minus infinity, so -3
    // at factor 8192 gives -2.
    return static_cast<LONG>((static_cast<int64_t>(value) * factor) >> 14);
}

static LONG NormalTenths(int64_t angle)
{
    // C++ % keeps the sign of the dividend, so -900 stays -900 here.
    angle %= 3600;
    // A negative remainder is moved into 0 to 3599, so -900 becomes 2700.
    return static_cast<LONG>(angle < 0 ? angle + 3600 : angle);
}

// cos a = sin(a + 90 degrees). The 64-bit sum keeps angles near the LONG limit from overflowing.
LONG Math_MulCos(LONG angle, LONG value) { return MulFactor(SineFactor(NormalTenths(int64_t{angle} + 900)), value); }

// -sin a = sin(-a). For example, angle 300 gives NormalTenths 3300 and factor -8192, so value 1000
// becomes -500.
LONG Math_MulNegSin(LONG angle, LONG value) { return MulFactor(SineFactor(NormalTenths(-int64_t{angle})), value); }

// Returns floor(sqrt(x^2 + y^2)) by counting r up from the larger magnitude.
LONG Math_Hypot(LONG x, LONG y)
{
    const int64_t ax = std::llabs(static_cast<int64_t>(x)), ay = std::llabs(static_cast<int64_t>(y));
    // A vector on an axis answers the other magnitude directly.
    if (ax == 0) return static_cast<LONG>(ay);
    if (ay == 0) return static_cast<LONG>(ax);
    int64_t r = ax > ay ? ax : ay;
    const int64_t lo = ax > ay ? ay : ax;
    // lo is at most 2^31, so lo squared fits in 64 bits.
    const int64_t target = lo * lo;
    int64_t sum = 0;
    // Each step adds (r+1)^2 - r^2, so sum stays r^2 - hi^2. The loop stops once (r+1)^2 would
    // pass hi^2 + lo^2. For (3, 4): hi 4, target 9, one step gives sum 9 and r 5, then 20 > 9
    // stops the loop.
    while (sum + 2 * r + 1 <= target) {
        sum += 2 * r + 1;
        ++r;
    }
    // The loop runs at most about 0.42 x hi steps, since the length never exceeds hi x sqrt(2).
    return static_cast<LONG>(r);
}
