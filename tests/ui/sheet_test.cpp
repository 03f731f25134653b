// Printing preferences and printer properties through the stand-in's
// property-sheet host: pages added and refused, apply with its result,
// destroy freeing everything, DocumentProperties without a sheet, the read-only
// and filter-pipeline cases, and the per-thread page objects.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/windows/uidriver.h"
#include "pages_fixture.h"
#include "support/dialog_template.h"
#include "support/reslib_builder.h"
#include "ui/ui/controls.h"
#include "ui/ui/lang.h"
#include "ui/ui/pageframe.h"
#include "ui/ui/pages.h"
#include "ui/ui/sheet.h"
#include "ui/ui/stores.h"

using namespace winsim;

namespace {

// Records how many modules are loaded at setup so tests can check that a sheet's open and close
// leave only the language library loaded beyond that; teardown lifts any page refusal a test has
// set.
class SheetTest : public PluginPagesTest {
protected:
    void SetUp() override {
        PluginPagesTest::SetUp();
        modules_ = Module_LoadedCount();
    }
    void TearDown() override {
        SheetHost_RefusePagesFrom(-1);
        PluginPagesTest::TearDown();
    }
    // Builds a document-property header for the fixture's printer; fMode chooses prompting, buffer
    // use and permission, and in or out stay null when the mode does not use them.
    DOCUMENTPROPERTYHEADER Header(DWORD mode, DEVMODEW* in = nullptr, DEVMODEW* out = nullptr) {
        DOCUMENTPROPERTYHEADER h{};
        h.cbSize = sizeof h;
        h.hPrinter = printer_;
        h.pszPrinterName = name_.data();
        h.pdmIn = in;
        h.pdmOut = out;
        h.fMode = mode;
        return h;
    }
    // Each page keeps its sheet's context in DWLP_USER, so a page handle leads to the shared
    // context.
    static SheetContext* ContextOf(HWND page) {
        return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(page, DWLP_USER));
    }
    // First event with this name at or after from, or -1; comparing two indexes checks the order
    // of host callbacks.
    static int IndexOf(const std::vector<SheetHostEvent>& ev, const std::string& what, int from = 0) {
        for (size_t i = static_cast<size_t>(from); i < ev.size(); ++i)
            if (ev[i].what == what) return static_cast<int>(i);
        return -1;
    }
    // Replaces the English language library with one holding only these
    // templates (and the page titles).
    void UseLibraryWith(std::initializer_list<WORD> templates) {
        // Page titles are loaded as strings and each listed template gets one checkbox, id 1008,
        // so each listed id can yield a page while ids left out give none.
        ResLibBuilder lib;
        lib.String(106, u"Basic").String(216, u"Paper").String(274, u"Device Settings").String(202, u"Default");
        for (WORD id : templates)
            lib.Dialog(id, TemplateBuilder(WS_CHILD | WS_CAPTION, 252, 218)
                               .Control(u"Button", 1008, BS_AUTOCHECKBOX | WS_TABSTOP, 7, 7, 60, 10, u"Check")
                               .Build());
        ASSERT_TRUE(lib.Write(Host(KnownFolder_DriverDir() + u"\\QM-L740enus.dll")));
    }

    size_t modules_ = 0;
};

TEST_F(SheetTest, PrintingPreferencesOpenApplyAndCloseThroughTheHost) {
    // The watermark dialogs' controllers stay for the process: rows an earlier
    // test's dialogs left are not this sheet's.
    const size_t rowsBefore = ThreadSlots().LiveRows();
    UIDEVMODE out{};
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, &out.dmPublic);
    LONG init = 0;
    // init receives the sheet's INIT result: 1 here, -1 in the failing opens further on.
    HWND sheet = SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h), nullptr, &init);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(init, 1);
    ASSERT_EQ(SheetHost_PageCount(sheet), 4);
    EXPECT_EQ(SheetHost_PageTitle(sheet, 0), u"Basic");
    EXPECT_EQ(SheetHost_PageTitle(sheet, 3), u"Watermark");
    EXPECT_EQ(SheetHost_Title(sheet), name_ + u" Properties");
    auto ev = SheetHost_Events();
    // The ADDREF callback arrives once for the whole sheet, not once per page.
    EXPECT_EQ(std::count_if(ev.begin(), ev.end(), [](auto& e) { return e.what == "ADDREF"; }), 1);

    HWND basic = SheetHost_Page(sheet, 0);
    SheetContext* ctx = ContextOf(basic);
    ASSERT_NE(ctx, nullptr);
    // The context points at the caller's own header, so apply can write into its out buffer.
    EXPECT_EQ(ctx->pDPHdr, &h);
    EXPECT_EQ(ctx->deviceSheet, 0);
    EXPECT_EQ(ctx->readOnly, 0);
    EXPECT_EQ(ctx->activePage, kActiveBasic);
    EXPECT_EQ(ctx->pPrivate->Signature, kPrivSignature);
    EXPECT_EQ(std::u16string(ctx->pPrivate->FavoriteName), u"Default Settings");
    // Selecting page index 2 updates the shared context's active page.
    EXPECT_TRUE(SheetHost_SelectPage(sheet, 2));
    EXPECT_EQ(ctx->activePage, kActiveLayout);
    // A page object of this sheet, freed when the sheet goes.
    ASSERT_NE(BasicPage_GetController(ctx), nullptr);

    ctx->pPublic->dmCopies = 3;
    // Marks page 2 changed so the host has a page to apply; events are cleared just before apply,
    // so the result call must be the first event.
    SendMessageW(sheet, PSM_CHANGED, reinterpret_cast<WPARAM>(SheetHost_Page(sheet, 2)), 0);
    SheetHost_ClearEvents();
    ASSERT_TRUE(SheetHost_Apply(sheet));
    EXPECT_EQ(ctx->applied, 1);
    // Apply copies the edited public fields and the private part into the caller's out buffer.
    EXPECT_EQ(out.dmPublic.dmCopies, 3);
    EXPECT_EQ(out.dmPrivate.Signature, kPrivSignature);
    EXPECT_EQ(SheetHost_Result(sheet), CPSUI_OK);
    EXPECT_FALSE(SheetHost_IsChanged(sheet, 2));  // PSM_UNCHANGED from the page that applied
    EXPECT_EQ(IndexOf(SheetHost_Events(), "CPSFUNC_SET_RESULT"), 0);

    // Closing: pages released before DESTROY, and the release of the applied
    // sheet's first page applies once more.
    SheetHost_ClearEvents();
    ASSERT_TRUE(SheetHost_Ok(sheet));
    ev = SheetHost_Events();
    // Both indexes come from one event list, so release < destroy shows the pages were released
    // first; a further SET_RESULT after release is the second apply.
    int release = IndexOf(ev, "RELEASE"), destroy = IndexOf(ev, "DESTROY");
    ASSERT_GE(release, 0);
    EXPECT_LT(release, destroy);
    EXPECT_GT(IndexOf(ev, "CPSFUNC_SET_RESULT", release), release);
    // Back to the row count from before the sheet, so the sheet's page objects were freed.
    EXPECT_EQ(ThreadSlots().LiveRows(), rowsBefore);
    EXPECT_EQ(Module_LoadedCount(), modules_ + 1);  // the global language library stays
    EXPECT_EQ(Ui_LiveWindows(), 0u);
}

TEST_F(SheetTest, CancelClearsTheAppliedFlagAndSetsNoResult) {
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT);
    HWND sheet = SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h));
    ASSERT_NE(sheet, nullptr);
    SheetContext* ctx = ContextOf(SheetHost_Page(sheet, 0));
    // Set by hand to show that cancelling reports no result even after an apply.
    ctx->applied = 1;
    ASSERT_TRUE(SheetHost_Cancel(sheet));
    auto ev = SheetHost_Events();
    EXPECT_EQ(IndexOf(ev, "CPSFUNC_SET_RESULT"), -1);
    EXPECT_EQ(SheetHost_Result(sheet), CPSUI_CANCEL);
}

TEST_F(SheetTest, SetResultReasonAppliesAndReturnsTheResult) {
    UIDEVMODE out{};
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_OUT_BUFFER, nullptr, &out.dmPublic);
    HWND sheet = SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h));
    ASSERT_NE(sheet, nullptr);
    // The set-result call with CPSUI_OK applies and returns 1, filling the out buffer's private
    // part.
    EXPECT_EQ(SheetHost_SendSetResult(sheet, CPSUI_OK), 1);
    EXPECT_EQ(out.dmPrivate.Signature, kPrivSignature);
    SheetHost_Cancel(sheet);
}

TEST_F(SheetTest, LibraryTemplatesDecideThePages) {
    // With only the Basic template in the library the sheet has one page, and that page carries
    // the ADDREF callback.
    UseLibraryWith({kTemplateBasic});
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT);
    HWND sheet = SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(SheetHost_PageCount(sheet), 1);
    auto ev = SheetHost_Events();
    ASSERT_GE(IndexOf(ev, "ADDREF"), 0);
    EXPECT_EQ(ev[static_cast<size_t>(IndexOf(ev, "ADDREF"))].page, 0);  // the one page carries the callback
    SheetHost_Cancel(sheet);

    // No device templates: the printer properties can't open, and nothing is
    // left allocated.
    DEVICEPROPERTYHEADER dh{sizeof dh, 0, printer_, name_.data()};
    LONG init = 0;
    EXPECT_EQ(SheetHost_Open(DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&dh), nullptr, &init), nullptr);
    EXPECT_EQ(init, -1);
    // Only the language library stays loaded beyond the starting count, so the failed open freed
    // what it loaded.
    EXPECT_EQ(Module_LoadedCount(), modules_ + 1);

    // No library at all: INIT fails.
    Module_SetMissing(u"QM-L740enus.dll", true);
    // Freeing and clearing the cached library handle forces the next open to load it again, which
    // the missing-module setting makes fail.
    FreeLibrary(g_hLangLib);
    g_hLangLib = nullptr;
    EXPECT_EQ(SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h), nullptr, &init), nullptr);
    EXPECT_EQ(init, -1);
    // Restored here because teardown does not undo it.
    Module_SetMissing(u"QM-L740enus.dll", false);
}

TEST_F(SheetTest, RefusedPageStopsTheRest) {
    // Pages from index 2 on are refused, leaving a two-page sheet that still closes with OK.
    SheetHost_RefusePagesFrom(2);
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT);
    HWND sheet = SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(SheetHost_PageCount(sheet), 2);
    EXPECT_TRUE(SheetHost_Ok(sheet));
}

TEST_F(SheetTest, PrinterPropertiesNeverSetTheHostsResult) {
    DEVICEPROPERTYHEADER dh{sizeof dh, 0, printer_, name_.data()};
    HWND sheet = SheetHost_Open(DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&dh));
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(SheetHost_PageCount(sheet), 2);
    EXPECT_EQ(SheetHost_PageTitle(sheet, 0), u"Device Settings");
    EXPECT_EQ(SheetHost_PageTitle(sheet, 1), u"About");
    SheetContext* ctx = ContextOf(SheetHost_Page(sheet, 0));
    EXPECT_EQ(ctx->deviceSheet, 1);
    // The device sheet has no document header; OK on it leaves no SET_RESULT event and the result
    // at CANCEL.
    EXPECT_EQ(ctx->pDPHdr, nullptr);
    EXPECT_TRUE(SheetHost_Ok(sheet));
    EXPECT_EQ(IndexOf(SheetHost_Events(), "CPSFUNC_SET_RESULT"), -1);
    EXPECT_EQ(SheetHost_Result(sheet), CPSUI_CANCEL);
    // Called with no property-sheet info and lParam 0, it returns -1.
    EXPECT_EQ(DrvDevicePropertySheets(nullptr, 0), -1);
}

TEST_F(SheetTest, NoPermissionMakesTheSheetReadOnly) {
    DOCUMENTPROPERTYHEADER h = Header(DM_IN_PROMPT | DM_NOPERMISSION);
    HWND sheet = SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h));
    ASSERT_NE(sheet, nullptr);
    HWND page = SheetHost_Page(sheet, 0);
    EXPECT_EQ(ContextOf(page)->readOnly, 1);
    // Ui_Click fails on the disabled checkbox, showing the read-only flag reached the page's
    // controls.
    EXPECT_FALSE(Ui_Click(GetDlgItem(page, 1008)));  // the page's controls are disabled
    SheetHost_Cancel(sheet);
}

TEST_F(SheetTest, DocumentPropertiesWithoutASheet) {
    EXPECT_EQ(Sheet_DocumentPropertiesNoUi(nullptr), 0);
    DOCUMENTPROPERTYHEADER h = Header(0);
    // With fMode 0 the call only reports the size of the full devmode, 5080 bytes, both as its
    // return value and in cbOut.
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), 5080);
    EXPECT_EQ(h.cbOut, 5080u);
    UIDEVMODE in{}, out{};
    // A fresh context gives a valid default devmode, signature included, to use as input.
    SheetContext* ctx = Sheet_CreateContext(printer_, nullptr);
    ASSERT_NE(ctx, nullptr);
    in = ctx->devmode;
    Sheet_FreeContext(ctx);
    in.dmPublic.dmCopies = 5;
    h = Header(DM_IN_BUFFER | DM_OUT_BUFFER, &in.dmPublic, &out.dmPublic);
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), 1);
    EXPECT_EQ(out.dmPublic.dmCopies, 5);
    // dmDriverExtra in the output is the size of the private part.
    EXPECT_EQ(out.dmPublic.dmDriverExtra, sizeof(UIPRIVDEVMODE));
    // An unknown printer: no context, -1.
    h = Header(DM_OUT_BUFFER, nullptr, &out.dmPublic);
    h.hPrinter = reinterpret_cast<HANDLE>(0x4321);
    EXPECT_EQ(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), -1);
}

TEST_F(SheetTest, FilterPipelineHostIgnoresTheQueuesDefaults) {
    // The queue's stored default: 7 copies.
    SheetContext* base = Sheet_CreateContext(printer_, nullptr);
    ASSERT_NE(base, nullptr);
    UIDEVMODE queued = base->devmode;
    Sheet_FreeContext(base);
    queued.dmPublic.dmCopies = 7;
    DWORD needed = 0;
    // First call with no buffer only reports the size needed.
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed);
    ASSERT_TRUE(GetPrinterW(printer_, 2, buf.data(), needed, &needed));
    auto* pi = reinterpret_cast<PRINTER_INFO_2W*>(buf.data());
    pi->pDevMode = &queued.dmPublic;
    HANDLE admin = nullptr;
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(name_.data(), &admin, &all));
    ASSERT_TRUE(SetPrinterW(admin, 2, buf.data(), 0)) << GetLastError();
    ClosePrinter(admin);
    // The caller's: landscape.
    UIDEVMODE mine = queued;
    mine.dmPublic.dmCopies = 1;
    mine.dmPublic.dmOrientation = DMORIENT_LANDSCAPE;
    // Only orientation is flagged, so orientation must come from the caller in both cases while
    // copies differs by host.
    mine.dmPublic.dmFields = DM_ORIENTATION;
    struct Case {
        const char* exe;
        short copies;
    } cases[] = {{"C:\\Windows\\System32\\spoolsv.exe", 7}, {"C:\\Windows\\System32\\PrintFilterPipelineSvc.EXE", 1}};
    for (const Case& c : cases) {
        // The simulated process name decides the host: under the spooler the unflagged copies
        // comes from the queue's 7, under the filter pipeline the queue's default is not used and
        // copies is 1.
        Machine_Settings().exeName = c.exe;
        SheetContext* ctx = Sheet_CreateContext(printer_, &mine.dmPublic);
        ASSERT_NE(ctx, nullptr) << c.exe;
        EXPECT_EQ(ctx->pPublic->dmCopies, c.copies) << c.exe;
        EXPECT_EQ(ctx->pPublic->dmOrientation, DMORIENT_LANDSCAPE) << c.exe;
        Sheet_FreeContext(ctx);
    }
    // Host detection ignores case in the executable name and does not count the spooler.
    EXPECT_TRUE(Process_IsHost(u"PRINTFILTERPIPELINESVC.exe"));
    EXPECT_FALSE(Process_IsHost(u"spoolsv.exe"));
}

TEST_F(SheetTest, ContextHelpers) {
    SheetContext* ctx = Sheet_CreateContext(printer_, nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(std::u16string(ctx->driverName), std::u16string(kQueue));
    for (const CustomPaperEntry& e : ctx->pPrivate->CustomPaperSize) EXPECT_EQ(e.lPaperId, 0);
    const SheetContext* copy = Sheet_DefaultContext();
    ASSERT_NE(copy, nullptr);
    // The default context is a copy whose private pointer is moved into its own devmode, so it
    // refers to the copy's own data.
    EXPECT_EQ(copy->pPrivate, &copy->devmode.dmPrivate);  // re-pointed into the copy
    EXPECT_EQ(copy->pPublic->dmCopies, ctx->pPublic->dmCopies);
    Sheet_FreeContext(ctx);
    // An unknown handle yields null and a trace line giving the level and error code.
    EXPECT_EQ(Registry_GetHL(reinterpret_cast<HANDLE>(0x4321)), nullptr);
    auto lines = Trace_Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Registry_GetHL fail, level:2, error code is 6"), std::string::npos);
    WCHAR user[32];
    User_GetName(user);
    EXPECT_EQ(std::u16string(user), u"User");
    // Help: the driver directory, the help file and the context id.
    EXPECT_EQ(Page_ShowHelp(nullptr, 500), 1);
}

// ---- per-thread page objects ----

struct Counted {
    // Counts live instances so the tests see when the slot table creates and destroys its objects.
    static int live;
    Counted() { ++live; }
    ~Counted() { --live; }
};
int Counted::live = 0;

TEST(ThreadSlotTableTest, ControllersByThreadAndSheet) {
    int sheetA = 0, sheetB = 0;
    Counted* a0 = ThreadSlot_Controller<Counted>(kSlotBasicPage, &sheetA);
    // The same slot and sheet on the same thread give back the same object; another slot or sheet
    // gets a new one.
    EXPECT_EQ(ThreadSlot_Controller<Counted>(kSlotBasicPage, &sheetA), a0);
    Counted* a1 = ThreadSlot_Controller<Counted>(kSlotPaperPage, &sheetA);
    Counted* b0 = ThreadSlot_Controller<Counted>(kSlotBasicPage, &sheetB);
    EXPECT_NE(a0, a1);
    EXPECT_NE(a0, b0);
    // Another thread has its own row, and a thread's dialog slots (no sheet)
    // stay when a sheet goes.  (The dialogs' slots of this thread are left to
    // the dialogs the other tests open.)
    Counted *other = nullptr, *dlg = nullptr;
    bool dialogKept = false;
    // On a second thread the same slot and sheet get a separate object, and freeing sheet A there
    // frees that object but keeps the thread's sheetless dialog object.
    std::thread([&] {
        other = ThreadSlot_Controller<Counted>(kSlotBasicPage, &sheetA);
        dlg = ThreadSlot_Controller<Counted>(kSlotTextWatermarkDialog, nullptr);
        ThreadSlots().FreeSheet(&sheetA);
        dialogKept = ThreadSlot_Controller<Counted>(kSlotTextWatermarkDialog, nullptr) == dlg;
    }).join();
    EXPECT_NE(other, a0);
    EXPECT_TRUE(dialogKept);
    EXPECT_EQ(Counted::live, 4);  // a0, a1, b0 and the other thread's dialog
    // Destroying sheet A frees only its page objects on this thread.
    ThreadSlots().FreeSheet(&sheetA);
    // a0 and a1 go, leaving b0 and the other thread's dialog object.
    EXPECT_EQ(Counted::live, 2);
    EXPECT_EQ(ThreadSlot_Controller<Counted>(kSlotBasicPage, &sheetB), b0);
    // Asking again after the free creates a new object, as live rising to 3 shows.
    Counted* fresh = ThreadSlot_Controller<Counted>(kSlotBasicPage, &sheetA);
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(Counted::live, 3);
    EXPECT_EQ(ThreadSlots().Get(kThreadSlots, &sheetA), nullptr);
    ThreadSlots().FreeSheet(&sheetA);
    ThreadSlots().FreeSheet(&sheetB);
    EXPECT_EQ(Counted::live, 1);  // the other thread's dialog stays with the process
}

TEST(ControllerRegistryTest, SharedObjectsLiveWhileCounted) {
    SettingsStore* store = new FavoritesStore();
    SettingsStore* holder = store;
    // The holder is taken by reference: two AddRefs and one Release leave it set, and the last
    // Release sets it to null as the count reaches 0.
    ControllerRegistry_AddRef(holder);
    ControllerRegistry_AddRef(holder);
    ControllerRegistry_Release(holder);
    EXPECT_EQ(holder, store);
    EXPECT_EQ(ControllerRegistry_Count(store), 1);
    ControllerRegistry_Release(holder);
    EXPECT_EQ(holder, nullptr);
    EXPECT_EQ(ControllerRegistry_Count(store), 0);
    ControllerRegistry_Release(holder);  // a null holder is left alone

    auto* name = static_cast<WCHAR*>(std::malloc(64));
    WCHAR* nameHolder = name;
    // A malloc'd name buffer is counted the same way and its holder nulled on the last Release.
    ControllerRegistry_AddRef(nameHolder);
    ControllerRegistry_Release(nameHolder);
    EXPECT_EQ(nameHolder, nullptr);
}

}  // namespace
