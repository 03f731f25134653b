#include "Install/common/BuildVariant.h"

const BuildVariant kBuild64 = {u"x64", u"/x64", u"Windows x64", u"Qelpix64.dll", false};
const BuildVariant kBuild32 = {u"x32", u"/x32", u"Windows NT x86", u"Qelpix32.dll", true};

namespace {
const BuildVariant* g_current = &kBuild64;
}

const BuildVariant& CurrentBuild() { return *g_current; }
void SetBuildVariant(const BuildVariant& v) { g_current = &v; }

std::u16string ReplaceSystemBit(std::u16string_view text) {
    static constexpr std::u16string_view kToken = u"%Systembit%";
    std::u16string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t hit = text.find(kToken, pos);
        if (hit == std::u16string_view::npos) break;
        out.append(text.substr(pos, hit - pos));
        out.append(CurrentBuild().systemBit);
        pos = hit + kToken.size();
    }
    out.append(text.substr(pos));
    return out;
}
