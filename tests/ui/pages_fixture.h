// The printing preferences opened through the stand-in's property-sheet host
// on an installed queue, driven as a person drives them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/uidriver.h"
#include "support/machine_fixture.h"
#include "ui/ui/lang.h"
#include "ui/ui/pages.h"
#include "ui/ui/sheet.h"
#include "ui/ui/stores.h"

// The UI plug-in loaded from the queue's driver folder, as the spooler loads
// it, and the queue opened (with the access access_ asks for).
class PluginPagesTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        InstallDriver();
        Lang_RightToLeft = Lang_DecimalComma = false;
        plugin_ = LoadLibraryW((winsim::KnownFolder_DriverDir() + u"\\QM-L740ui.dll").c_str());
        ASSERT_NE(plugin_, nullptr);
        g_hModule = plugin_;
        std::u16string q = kQueue;
        PRINTER_DEFAULTSW defaults{nullptr, nullptr, access_};
        ASSERT_TRUE(OpenPrinterW(q.data(), &printer_, access_ ? &defaults : nullptr));
    }
    // Windows, message boxes, the language library and the plug-in go.
    void TearDown() override {
        winsim::Ui_Reset();
        winsim::MessageBox_Clear();
        winsim::MessageBox_Script({});
        if (g_hLangLib) FreeLibrary(g_hLangLib);
        g_hLangLib = nullptr;
        if (g_bActCtxCreated) ReleaseActCtx(g_hActCtx);
        g_hActCtx = nullptr;
        g_bActCtxCreated = false;
        if (printer_) ClosePrinter(printer_);
        printer_ = nullptr;
        g_hModule = nullptr;
        if (plugin_) FreeLibrary(plugin_);
        plugin_ = nullptr;
        Lang_DecimalComma = false;
        MachineTest::TearDown();
    }

    DWORD access_ = 0;  // 0: as an application opens it
    HMODULE plugin_ = nullptr;
    HANDLE printer_ = nullptr;
    std::u16string name_ = kQueue;
};

class PagesTest : public PluginPagesTest {
protected:
    void SetUp() override {
        PluginPagesTest::SetUp();
        LastPaperCode = DMPAPER_A4;
    }

    // Opens the printing preferences on the first page; out receives the
    // settings on OK or Apply.
    HWND Open(DEVMODEW* in = nullptr, DWORD extraMode = 0) {
        header_ = DOCUMENTPROPERTYHEADER{};
        header_.cbSize = sizeof header_;
        header_.hPrinter = printer_;
        header_.pszPrinterName = name_.data();
        header_.pdmIn = in;
        header_.pdmOut = &out_.dmPublic;
        header_.fMode = DM_IN_PROMPT | DM_OUT_BUFFER | extraMode;
        sheet_ = winsim::SheetHost_Open(DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&header_));
        EXPECT_NE(sheet_, nullptr);
        return sheet_;
    }
    // The queue's settings as an application gets them.
    void DefaultSettings(UIDEVMODE* in) {
        DOCUMENTPROPERTYHEADER h{};
        h.cbSize = sizeof h;
        h.hPrinter = printer_;
        h.pszPrinterName = name_.data();
        h.pdmOut = &in->dmPublic;
        h.fMode = DM_OUT_BUFFER;
        ASSERT_GT(DrvDocumentPropertySheets(nullptr, reinterpret_cast<LPARAM>(&h)), 0);
    }
    HWND Page(int index) {
        if (winsim::SheetHost_Current(sheet_) != index) {
            EXPECT_TRUE(winsim::SheetHost_SelectPage(sheet_, index));
        }
        return winsim::SheetHost_Page(sheet_, index);
    }
    SheetContext* Ctx() {
        return reinterpret_cast<SheetContext*>(GetWindowLongPtrW(winsim::SheetHost_Page(sheet_, 0), DWLP_USER));
    }
    static HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
    static winsim::ControlState State(HWND page, int id) { return winsim::Ui_State(GetDlgItem(page, id)); }
    static std::u16string Text(HWND page, int id) { return winsim::Ui_Text(GetDlgItem(page, id)); }
    // The texts of the message boxes shown since the last call.
    static std::vector<std::u16string> Boxes() {
        std::vector<std::u16string> texts;
        for (const auto& r : winsim::MessageBox_Records()) texts.push_back(r.text);
        winsim::MessageBox_Clear();
        return texts;
    }
    // A text of the English language library.
    static std::u16string S(UINT id) {
        WCHAR text[1024] = {};
        LoadStringW(g_hLangLib, id, text, 1024);
        return text;
    }
    void SetTrays(DWORD first, DWORD second) {
        HANDLE admin = nullptr;
        PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
        std::u16string q = kQueue;
        ASSERT_TRUE(OpenPrinterW(q.data(), &admin, &all));
        BYTE record[20] = {};
        std::memcpy(record, &first, 4);
        std::memcpy(record + 4, &second, 4);
        DWORD size = sizeof record;
        SetPrinterDataW(admin, const_cast<LPWSTR>(u"TrayInstallSize"), REG_DWORD, reinterpret_cast<LPBYTE>(&size), 4);
        SetPrinterDataW(admin, const_cast<LPWSTR>(u"TrayInstall"), REG_BINARY, record, size);
        ClosePrinter(admin);
    }

    DOCUMENTPROPERTYHEADER header_{};
    UIDEVMODE out_{};
    HWND sheet_ = nullptr;
};
