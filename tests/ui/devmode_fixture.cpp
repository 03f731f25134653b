/*
 * Builds default contexts and UIDEVMODEs for the tests, and swaps the two global seam pointers for
 * lookups that answer from the maps of the active SeamProviders. A SeamProviders saves the
 * previous pointers and active instance when constructed and restores them when destroyed, so
 * instances must end in reverse order of creation. PluginTest loads the built UI DLL from the
 * installed driver folder for each test and frees it afterwards.
 */
#include "devmode_fixture.h"

#include <algorithm>
#include <cstring>

// pPublic and pPrivate point into the context's own devmode, so they stay valid as long as the
// unique_ptr lives. A copy of the context would still point at this one.
std::unique_ptr<SheetContext> MakeDefaultContext() {
    auto ctx = std::make_unique<SheetContext>();
    ctx->pPublic = &ctx->devmode.dmPublic;
    ctx->pPrivate = &ctx->devmode.dmPrivate;
    Devmode_BuildFeatureTable(ctx.get());
    Devmode_SetPublicDefaults(ctx->pPublic, u"Vorna QM-L740P Series PCL6");
    Devmode_SetPrivateDefaults(ctx->pPrivate);
    return ctx;
}

UIDEVMODE DefaultDevmode(const char16_t* name) {
    UIDEVMODE dm;
    // Bytes the default setters leave alone stay 0xCD rather than whatever was on the stack, so
    // memcmp comparisons of whole devmodes give the same result on every run.
    std::memset(&dm, 0xCD, sizeof dm);
    Devmode_SetPublicDefaults(&dm.dmPublic, name);
    Devmode_SetPrivateDefaults(&dm.dmPrivate);
    return dm;
}

namespace {
// The test lookups dereference this without a check, so they are installed only inside a
// SeamProviders constructor, which sets it first.
SeamProviders* g_active = nullptr;

// Copies at most cap - 1 characters and always terminates. A 10-character text with cap 4 writes
// three characters and buf[3] = 0, then returns 3. An unknown id returns 0 and leaves buf
// untouched.
int TestLoadString(TextLibrary library, UINT id, WCHAR* buf, int cap) {
    auto& texts = library == TextLibrary::Chosen ? g_active->chosenTexts : g_active->globalTexts;
    auto it = texts.find(id);
    if (it == texts.end()) return 0;
    int n = std::min<int>(static_cast<int>(it->second.size()), cap - 1);
    std::memcpy(buf, it->second.data(), n * sizeof(WCHAR));
    buf[n] = 0;
    return n;
}

// Returns 1 after copying the stored entry, or 0 with out untouched when no entry is stored under
// code.
int TestFindCustomPaper(LONG code, CustomPaperEntry* out) {
    auto it = g_active->customPapers.find(code);
    if (it == g_active->customPapers.end()) return 0;
    *out = it->second;
    return 1;
}
}  // namespace

// The previous pointers and active instance are taken in the initialiser list, before anything is
// replaced, so the destructor can put them back.
SeamProviders::SeamProviders()
    : savedLoadString_(g_pfnLoadStringById), savedFindPaper_(g_pfnCustomPaperFindById), savedActive_(g_active) {
    g_active = this;
    g_pfnLoadStringById = TestLoadString;
    g_pfnCustomPaperFindById = TestFindCustomPaper;
}

SeamProviders::~SeamProviders() {
    g_pfnLoadStringById = savedLoadString_;
    g_pfnCustomPaperFindById = savedFindPaper_;
    g_active = savedActive_;
}

// The driver is installed before loading, because the DLL is loaded from the driver folder. The
// ASSERT stops the test when loading fails and reports the last error.
void PluginTest::SetUp() {
    MachineTest::SetUp();
    InstallDriver();
    std::u16string path = winsim::KnownFolder_DriverDir() + u"\\QM-L740ui.dll";
    module_ = LoadLibraryW(path.c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
}

// FreeLibrary runs only when the load succeeded; the base teardown runs either way.
void PluginTest::TearDown() {
    if (module_) FreeLibrary(module_);
    MachineTest::TearDown();
}
