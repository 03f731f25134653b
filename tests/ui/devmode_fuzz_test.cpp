// Truncated and random DEVMODEs through the merge and the conversions.  Every
// buffer is its own heap block of exactly the size it claims, so the
// sanitizer build reports any access outside it.
#include <cstring>
#include <random>
#include <vector>

#include "devmode_fixture.h"

namespace {

class DevmodeFuzz {
public:
    explicit DevmodeFuzz(unsigned seed) : rng_(seed) {}

    // A DEVMODE whose buffer holds exactly what its header claims (at least
    // the header itself): random bytes, header values near the interesting
    // ones, sometimes a real UIDEVMODE cut short.
    std::vector<BYTE> Devmode() {
        const UIDEVMODE base = DefaultDevmode(u"Fuzz");
        WORD size = Pick<WORD>({0, 10, 71, 72, 188, 192, 212, 216, 220, 220, 220, 224, 300, Rand<WORD>(0, 400)});
        WORD extra = Pick<WORD>({0, 0, 112, 4859, 4860, 4860, 4861, Rand<WORD>(0, 6000)});
        std::vector<BYTE> buf(std::max<size_t>(kDevmodeMinSize, size_t(size) + extra));
        if (Chance(2)) {
            std::memcpy(buf.data(), &base, std::min(buf.size(), sizeof base));
        } else {
            for (BYTE& b : buf) b = static_cast<BYTE>(rng_());
        }
        if (Chance(3)) {
            for (int i = 0; i < 8; ++i) buf[Rand<size_t>(0, buf.size() - 1)] = static_cast<BYTE>(rng_());
        }
        DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(buf.data());
        dm->dmSize = size;
        dm->dmDriverExtra = extra;
        dm->dmSpecVersion = Pick<WORD>({0, 0x320, 0x400, 0x401, Rand<WORD>(0, 0xFFFF)});
        dm->dmDriverVersion = Pick<WORD>({0, 0x350, 0x500, 0x600, 0x600, Rand<WORD>(0, 0xFFFF)});
        return buf;
    }

    template <typename T>
    T Rand(T lo, T hi) {
        return static_cast<T>(std::uniform_int_distribution<long long>(lo, hi)(rng_));
    }
    template <typename T>
    T Pick(std::initializer_list<T> values) {
        return values.begin()[Rand<size_t>(0, values.size() - 1)];
    }
    bool Chance(int oneIn) { return Rand<int>(0, oneIn - 1) == 0; }

private:
    std::mt19937 rng_;
};

class DevmodeFuzzTest : public MachineTest {};

// A few hundred rounds over the header values that matter; the ui_devmode
// fuzz target runs the same calls on as many inputs as it is given time for.
TEST_F(DevmodeFuzzTest, MergeAndConvertStayInsideTheirBuffers) {
    DevmodeFuzz fuzz(20261214);
    for (int i = 0; i < 400; ++i) {
        std::vector<BYTE> src = fuzz.Devmode();
        const std::vector<BYTE> srcBefore = src;
        const DEVMODEW* in = reinterpret_cast<const DEVMODEW*>(src.data());

        // Merge into settings: the result is always valid settings.
        UIDEVMODE dst = DefaultDevmode();
        Devmode_Merge(&dst, in);
        UIPRIVDEVMODE check = dst.dmPrivate;
        Devmode_ValidatePrivate(&check);
        ASSERT_EQ(std::memcmp(&check, &dst.dmPrivate, sizeof check), 0) << i;
        ASSERT_EQ(dst.dmPublic.dmSize, 220) << i;
        ASSERT_EQ(dst.dmPublic.dmDriverExtra, 4860) << i;

        // Conversion into a caller's buffer of any size and shape.
        std::vector<BYTE> out = fuzz.Chance(2) ? fuzz.Devmode() : std::vector<BYTE>(fuzz.Rand<size_t>(1, 6000));
        LONG count = static_cast<LONG>(out.size());
        DEVMODEW* o = reinterpret_cast<DEVMODEW*>(out.data());
        DWORD mode = fuzz.Pick<DWORD>({CDM_CONVERT, CDM_CONVERT, CDM_CONVERT351});
        if (DrvConvertDevMode(nullptr, const_cast<DEVMODEW*>(in), o, &count, mode)) {
            ASSERT_LE(size_t(count), out.size()) << i;
            ASSERT_EQ(size_t(o->dmSize) + o->dmDriverExtra, size_t(count)) << i;
        }

        DEVQUERYPRINT_INFO info{sizeof info, 1, nullptr, const_cast<DEVMODEW*>(in), nullptr, 0, 0};
        DevQueryPrintEx(&info);
        ASSERT_EQ(src, srcBefore) << i;  // inputs are never written
    }
}

TEST_F(DevmodeFuzzTest, TruncatedOwnDevmodes) {
    const UIDEVMODE whole = DefaultDevmode(u"Fuzz");
    for (size_t cut = kDevmodeMinSize; cut <= sizeof whole; cut += 37) {
        // The header still claims a whole UIDEVMODE, the buffer is cut.
        std::vector<BYTE> out(cut);
        std::memcpy(out.data(), &whole, cut);
        LONG count = static_cast<LONG>(cut);
        const bool ok = DrvConvertDevMode(nullptr, const_cast<DEVMODEW*>(&whole.dmPublic),
                                          reinterpret_cast<DEVMODEW*>(out.data()), &count, CDM_CONVERT);
        EXPECT_EQ(ok, cut == sizeof whole) << cut;

        // A source cut short with a header that says so: public fields only.
        std::vector<BYTE> src(cut);
        std::memcpy(src.data(), &whole, cut);
        DEVMODEW* s = reinterpret_cast<DEVMODEW*>(src.data());
        if (cut < 220) continue;
        s->dmDriverExtra = static_cast<WORD>(cut - 220);
        UIDEVMODE dst = DefaultDevmode();
        dst.dmPrivate.MultipleUp = 16;
        EXPECT_TRUE(Devmode_Merge(&dst, s));
        EXPECT_EQ(dst.dmPrivate.MultipleUp, cut == sizeof whole ? 1 : 16) << cut;
    }
}

}  // namespace
