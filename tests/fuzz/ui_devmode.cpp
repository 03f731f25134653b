// The UI plug-in's DEVMODE intake: an application's DEVMODE through the
// merge into the settings, the conversions into a caller's buffer and the
// spooler's job check.
//
// Input: one byte choosing the conversion and its output buffer, two bytes of
// output size, then the DEVMODE.  The DEVMODE buffer holds exactly what its
// header claims (at least the header itself), as a caller's buffer does; the
// sanitizers report any access outside it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "support/fuzz_machine.h"
#include "ui/ui/devmode.h"

using qmfuzz::Check;

namespace {

// The defaults, made once: making them looks up texts in the language library.
const UIDEVMODE& Defaults()
{
    static const UIDEVMODE* dm = [] {
        auto* d = new UIDEVMODE;
        std::memset(d, 0xCD, sizeof *d);
        Devmode_SetPublicDefaults(&d->dmPublic, qmfuzz::kQueue);
        Devmode_SetPrivateDefaults(&d->dmPrivate);
        return d;
    }();
    return *dm;
}

// A heap block of exactly the DEVMODE's claimed size, filled from bytes.
std::unique_ptr<BYTE[]> DevmodeBuffer(const uint8_t* data, size_t size, size_t* length)
{
    DEVMODEW head{};
    std::memcpy(&head, data, std::min(size, sizeof head));
    *length = std::max<size_t>(kDevmodeMinSize, size_t(head.dmSize) + head.dmDriverExtra);
    std::unique_ptr<BYTE[]> buf(new BYTE[*length]());
    std::memcpy(buf.get(), data, std::min(size, *length));
    return buf;
}

std::vector<uint8_t> Seed(uint8_t how, uint16_t outSize, const void* dm, size_t length)
{
    std::vector<uint8_t> b{how, static_cast<uint8_t>(outSize), static_cast<uint8_t>(outSize >> 8)};
    const uint8_t* p = static_cast<const uint8_t*>(dm);
    b.insert(b.end(), p, p + length);
    return b;
}

// The plug-in's own settings in their whole, public-only and older shapes.
void Seeds(const qmfuzz::SeedSink& write)
{
    const UIDEVMODE whole = Defaults();
    write("own-into-own", Seed(4, 0, &whole, sizeof whole));
    write("own-into-public", Seed(0, 220, &whole, sizeof whole));
    write("own-into-351", Seed(3, 304, &whole, sizeof whole));
    write("own-into-claimed", Seed(8, (112 << 6) | 192, &whole, sizeof whole));
    DEVMODEW pub = whole.dmPublic;
    pub.dmDriverExtra = 0;
    write("public-only", Seed(4, 0, &pub, sizeof pub));
    UIDEVMODE older = whole;
    older.dmPublic.dmSize = 192;
    older.dmPublic.dmSpecVersion = 0x320;
    older.dmPublic.dmDriverExtra = 112;
    write("older-shape", Seed(4, 0, &older, 192 + 112));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    qmfuzz::Input in(data, size);
    const uint8_t how = in.Byte();
    const uint16_t outSize = in.Word();
    size_t length = 0;
    std::unique_ptr<BYTE[]> src = DevmodeBuffer(in.Rest(), in.Left(), &length);
    const std::vector<BYTE> before(src.get(), src.get() + length);
    DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(src.get());

    // Merge into settings: the result is always whole, valid settings.
    std::unique_ptr<UIDEVMODE> dst(new UIDEVMODE(Defaults()));
    Devmode_Merge(dst.get(), dm);
    UIPRIVDEVMODE again = dst->dmPrivate;
    Devmode_ValidatePrivate(&again);
    Check(std::memcmp(&again, &dst->dmPrivate, sizeof again) == 0, "merged settings are not valid");
    Check(dst->dmPublic.dmSize == kUiPublicSize && dst->dmPublic.dmDriverExtra == kUiPrivateSize,
          "merged settings lost their shape");

    // Conversion into a caller's buffer: this plug-in's own shape, an older
    // shape, or a header claiming some size, in a buffer of the given size.
    const DWORD mode = (how & 3) == 3 ? CDM_CONVERT351 : CDM_CONVERT;
    const size_t capacity = (how & 4) ? sizeof(UIDEVMODE) : std::max<size_t>(1, outSize % 6000);
    std::unique_ptr<BYTE[]> out(new BYTE[capacity]);
    const UIDEVMODE shape = Defaults();
    std::memcpy(out.get(), &shape, std::min(capacity, sizeof shape));
    if (capacity >= kDevmodeMinSize && (how & 8)) {
        DEVMODEW* o = reinterpret_cast<DEVMODEW*>(out.get());
        o->dmSize = static_cast<WORD>(outSize & 0x3FF);
        o->dmDriverExtra = static_cast<WORD>(outSize >> 6);
    }
    LONG count = static_cast<LONG>(capacity);
    if (DrvConvertDevMode(nullptr, dm, reinterpret_cast<DEVMODEW*>(out.get()), &count, mode)) {
        const DEVMODEW* o = reinterpret_cast<const DEVMODEW*>(out.get());
        Check(size_t(count) <= capacity, "conversion reports more than the buffer");
        Check(size_t(o->dmSize) + o->dmDriverExtra == size_t(count), "conversion's header does not match its size");
    }

    // The spooler's check before the job prints.
    WCHAR error[64];
    DEVQUERYPRINT_INFO info{sizeof info, 1, nullptr, dm, error, 64, 0};
    DevQueryPrintEx(&info);

    // The private part on its own, when the DEVMODE holds one.
    if (length >= sizeof(UIDEVMODE)) {
        std::unique_ptr<UIPRIVDEVMODE> priv(new UIPRIVDEVMODE);
        std::memcpy(priv.get(), src.get() + offsetof(UIDEVMODE, dmPrivate), sizeof *priv);
        Devmode_ValidatePrivate(priv.get());
        UIPRIVDEVMODE twice = *priv;
        Devmode_ValidatePrivate(&twice);
        Check(std::memcmp(&twice, priv.get(), sizeof twice) == 0, "validation is not stable");
    }

    Check(std::memcmp(before.data(), src.get(), length) == 0, "an input DEVMODE was written");
    return 0;
}
