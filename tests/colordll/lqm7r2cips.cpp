// A stand-in for the optional colour-adjustment library that lies beside the
// graphics plug-in: it moves each colour channel by the first percentage and
// each grey by the first grey value, and counts its calls.  Tests only.
#include <cstdint>

#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int g_colourCalls = 0;
int g_greyCalls = 0;
}  // namespace

STUB_EXPORT void ColorAdjustmentN(uint8_t* rgb, uint32_t count, int32_t a, int32_t, int32_t) {
    ++g_colourCalls;
    for (uint32_t i = 0; i < 3 * count; ++i) rgb[i] = static_cast<uint8_t>(rgb[i] + a);
}

STUB_EXPORT uint8_t GrayAdjustmentTRC(uint8_t grey, uint32_t, int32_t, int32_t a, int32_t, int32_t) {
    ++g_greyCalls;
    return static_cast<uint8_t>(grey + a);
}

STUB_EXPORT void GrayAdjustmentN() {}
STUB_EXPORT void StartRGBProfile() {}
STUB_EXPORT void ApplyRGBProfile() {}
STUB_EXPORT void EndRGBProfile() {}

// Calls of ColorAdjustmentN (which 0) or GrayAdjustmentTRC (which 1).
STUB_EXPORT int StubCalls(int which) { return which ? g_greyCalls : g_colourCalls; }
