// Modules, text and kernel services of the stand-in.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/kernel/pause_point.h"
#include "support/machine_fixture.h"

namespace {

class KernelTest : public MachineTest {};

TEST_F(KernelTest, LoadsAPluginByItsWindowsNameAndResolvesExports) {
    InstallDriver();
    size_t before = winsim::Module_LoadedCount();
    HMODULE h = LoadLibraryW(u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\qm-l740ui.DLL");
    ASSERT_NE(h, nullptr) << GetLastError();
    EXPECT_NE(GetProcAddress(h, "DllMain"), nullptr);
    EXPECT_EQ(GetProcAddress(h, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    // Internal functions stay hidden.
    EXPECT_EQ(GetProcAddress(h, "g_hModule"), nullptr);
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(h, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path, n), u"C:\\WINDOWS\\system32\\spool\\DRIVERS\\x64\\3\\qm-l740ui.DLL");
    WCHAR small[10];
    EXPECT_EQ(GetModuleFileNameW(h, small, 10), 10u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(std::u16string(small), u"C:\\WINDOW");
    // A second load shares the module.
    HMODULE again = LoadLibraryW(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QM-L740ui.dll");
    EXPECT_EQ(again, h);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_TRUE(FreeLibrary(h));
    EXPECT_EQ(winsim::Module_LoadedCount(), before);
    EXPECT_FALSE(FreeLibrary(h));

    EXPECT_EQ(LoadLibraryW(u"nosuch.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// A module asked for by a path is the one loaded from that file, never a
// module of the same name in another folder; a bare name finds it by name.
TEST_F(KernelTest, ModuleHandleByPathIsThatFilesModule) {
    InstallDriver();
    const std::u16string driver = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\QM-L740enus.dll";
    const std::u16string other = u"C:\\Other\\QM-L740enus.dll";
    std::filesystem::create_directories(Host(u"C:\\Other"));
    std::filesystem::copy_file(Host(driver), Host(other));
    HMODULE first = LoadLibraryW(driver.c_str());
    HMODULE second = LoadLibraryW(other.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    EXPECT_EQ(GetModuleHandleW(u"c:\\windows\\system32\\SPOOL\\drivers\\x64\\3\\qm-l740enus.dll"), first);
    EXPECT_EQ(GetModuleHandleW(other.c_str()), second);
    EXPECT_EQ(GetModuleHandleW(u"QM-L740enus.dll"), first);
    EXPECT_EQ(GetModuleHandleW(u"C:\\Nowhere\\QM-L740enus.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_TRUE(FreeLibrary(first));
    EXPECT_EQ(GetModuleHandleW(driver.c_str()), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"QM-L740enus"), second);
    EXPECT_TRUE(FreeLibrary(second));
}

int Answer42() { return 42; }

TEST_F(KernelTest, StandInModulesAndMissingModules) {
    winsim::Module_RegisterBuiltin(u"helper.dll", {{"Answer", reinterpret_cast<FARPROC>(&Answer42)}});
    HMODULE h = LoadLibraryW(u"HELPER");
    ASSERT_NE(h, nullptr);
    auto fn = reinterpret_cast<int (*)()>(GetProcAddress(h, "Answer"));
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn(), 42);
    FreeLibrary(h);
    winsim::Module_SetMissing(u"helper.dll", true);
    EXPECT_EQ(LoadLibraryW(u"helper.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    winsim::Module_SetMissing(u"helper.dll", false);
    winsim::Module_UnregisterBuiltin(u"helper.dll");
}

TEST(TextTest, FormattingTable) {
    struct Case {
        const char16_t* fmt;
        std::u16string expected;
    };
    WCHAR out[1024];
    wsprintfW(out, u"File:%hs Line:%d", "spool", 42);
    EXPECT_EQ(std::u16string(out), u"File:spool Line:42");
    wsprintfW(out, u"%s|%5d|%-5d|%05d|%X|%02X|%08lx|%c", u"w", 42, 42, -42, 0xBEEFu, 0xAu, 0x1234u, u'Z');
    EXPECT_EQ(std::u16string(out), u"w|   42|42   |-0042|BEEF|0A|00001234|Z");
    wsprintfW(out, u"id:%d missing!", 146);
    EXPECT_EQ(std::u16string(out), u"id:146 missing!");
    char a[64];
    wsprintfA(a, "%s=%ls %S", "n", u"wide", u"other");
    EXPECT_STREQ(a, "n=wide other");
    // Bounded: cut and terminated.
    WCHAR small[6];
    EXPECT_EQ(swprintf16(small, 6, u"%s", u"123456789"), -1);
    EXPECT_EQ(std::u16string(small), u"12345");
    std::u16string big(2000, u'x');
    EXPECT_EQ(wsprintfW(out, u"%s", big.c_str()), 1023);
    EXPECT_EQ(wcslen16(out), 1023u);
}

TEST(TextTest, CodePageConversions) {
    WCHAR w[16];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA9\xE2\x82\xAC", -1, w, 16), 3);
    EXPECT_EQ(std::u16string(w), u"\u00E9\u20AC");
    char a[16];
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u00E9\u20AC\u4E2D", -1, a, 16, nullptr, &usedDefault), 4);
    EXPECT_STREQ(a, "\xE9\x80?");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u4E2D", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u4E2D", -1, a, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(winsim::Narrow(winsim::Widen("Gr\xC3\xBC\xC3\x9F")), "Gr\xC3\xBC\xC3\x9F");
}

TEST_F(KernelTest, MachineSettingsDriveNamesVersionAndLocale) {
    winsim::Machine_Settings().countryCode = 49;
    WCHAR buf[16];
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 16), 3);
    EXPECT_EQ(std::u16string(buf), u"49");
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    winsim::Machine_Settings().countryCode = -1;
    EXPECT_EQ(GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_ICOUNTRY, buf, 16), 0);

    OSVERSIONINFOW vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    winsim::Machine_Settings().osMajor = 6;
    winsim::Machine_Settings().osMinor = 1;
    ASSERT_TRUE(GetVersionExW(&vi));
    EXPECT_EQ(vi.dwMajorVersion, 6u);
    EXPECT_EQ(vi.dwMinorVersion, 1u);

    DWORD n = 3;
    EXPECT_FALSE(GetUserNameW(buf, &n));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(n, 5u);
    ASSERT_TRUE(GetUserNameW(buf, &n));
    EXPECT_EQ(std::u16string(buf), u"User");

    WCHAR env[MAX_PATH];
    DWORD len = GetEnvironmentVariableW(u"appdata", env, MAX_PATH);
    EXPECT_EQ(std::u16string(env, len), u"C:\\Users\\User\\AppData\\Roaming");
    EXPECT_EQ(GetEnvironmentVariableW(u"NOPE", env, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

    winsim::Clock_SetVirtual(true, 5000);
    Sleep(250);
    EXPECT_EQ(GetTickCount(), 5250u);
    winsim::Clock_SetVirtual(false);

    OutputDebugStringW(u"hello trace");
    ASSERT_FALSE(winsim::Trace_Lines().empty());
    EXPECT_EQ(winsim::Trace_Lines().back(), "hello trace");

    winsim::MessageBox_Script({IDNO});
    EXPECT_EQ(MessageBoxW(nullptr, u"Delete?", u"Caption", MB_YESNO | MB_RTLREADING), IDNO);
    EXPECT_EQ(MessageBoxW(nullptr, u"Saved", u"Caption", MB_OK), IDOK);
    auto boxes = winsim::MessageBox_Records();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Delete?");
    EXPECT_EQ(boxes[0].style & MB_RTLREADING, static_cast<UINT>(MB_RTLREADING));
}

// A machine whose folder has gone (a test's, removed at its end) is not made
// again behind the program's back by a later look for a window.
TEST_F(KernelTest, AMachineWhoseFolderIsGoneIsNotMadeAgain) {
    std::filesystem::remove_all(root_);
    EXPECT_EQ(FindWindowW(u"QM Any Window", nullptr), nullptr);
    EXPECT_FALSE(std::filesystem::exists(root_));
}

// The seams' places: "TEXT" is its first time, "TEXT#N" its N-th; an N
// that is no positive count makes a seam that never acts (and says so),
// never one that acts at a place the test did not ask for.
TEST(SeamPlace, TextAndCount) {
    struct Case {
        const char* given;
        const char* text;
        int count;
    } cases[] = {
        {"Uninst.exe", "Uninst.exe", 1},     {"Uninst.exe#3", "Uninst.exe", 3}, {"#12", "", 12},
        {"a#b#2", "a#b", 2},                 {"Uninst.exe#0", "Uninst.exe", 0}, {"Uninst.exe#-1", "Uninst.exe", 0},
        {"Uninst.exe#2x", "Uninst.exe", 0},  {"Uninst.exe#", "Uninst.exe", 0},
    };
    for (const Case& c : cases) {
        const winsim::SeamPlace place = winsim::Seam_Place("QM_TEST_SEAM", c.given);
        EXPECT_EQ(place.text, c.text) << c.given;
        EXPECT_EQ(place.count, c.count) << c.given;
    }
}

}  // namespace

// The system's text of an error in the language asked: English for every
// code the stand-in reports, French, Arabic and Simplified Chinese for the
// common ones, 0 (the user's display language) as English on a machine
// that displays English; a code or language without a text fails with
// ERROR_RESOURCE_LANG_NOT_FOUND.
TEST_F(KernelTest, SystemMessagesComeInTheLanguageAsked) {
    struct Case {
        DWORD error, language;
        const char16_t* text;  // nullptr: no text in that language
    } cases[] = {
        {ERROR_DISK_FULL, 0, u"There is not enough space on the disk."},
        {ERROR_DISK_FULL, 0x0409, u"There is not enough space on the disk."},
        {ERROR_DISK_FULL, 0x0809, u"There is not enough space on the disk."},
        {ERROR_DISK_FULL, 0x040C, u"Espace insuffisant sur le disque."},
        {ERROR_ACCESS_DENIED, 0x040C, u"Accès refusé."},
        {ERROR_ACCESS_DENIED, 0x0401, u"تم رفض الوصول."},
        {ERROR_ACCESS_DENIED, 0x0804, u"拒绝访问。"},
        {ERROR_NO_SYSTEM_RESOURCES, 0x0409, u"Insufficient system resources exist to complete the requested service."},
        {ERROR_NO_SYSTEM_RESOURCES, 0x040C, u"Les ressources système sont insuffisantes pour terminer le service demandé."},
        {ERROR_SERVICE_DISABLED, 0x0401,
         u"لا يمكن بدء الخدمة، إما لأنها معطلة أو لأنه لا توجد أجهزة ممكّنة مقترنة بها."},
        {ERROR_BADKEY, 0x040C, nullptr},         // English only
        {ERROR_DISK_FULL, 0x0407, nullptr},      // German: no such language
        {ERROR_DISK_FULL, 0x0404, nullptr},      // Traditional Chinese
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.error) + " in " + std::to_string(c.language));
        WCHAR text[512] = {};
        SetLastError(0);
        const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, c.error,
                                       c.language, text, 512, nullptr);
        if (!c.text) {
            EXPECT_EQ(n, 0u);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
            continue;
        }
        EXPECT_EQ(std::u16string(text, n), std::u16string(c.text) + u"\r\n");
    }
    // 0 follows the user's display language.
    winsim::Machine_Settings().userUiLangId = 0x040C;
    WCHAR text[512] = {};
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_DISK_FULL, 0, text, 512, nullptr);
    EXPECT_EQ(std::u16string(text, n), u"Espace insuffisant sur le disque.\r\n");
}

// GlobalReAlloc hands back a moveable block's handle (GlobalLock turns it
// into the bytes) and a fixed block's first byte; the bytes kept move with
// the block, and growth asked with GMEM_ZEROINIT reads as zeros (the block
// first shrunk, so that the bytes it once held lie where it grows again).
TEST_F(KernelTest, GlobalReAllocHandsBackTheBlockAndZeroFillsItsGrowth) {
    constexpr SIZE_T kBig = 4096, kSmall = 16;
    for (const UINT kind : {static_cast<UINT>(GMEM_MOVEABLE), static_cast<UINT>(GMEM_FIXED)}) {
        SCOPED_TRACE(kind == GMEM_MOVEABLE ? "moveable" : "fixed");
        HGLOBAL block = GlobalAlloc(kind, kBig);
        ASSERT_NE(block, nullptr);
        char* bytes = static_cast<char*>(GlobalLock(block));
        ASSERT_NE(bytes, nullptr);
        std::memset(bytes, 0xAA, kBig);
        GlobalUnlock(block);
        HGLOBAL shrunk = GlobalReAlloc(block, kSmall, GMEM_MOVEABLE);
        ASSERT_NE(shrunk, nullptr);
        HGLOBAL grown = GlobalReAlloc(shrunk, kBig, GMEM_MOVEABLE | GMEM_ZEROINIT);
        ASSERT_NE(grown, nullptr);
        if (kind == GMEM_MOVEABLE) {
            EXPECT_EQ(shrunk, block);
            EXPECT_EQ(grown, block);
        }
        EXPECT_GE(GlobalSize(grown), kBig);
        bytes = static_cast<char*>(GlobalLock(grown));
        ASSERT_NE(bytes, nullptr);
        if (kind == GMEM_FIXED) {
            EXPECT_EQ(static_cast<void*>(bytes), static_cast<void*>(grown));
        }
        EXPECT_EQ(std::string(bytes, kSmall), std::string(kSmall, '\xAA'));
        EXPECT_EQ(std::count(bytes + kSmall, bytes + kBig, '\0'), static_cast<std::ptrdiff_t>(kBig - kSmall))
            << "bytes of the growth that are not zero";
        GlobalUnlock(grown);
        EXPECT_EQ(GlobalFree(grown), nullptr);
    }
}

// A named mutex the machine cannot keep (its mutexes folder replaced by a
// file) fails with the system's reason, not as another user's mutex.
TEST_F(KernelTest, AMutexTheMachineCannotKeepFailsWithItsTrueReason) {
    std::error_code ec;
    std::filesystem::remove_all(root_ + "/mutexes", ec);
    std::ofstream(root_ + "/mutexes") << "a file";
    SetLastError(0);
    EXPECT_EQ(CreateMutexW(nullptr, TRUE, u"QmTestMutex"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SYSTEM_RESOURCES));
}
