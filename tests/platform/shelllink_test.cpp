// The shell's link object, COM initialisation and the item-id-list route.
#include <functional>

#include "support/machine_fixture.h"

namespace {

// Fixture that runs every test inside COM. TearDown uninitialises COM, then clears injected link
// failures and folder overrides. It then requires that no link object is still alive, so a
// reference a test forgot to release fails that test.
class ShellLinks : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // S_OK rather than S_FALSE shows that no COM initialisation was left over on this thread
        // from an earlier test.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
    }
    void TearDown() override {
        CoUninitialize();
        winsim::ShellLink_ClearFailures();
        winsim::Shell_ResetFolders();
        // ShellLink_LiveObjects counts link objects whose references have not all been released.
        EXPECT_EQ(winsim::ShellLink_LiveObjects(), 0u);
        MachineTest::TearDown();
    }
    // A new link, filled (nullptr when it cannot be made: `hr` says why).
    static IShellLinkW* FilledLink(HRESULT& hr) {
        IShellLinkW* link = nullptr;
        // Only the creation result is reported through hr. The setter results below are not
        // checked.
        hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link));
        if (FAILED(hr)) return nullptr;
        link->SetPath(u"C:\\Program Files\\Vendor\\tool.exe");
        // The leading space, the quotes and the percent sign are all expected back unchanged by
        // the tests that read the link.
        link->SetArguments(u" \"100%\" \"English\"");
        // Non-ASCII text checks that the description survives being saved and read as UTF-16.
        link->SetDescription(u"帮助文件");
        link->SetShowCmd(SW_SHOW);
        // The trailing backslash is kept as given; the saved link's working directory is compared
        // with it exactly.
        link->SetWorkingDirectory(u"C:\\Program Files\\Vendor\\");
        return link;
    }
    // The arguments of a link object reached through another of its
    // interfaces ("(none)" when it has no IShellLinkW).
    static std::u16string ArgumentsOf(IUnknown* object) {
        IShellLinkW* link = nullptr;
        // A failed QueryInterface gives "(none)", which no test argument equals, so a missing
        // interface cannot pass as a match.
        if (FAILED(object->QueryInterface(IID_IShellLinkW, reinterpret_cast<void**>(&link)))) return u"(none)";
        WCHAR buf[MAX_PATH];
        const HRESULT hr = link->GetArguments(buf, MAX_PATH);
        // This releases only the reference that QueryInterface added. The caller's reference on
        // object is left alone.
        link->Release();
        return SUCCEEDED(hr) ? std::u16string(buf) : u"(none)";
    }
    // Makes, fills and saves a link; the HRESULT of the first failing step.
    HRESULT MakeLink(const std::u16string& path) {
        HRESULT hr;
        IShellLinkW* link = FilledLink(hr);
        if (!link) return hr;
        IPersistFile* file = nullptr;
        // IPersistFile is a second reference to the same object. Both it and link are released on
        // every path, which the fixture's live-object check relies on.
        hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (SUCCEEDED(hr)) {
            // Save's HRESULT becomes the result of MakeLink. If it fails, no file is left behind
            // (the missing-file checks below).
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
    // The name is spelled with different case from the one saved, so the lookup of the saved file
    // ignores case. ShellLink_Read reads the file directly, without COM.
    ASSERT_TRUE(winsim::ShellLink_Read(u"C:\\Users\\Public\\Desktop\\tool.LNK", d));
    EXPECT_EQ(d.target, u"C:\\Program Files\\Vendor\\tool.exe");
    EXPECT_EQ(d.arguments, u" \"100%\" \"English\"");
    EXPECT_EQ(d.description, u"帮助文件");
    EXPECT_EQ(d.workingDirectory, u"C:\\Program Files\\Vendor\\");
    EXPECT_EQ(d.showCommand, SW_SHOW);

    IPersistFile* file = nullptr;
    // The object is created straight as IPersistFile. ArgumentsOf then reaches IShellLinkW on that
    // same object, which shows that Load filled in the link's fields.
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                               reinterpret_cast<void**>(&file)),
              S_OK);
    ASSERT_EQ(file->Load(u"C:\\Users\\Public\\Desktop\\Tool.lnk", STGM_READ), S_OK);
    EXPECT_EQ(ArgumentsOf(file), u" \"100%\" \"English\"");
    file->Release();

    // A missing folder fails the save with the file system's error.
    EXPECT_EQ(MakeLink(u"C:\\No\\Such\\x.lnk"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

TEST_F(ShellLinks, InjectedFailuresAndComRules) {
    using winsim::ShellLinkStep;
    // With a count of 1 the first creation still succeeds and the second gets E_OUTOFMEMORY.
    winsim::ShellLink_InjectFailure(ShellLinkStep::Create, E_OUTOFMEMORY, 1);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\a.lnk"), S_OK);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\b.lnk"), E_OUTOFMEMORY);
    winsim::ShellLink_ClearFailures();
    // Without a count, the next QueryInterface for IPersistFile fails. MakeLink still releases the
    // link it made.
    winsim::ShellLink_InjectFailure(ShellLinkStep::QueryPersistFile, E_NOINTERFACE);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\c.lnk"), E_NOINTERFACE);
    winsim::ShellLink_ClearFailures();
    winsim::ShellLink_InjectFailure(ShellLinkStep::Save, E_ACCESSDENIED);
    EXPECT_EQ(MakeLink(u"C:\\Users\\Public\\Desktop\\d.lnk"), E_ACCESSDENIED);
    // The Save failure is still set when this is added. The injected error replaces the S_FALSE a
    // nested CoInitialize would give, and one ClearFailures call clears both.
    winsim::ShellLink_InjectFailure(ShellLinkStep::CoInitialize, E_UNEXPECTED);
    EXPECT_EQ(CoInitialize(nullptr), E_UNEXPECTED);
    winsim::ShellLink_ClearFailures();
    // A failure at creation, at QueryInterface or at Save leaves no .lnk file behind.
    for (const char16_t* n : {u"b", u"c", u"d"})
        EXPECT_EQ(GetFileAttributesW((u"C:\\Users\\Public\\Desktop\\" + std::u16string(n) + u".lnk").c_str()),
                  INVALID_FILE_ATTRIBUTES);

    // Nested initialisation counts; without it no object is made.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    // These two calls balance SetUp's S_OK and the nested S_FALSE. The CoInitialize that failed
    // added no count, so COM is now uninitialised.
    CoUninitialize();
    CoUninitialize();
    IUnknown* u = nullptr;
    // With COM not initialised, creation fails with CO_E_NOTINITIALIZED.
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&u)),
              CO_E_NOTINITIALIZED);
    // COM is initialised again so that the fixture's CoUninitialize has a call to balance.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // An id that names no registered class, here IID_IMalloc passed as a CLSID, gives
    // REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CoCreateInstance(IID_IMalloc, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&u)),
              REGDB_E_CLASSNOTREG);
}

// The link saved to a stream on memory holds the bytes its saved file holds,
// and loads back from it; an injected save failure fails the stream's save
// as the file's.
TEST_F(ShellLinks, StreamSaveHoldsTheFileBytes) {
    const std::u16string path = u"C:\\Users\\Public\\Desktop\\Tool.lnk";
    ASSERT_EQ(MakeLink(path), S_OK);
    // The file's bytes are the reference for the stream form, so they must not be empty.
    const std::string fileBytes = ReadHostFile(Host(path));
    ASSERT_FALSE(fileBytes.empty());

    HRESULT hr;
    // This second link is filled with the same values, so its stream form should match the file
    // byte for byte.
    IShellLinkW* link = FilledLink(hr);
    ASSERT_NE(link, nullptr);
    IPersistStream* persist = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    // A newly filled object is dirty. Save with fClearDirty TRUE clears that, so IsDirty then
    // gives S_FALSE.
    EXPECT_EQ(persist->IsDirty(), S_OK);
    ASSERT_EQ(persist->Save(stream, TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    STATSTG stat{};
    // STATFLAG_NONAME asks for no name string, so there is nothing to free.
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.type, static_cast<DWORD>(STGTY_STREAM));
    ULARGE_INTEGER max{};
    // Here GetSizeMax gives the exact saved size, not just an upper bound.
    ASSERT_EQ(persist->GetSizeMax(&max), S_OK);
    EXPECT_EQ(max.QuadPart, fileBytes.size());
    HGLOBAL block = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &block), S_OK);
    ASSERT_EQ(stat.cbSize.QuadPart, fileBytes.size());
    // The block may be larger than the stream, so only the first cbSize bytes are compared.
    ASSERT_GE(GlobalSize(block), fileBytes.size());
    const void* bytes = GlobalLock(block);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(bytes), fileBytes.size()), fileBytes);
    GlobalUnlock(block);

    // Read back from the start into a new link object.
    IPersistStream* other = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistStream,
                               reinterpret_cast<void**>(&other)),
              S_OK);
    LARGE_INTEGER start{};
    // Save left the seek pointer at the end and Load reads from the current position, so the
    // stream must be rewound first.
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    ASSERT_EQ(other->Load(stream), S_OK);
    EXPECT_EQ(ArgumentsOf(other), u" \"100%\" \"English\"");
    other->Release();

    winsim::ShellLink_InjectFailure(winsim::ShellLinkStep::Save, E_ACCESSDENIED);
    // The injected Save failure applies to stream saves as well as file saves.
    EXPECT_EQ(persist->Save(stream, FALSE), E_ACCESSDENIED);
    // Every reference on the link object is released here, which the fixture's live-object check
    // requires.
    stream->Release();
    persist->Release();
    link->Release();
}

// The stream calls and the link's stream persistence refuse bad arguments
// with the errors ole32 documents.
TEST_F(ShellLinks, StreamCallsRefuseBadArguments) {
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
    HRESULT hr;
    IShellLinkW* link = FilledLink(hr);
    ASSERT_NE(link, nullptr);
    IPersistStream* persist = nullptr;
    ASSERT_EQ(link->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)), S_OK);
    char buf[4] = "abc";
    ULONG done = 0;
    LARGE_INTEGER back{};
    // A move of -1 is used both with an unknown origin and with a seek from the start, and both
    // must be refused.
    back.QuadPart = -1;
    HGLOBAL block = nullptr;
    IStream* clone = nullptr;
    // The cases run in table order. The last one writes "abc" into the stream, which the size
    // checks after the loop depend on.
    const struct {
        const char* call;
        std::function<HRESULT()> run;
        HRESULT expected;
    } cases[] = {
        {"CreateStreamOnHGlobal without ppstm", [] { return CreateStreamOnHGlobal(nullptr, TRUE, nullptr); }, E_INVALIDARG},
        {"GetHGlobalFromStream without phglobal", [&] { return GetHGlobalFromStream(stream, nullptr); }, E_INVALIDARG},
        {"GetHGlobalFromStream without a stream", [&] { return GetHGlobalFromStream(nullptr, &block); }, E_INVALIDARG},
        {"Read into nothing", [&] { return stream->Read(nullptr, 1, &done); }, STG_E_INVALIDPOINTER},
        {"Write from nothing", [&] { return stream->Write(nullptr, 1, &done); }, STG_E_INVALIDPOINTER},
        {"Seek with an unknown origin", [&] { return stream->Seek(back, 3, nullptr); }, STG_E_INVALIDFUNCTION},
        {"Seek before the start", [&] { return stream->Seek(back, STREAM_SEEK_SET, nullptr); }, STG_E_INVALIDFUNCTION},
        {"Stat into nothing", [&] { return stream->Stat(nullptr, STATFLAG_DEFAULT); }, STG_E_INVALIDPOINTER},
        {"Stat with an unknown flag", [&] { STATSTG s; return stream->Stat(&s, 7); }, STG_E_INVALIDFLAG},
        {"Clone", [&] { return stream->Clone(&clone); }, E_NOTIMPL},
        {"IPersistStream::Save to nothing", [&] { return persist->Save(nullptr, TRUE); }, E_POINTER},
        {"IPersistStream::Load from nothing", [&] { return persist->Load(nullptr); }, E_POINTER},
        {"IPersistStream::GetSizeMax into nothing", [&] { return persist->GetSizeMax(nullptr); }, E_POINTER},
        {"IPersistStream::Load from bytes no link holds", [&] {
             // Three bytes are written into the empty stream, then the stream is rewound so that
             // Load starts at them. Three bytes do not make a link, so Load fails with
             // ERROR_INVALID_DATA.
             stream->Write(buf, 3, &done);
             LARGE_INTEGER start{};
             stream->Seek(start, STREAM_SEEK_SET, nullptr);
             return persist->Load(stream);
         }, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.call;
    // The failed Clone and GetHGlobalFromStream calls leave their out arguments null.
    EXPECT_EQ(clone, nullptr);
    EXPECT_EQ(block, nullptr);

    // Reads stop at the end, SetSize moves it, a seek past it is allowed.
    LARGE_INTEGER last{};
    last.QuadPart = -1;
    ULARGE_INTEGER at{};
    // The stream holds "abc", so one byte back from the end is position 2.
    ASSERT_EQ(stream->Seek(last, STREAM_SEEK_END, &at), S_OK);
    EXPECT_EQ(at.QuadPart, 2u);
    char got[8] = {};
    // Asking for 8 bytes with only 1 left still gives S_OK, with done set to 1. A short read at
    // the end is not an error.
    ASSERT_EQ(stream->Read(got, sizeof got, &done), S_OK);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(got[0], 'c');
    ULARGE_INTEGER size{};
    size.QuadPart = 1;
    // SetSize(1) cuts the stream to one byte, even though the seek pointer stands past that.
    ASSERT_EQ(stream->SetSize(size), S_OK);
    STATSTG stat{};
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 1u);
    persist->Release();
    link->Release();
    stream->Release();
}

// A stream on a moveable block: a seek from the end counts from the
// stream's end wherever the seek pointer stands, and one before the start
// is refused; a write past the block grows it under the same handle, which
// GetHGlobalFromStream names and which holds the bytes written.
TEST_F(ShellLinks, AStreamOnMemorySeeksFromItsEndAndKeepsItsBlocksHandle) {
    // fDeleteOnRelease is FALSE below, so the block outlives the stream and the test frees it
    // itself.
    HGLOBAL given = GlobalAlloc(GMEM_MOVEABLE, 4);
    ASSERT_NE(given, nullptr);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(given, FALSE, &stream), S_OK);
    LARGE_INTEGER move{};
    ULARGE_INTEGER at{};
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG done = 0;
    // Writing 10 bytes into the 4-byte block makes the block grow.
    ASSERT_EQ(stream->Write("0123456789", 10, &done), S_OK);
    EXPECT_EQ(done, 10u);
    // Worked rows for a 10-byte stream. END -4 gives 6. END 2 gives 12, past the end, which is
    // allowed. END -11 would give -1, so it is refused and the pointer stays at 12. END -10 gives
    // 0, which shows the earlier seek past the end did not grow the stream.
    const struct {
        DWORD origin;
        LONGLONG move;
        HRESULT result;
        ULONGLONG position;  // where the seek pointer stands after it
    } seeks[] = {
        {STREAM_SEEK_SET, 1, S_OK, 1},
        {STREAM_SEEK_END, -4, S_OK, 6},
        {STREAM_SEEK_END, 0, S_OK, 10},
        {STREAM_SEEK_SET, 3, S_OK, 3},
        {STREAM_SEEK_END, 2, S_OK, 12},
        {STREAM_SEEK_END, -11, STG_E_INVALIDFUNCTION, 12},
        {STREAM_SEEK_END, -10, S_OK, 0},
    };
    for (const auto& s : seeks) {
        SCOPED_TRACE(std::to_string(s.origin) + " " + std::to_string(s.move));
        move.QuadPart = s.move;
        // The output is preset to 999, so a successful seek that never writes it is caught.
        at.QuadPart = 999;
        EXPECT_EQ(stream->Seek(move, s.origin, &at), s.result);
        if (s.result == S_OK) {
            EXPECT_EQ(at.QuadPart, s.position);
        }
        move.QuadPart = 0;
        // A zero move from the current position reports the pointer without moving it. After the
        // refused row it shows that the pointer is unchanged.
        ASSERT_EQ(stream->Seek(move, STREAM_SEEK_CUR, &at), S_OK);
        EXPECT_EQ(at.QuadPart, s.position);
    }
    move.QuadPart = -3;
    // END -3 stands at 7. Asking for 8 bytes gives only "789", with done set to 3.
    ASSERT_EQ(stream->Seek(move, STREAM_SEEK_END, nullptr), S_OK);
    char got[8] = {};
    ASSERT_EQ(stream->Read(got, sizeof got, &done), S_OK);
    EXPECT_EQ(std::string(got, done), "789");

    HGLOBAL named = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &named), S_OK);
    // Growing the block kept the handle that was passed in, so GetHGlobalFromStream returns that
    // same handle.
    EXPECT_EQ(named, given);
    EXPECT_GE(GlobalSize(given), 10u);
    const char* bytes = static_cast<const char*>(GlobalLock(given));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, 10), "0123456789");
    GlobalUnlock(given);
    stream->Release();
    // The stream is released first. GlobalFree returns nullptr when it succeeds.
    EXPECT_EQ(GlobalFree(given), nullptr);
}

TEST_F(ShellLinks, SpecialFolderThroughItemIdList) {
    IMalloc* malloc = nullptr;
    // SHGetMalloc gives the allocator that frees the item-id list, and its own reference is
    // released after that.
    ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
    PIDLIST_ABSOLUTE pidl = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl), S_OK);
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(pidl, path));
    // The desktop directory is the user profile folder with "\\Desktop" added.
    EXPECT_EQ(std::u16string(path), winsim::KnownFolder_UserProfile() + u"\\Desktop");
    malloc->Free(pidl);
    malloc->Release();

    // An injected folder failure also reaches the item-id-list route.
    winsim::Shell_SetFolderFailure(CSIDL_DESKTOPDIRECTORY, E_FAIL);
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOPDIRECTORY, &pidl), E_FAIL);
    // pidl still held the freed pointer before this call, so nullptr here shows the failed call
    // cleared it.
    EXPECT_EQ(pidl, nullptr);
    // A null item-id list gives FALSE.
    EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
}

}  // namespace
