// The shell's link object, COM initialisation and the item-id-list route.
#include "support/machine_fixture.h"

namespace {

class ShellLinks : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        winsim::ShellLink_ClearFailures();
        winsim::Shell_ResetFolders();
        EXPECT_EQ(winsim::ShellLink_LiveObjects(), 0u);
        MachineTest::TearDown();
    }
    // Makes, fills and saves a link; the HRESULT of the first failing step.
    HRESULT MakeLink(const std::u16string& path) {
        IShellLinkW* link = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&link));
        if (FAILED(hr)) return hr;
        link->SetPath(u"C:\\Program Files\\Vendor\\tool.exe");
        link->SetArguments(u" \"100%\" \"English\"");
        link->SetDescription(u"帮助文件");
        link->SetShowCmd(SW_SHOW);
        link->SetWorkingDirectory(u"C:\\Program Files\\Vendor\\");
        IPersistFile* file = nullptr;
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(hr)) {
            hr = file->Save(path.c_str(), TRUE);
            file->Release();
        }
        link->Release();
        return hr;
    }
};

TEST_F(ShellLinks, SavedLinkReadsBackThroughFileAndLoad) {
    ASSERT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\Tool.lnk"), S_OK);
    winsim::ShellLinkData d;
    ASSERT_TRUE(winsim::ShellLink_Read(u"C:\\Users\\Public\\Desktop\\tool.LNK", d));
    EXPECT_EQ(d.target, u"C:\\Program Files\\Vendor\\tool.exe");
    EXPECT_EQ(d.arguments, u" \"100%\" \"English\"");
    EXPECT_EQ(d.description, u"帮助文件");
    EXPECT_EQ(d.workingDirectory, u"C:\\Program Files\\Vendor\\");
    EXPECT_EQ(d.showCommand, SW_SHOW);

    IPersistFile* file = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                               reinterpret_cast<void**>(&file)),
              S_OK);
    ASSERT_EQ(file->Load(u"C:\\Users\\Public\\Desktop\\Tool.lnk", STGM_READ), S_OK);
    IShellLinkW* link = nullptr;
    ASSERT_EQ(file->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&link)), S_OK);
    WCHAR buf[MAX_PATH];
    ASSERT_EQ(link->GetArguments(buf, MAX_PATH), S_OK);
    EXPECT_EQ(std::u16string(buf), u" \"100%\" \"English\"");
    link->Release();
    file->Release();

    // A missing folder fails the save with the file system's error.
    EXPECT_EQ(MakeLink(u"C:\\No\\Such\\x.lnk"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(ShellLinks, InjectedFailuresAndComRules) {
    using winsim::ShellLinkStep;
    winsim::ShellLink_InjectFailure(ShellLinkStep::Create, E_OUTOFMEMORY, 1);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\a.lnk"), S_OK);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\b.lnk"), E_OUTOFMEMORY);
    winsim::ShellLink_ClearFailures();
    winsim::ShellLink_InjectFailure(ShellLinkStep::QueryPersistFile, E_NOINTERFACE);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\c.lnk"), E_NOINTERFACE);
    winsim::ShellLink_ClearFailures();
    winsim::ShellLink_InjectFailure(ShellLinkStep::Save, E_ACCESSDENIED);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\d.lnk"), E_ACCESSDENIED);
    winsim::ShellLink_InjectFailure(ShellLinkStep::CoInitialize, E_UNEXPECTED);
    EXPECT_EQ(CoInitialize(nullptr), E_UNEXPECTED);
    winsim::ShellLink_ClearFailures();
    for (const char16_t* n : {u"b", u"c", u"d"})
        EXPECT_EQ(GetFileAttributesW((u"C:\\Users\\Public\\Desktop\\" + std::u16string(n) + u".lnk").c_str()),
                  INVALID_FILE_ATTRIBUTES);

    // Nested initialisation counts; without it no object is made.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    IUnknown* u = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&u)),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoCreateInstance(IID_IMalloc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&u)),
              REGDB_E_CLASSNOTREG);
}

TEST_F(ShellLinks, SpecialFolderThroughItemIdList) {
    IMalloc* malloc = nullptr;
    ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
    PIDLIST_ABSOLUTE pidl = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl), S_OK);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    EXPECT_EQ(std::u16string(path), winsim::KnownFolder_UserProfile() + u"\\Desktop");
    malloc->Free(pidl);
    malloc->Release();

    winsim::Shell_SetFolderFailure(CSIDL_DESKTOPDIRECTORY, E_FAIL);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl), E_FAIL);
    EXPECT_EQ(pidl, nullptr);
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
}

}  // namespace
