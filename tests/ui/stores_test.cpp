// The stores of the settings file: their operations, names, lengths, failed
// writes, the custom-paper lookup and two processes at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "devmode_fixture.h"
#include "settings_fixture.h"
#include "ui/ui/stores.h"

namespace {

CustomPaperEntry Paper(LONG id, const char16_t* name) {
    CustomPaperEntry e{};
    e.wWidthDots = 2000;
    e.wLengthDots = 4000;
    wcscpy_s16(e.szName, 25, name);
    e.lPaperId = id;
    e.lUnit = 1;
    return e;
}

WatermarkRecord Watermark(SHORT id, const char16_t* name) {
    WatermarkRecord w{};
    w.sId = id;
    w.sKind = 1;
    wcscpy_s16(w.szName, 33, name);
    wcscpy_s16(w.szText, 65, name);
    wcscpy_s16(w.szFace, 32, u"Arial");
    w.sSize = 114;
    return w;
}

std::vector<std::u16string> Names(SettingsStore& store, int max = 32) {
    NameList list{};
    EXPECT_TRUE(NameList_Create(&list));
    int n = store.List(&list, max);
    std::vector<std::u16string> names;
    for (int i = 0; i < n; ++i) names.push_back(list.items[i]);
    NameList_Free(&list);
    return names;
}

class Stores : public SettingsFileTest {
protected:
    void SetUp() override {
        SettingsFileTest::SetUp();
        ASSERT_EQ(WatermarkStore().Open(), 1);
    }
};

// The stored payload of an entry, to be edited as a user's tool might.
template <typename Edit>
void EditStored(const char* section, const char* name, Edit edit) {
    LodestoreFile* file = Lodestore_Open(SettingsFileTest::SettingsPath().c_str());
    ASSERT_TRUE(file && file->root);
    Lodestore tree;
    LodestoreObject* entry = tree.FindChild(tree.FindChild(tree.FindChild(file->root, "UIParam"), section), name);
    ASSERT_TRUE(entry);
    edit(entry);
    ASSERT_TRUE(Lodestore_Save(file));
    Lodestore_Close(file);
}

std::unique_ptr<SheetContext> Favorite(SHORT copies) {
    auto ctx = MakeDefaultContext();
    ctx->pPublic->dmCopies = copies;
    ctx->pPrivate->MultipleUp = 4;
    return ctx;
}

// Every store through the table of operations the pages call.
TEST_F(Stores, EveryStoreThroughItsTableOfOperations) {
    auto favorite = Favorite(3);
    const CustomPaperEntry paper = Paper(288, u"Card");
    const WatermarkRecord mark = Watermark(3, u"Draft");
    struct Row {
        const char* what;
        std::unique_ptr<SettingsStore> store;
        const void* data;
        int size;
        int saveCurrent;  // only favourites keep current settings
    };
    Row rows[] = {
        {"favourites", std::make_unique<FavoritesStore>(), favorite.get(), 0, 1},
        {"custom papers", std::make_unique<CustomPaperStore>(), &paper, 0, 0},
        {"watermarks", std::make_unique<WatermarkStore>(), &mark, sizeof mark, 0},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(r.what);
        SettingsStore& store = *r.store;
        ASSERT_EQ(store.Open(), 1);
        EXPECT_EQ(store.Capacity(), 16);
        EXPECT_EQ(store.Count(), 0);
        EXPECT_EQ(store.Save(u"One", r.data, r.size), 1);
        EXPECT_EQ(store.Save(u"Two", r.data, r.size), 1);
        EXPECT_EQ(store.Save(u"One", r.data, r.size), 1);  // replaces: the count stays
        EXPECT_EQ(store.Count(), 2);
        EXPECT_EQ(Names(store), (std::vector<std::u16string>{u"Two", u"One"}));
        EXPECT_EQ(Names(store, 1), std::vector<std::u16string>{u"Two"});
        EXPECT_EQ(store.List(nullptr, 5), 2);
        EXPECT_EQ(store.SaveCurrent(u"Now", r.data, r.size), r.saveCurrent);

        std::vector<BYTE> out(sizeof(SheetContext));
        void* output = out.data();
        auto sheet = MakeDefaultContext();
        if (r.saveCurrent) output = sheet.get();
        EXPECT_EQ(store.Load(u"One", output, r.size), 1);
        EXPECT_EQ(store.Load(u"Three", output, r.size), 0);

        // A save that does not reach the disk is a failure, and the file stays.
        const std::string before = ReadSettings();
        winsim::Files_InjectWriteFailure(u".tmp", 100);
        EXPECT_EQ(store.Save(u"Three", r.data, r.size), 0);
        EXPECT_EQ(store.Delete(u"One"), 0);
        EXPECT_EQ(store.SaveCurrent(u"Later", r.data, r.size), 0);
        EXPECT_EQ(store.Load(u"One", output, r.size), 1);  // reading writes nothing
        EXPECT_EQ(ReadSettings(), before);
        winsim::Files_InjectWriteFailure(u"", 0);

        EXPECT_EQ(store.Delete(u"One"), 1);
        EXPECT_EQ(store.Delete(u"One"), 0);
        EXPECT_EQ(store.Count(), 1);
    }
}

TEST_F(Stores, LoadsNeedTheStoredLength) {
    WatermarkStore marks;
    const WatermarkRecord b = Watermark(4, u"Copy");
    ASSERT_EQ(marks.Save(u"Copy", &b, sizeof b), 1);
    WatermarkRecord out{};
    EXPECT_EQ(marks.Load(u"Copy", &out, sizeof out), 1);
    EXPECT_EQ(memcmp(&out, &b, sizeof out), 0);
    // A load with another size fails and leaves the output alone.
    WatermarkRecord untouched = Watermark(9, u"Mine");
    EXPECT_EQ(marks.Load(u"Copy", &untouched, sizeof untouched - 1), 0);
    EXPECT_EQ(untouched.sId, 9);

    // A custom paper is 72 bytes whatever size the caller gives.
    CustomPaperStore papers;
    const CustomPaperEntry p = Paper(288, u"Card");
    ASSERT_EQ(papers.Save(u"Card", &p, 5), 1);
    CustomPaperEntry card{};
    EXPECT_EQ(papers.Load(u"Card", &card, 0), 1);
    EXPECT_EQ(memcmp(&card, &p, sizeof card), 0);
    // A stored entry of another length is not a custom paper.
    EditStored("cuspapersetting", "Card", [](LodestoreObject* entry) { entry->dataLength = 3; });
    CustomPaperEntry keep = Paper(300, u"Keep");
    EXPECT_EQ(papers.Load(u"Card", &keep, sizeof keep), 0);
    EXPECT_EQ(keep.lPaperId, 300);
}

TEST_F(Stores, NamesUpTo32CharactersAndNothingTheReaderCannotReadBack) {
    WatermarkStore store;
    const WatermarkRecord w = Watermark(5, u"x");
    const std::u16string n32(32, u'\u540D'), n33(33, u'a');
    WatermarkRecord out{};
    EXPECT_EQ(store.Save(n32.c_str(), &w, sizeof w), 1);
    EXPECT_EQ(Names(store), std::vector<std::u16string>{n32});
    EXPECT_EQ(store.Load(n32.c_str(), &out, sizeof out), 1);

    CustomPaperStore papers;
    const CustomPaperEntry p = Paper(290, u"x");
    for (const std::u16string& name : {n33, std::u16string(u"a<b"), std::u16string(u"a>b"), std::u16string(u"a,b"),
                                        std::u16string(u"a:b"), std::u16string()}) {
        SCOPED_TRACE(winsim::Narrow(name));
        EXPECT_EQ(store.Save(name.c_str(), &w, sizeof w), 0);
        EXPECT_EQ(papers.Save(name.c_str(), &p, 0), 0);
        EXPECT_EQ(store.Load(name.c_str(), &out, sizeof out), 0);
        EXPECT_EQ(store.Delete(name.c_str()), 0);
    }
    EXPECT_EQ(store.Save(nullptr, &w, sizeof w), 0);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(papers.Count(), 0);
}

TEST_F(Stores, NoSectionsNoOperations) {
    // A file without "UIParam": the operations fail and create nothing.
    WriteSettings(std::string("<object:cfgobj,type:null,len:0,childobjs:1>\n"
                              "<object:version,type:string,len:6,childobjs:0>1.001\0<endobj>\n<endobj>\n",
                              111));
    const std::string before = ReadSettings();
    WatermarkStore store;
    const WatermarkRecord w = Watermark(5, u"x");
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.Save(u"x", &w, sizeof w), 0);
    EXPECT_EQ(CustomPaperStore().Count(), 0);
    EXPECT_EQ(ReadSettings(), before);

    // No application-data folder: every operation answers 0.
    winsim::Shell_SetFolderFailure(CSIDL_APPDATA);
    EXPECT_EQ(store.Open(), 0);
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.Save(u"x", &w, sizeof w), 0);
}

TEST_F(Stores, CustomPaperFindByIdSearchesTheFirst32) {
    CustomPaperStore store;
    CustomPaperEntry out{};
    EXPECT_EQ(CustomPaper_FindById(288, &out), 0);
    for (int i = 0; i < 34; ++i) {
        std::u16string name = u"P" + winsim::Widen(std::to_string(i));
        CustomPaperEntry e = Paper(288 + i, name.c_str());
        ASSERT_EQ(store.Save(name.c_str(), &e, 0), 1);
    }
    ASSERT_EQ(CustomPaper_FindById(300, &out), 1);
    EXPECT_EQ(std::u16string(out.szName), u"P12");
    EXPECT_EQ(CustomPaper_FindById(288 + 31, &out), 1);
    EXPECT_EQ(CustomPaper_FindById(288 + 32, &out), 0);  // the 33rd entry
    EXPECT_EQ(CustomPaper_FindById(9, &out), 0);
}

TEST_F(Stores, FavoritePayloadAndContext) {
    FavoritesStore store;
    ASSERT_EQ(store.Open(), 1);
    auto a = Favorite(3);
    EXPECT_EQ(store.Save(u"Three copies", a.get(), 0), 1);
    EXPECT_EQ(store.Load(u"Three copies", nullptr, 0), 1);  // only tests that it exists
    EXPECT_EQ(store.Load(u"Missing", nullptr, 0), 0);

    // Loading replaces both parts of the context and points it at its own copy.
    auto ctx = MakeDefaultContext();
    ctx->pPublic = nullptr;
    ctx->pPrivate = nullptr;
    ASSERT_EQ(store.Load(u"Three copies", ctx.get(), 0), 1);
    EXPECT_EQ(ctx->pPublic, &ctx->devmode.dmPublic);
    EXPECT_EQ(ctx->pPrivate, &ctx->devmode.dmPrivate);
    EXPECT_EQ(std::memcmp(&ctx->devmode, &a->devmode, sizeof(UIDEVMODE)), 0);

    // The payload: private part, public part, 512 zero bytes.
    EditStored("savesetting", "Three copies", [&](LodestoreObject* entry) {
        ASSERT_EQ(entry->dataLength, 5592);
        EXPECT_EQ(std::memcmp(entry->data, &a->devmode.dmPrivate, 4860), 0);
        EXPECT_EQ(std::memcmp(entry->data + 4860, &a->devmode.dmPublic, 220), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(entry->data) + 5080, 512), std::string(512, '\0'));
    });

    const std::u16string n33(33, u'a');
    EXPECT_EQ(store.Save(n33.c_str(), a.get(), 0), 0);
    EXPECT_EQ(store.SaveCurrent(n33.c_str(), a.get(), 0), 0);
    EXPECT_EQ(store.Load(n33.c_str(), ctx.get(), 0), 0);
    EXPECT_EQ(store.Delete(n33.c_str()), 0);
}

TEST_F(Stores, CurrentSettingsKeepOneEntry) {
    FavoritesStore store;
    ASSERT_EQ(store.SaveCurrent(u"First", Favorite(2).get(), 0), 1);
    ASSERT_EQ(store.SaveCurrent(u"Second", Favorite(3).get(), 0), 1);
    LodestoreFile* file = Lodestore_Open(SettingsPath().c_str());
    Lodestore tree;
    const LodestoreObject* current = tree.FindChild(tree.FindChild(file->root, "UIParam"), "cursetting");
    ASSERT_TRUE(current);
    ASSERT_EQ(current->children.size(), 1u);
    EXPECT_STREQ(current->children[0]->name, "Second");
    EXPECT_EQ(current->children[0]->dataLength, 5592);
    Lodestore_Close(file);
    EXPECT_EQ(store.Count(), 0);  // favourites are another section
}

// A favourite from the file reaches the sheet only as a sound UIDEVMODE.
TEST_F(Stores, StoredFavoriteIsCheckedBeforeItIsUsed) {
    FavoritesStore store;
    ASSERT_EQ(store.Save(u"Edited", Favorite(3).get(), 0), 1);
    EditStored("savesetting", "Edited", [](LodestoreObject* entry) {
        DEVMODEW pub;
        std::memcpy(&pub, entry->data + 4860, sizeof pub);
        pub.dmSize = 4000;          // would make a copy-out run past the buffer
        pub.dmDriverExtra = 60000;
        pub.dmDriverVersion = 1;
        std::fill(std::begin(pub.dmDeviceName), std::end(pub.dmDeviceName), u'x');  // no terminator
        std::memcpy(entry->data + 4860, &pub, sizeof pub);
        UIPRIVDEVMODE priv;
        std::memcpy(&priv, entry->data, sizeof priv);
        priv.ScaleRadio = 5000;     // out of range
        std::memcpy(entry->data, &priv, sizeof priv);
    });
    auto ctx = MakeDefaultContext();
    ASSERT_EQ(store.Load(u"Edited", ctx.get(), 0), 1);
    EXPECT_EQ(ctx->devmode.dmPublic.dmSize, 220);
    EXPECT_EQ(ctx->devmode.dmPublic.dmDriverExtra, 4860);
    EXPECT_EQ(ctx->devmode.dmPublic.dmDriverVersion, 0x600);
    EXPECT_EQ(ctx->devmode.dmPublic.dmSpecVersion, 0x401);
    EXPECT_EQ(ctx->devmode.dmPublic.dmDeviceName[31], 0);
    EXPECT_EQ(ctx->devmode.dmPublic.dmCopies, 3);
    EXPECT_EQ(ctx->devmode.dmPrivate.ScaleRadio, 100);

    // Without the signature the favourite is unusable; the sheet keeps its settings.
    EditStored("savesetting", "Edited", [](LodestoreObject* entry) { std::memcpy(entry->data, "XXXX", 4); });
    auto untouched = Favorite(9);
    const UIDEVMODE before = untouched->devmode;
    EXPECT_EQ(store.Load(u"Edited", untouched.get(), 0), 0);
    EXPECT_EQ(std::memcmp(&untouched->devmode, &before, sizeof before), 0);

    // A favourite of another length is not one.
    EditStored("savesetting", "Edited", [](LodestoreObject* entry) { entry->dataLength = 5080; });
    EXPECT_EQ(store.Load(u"Edited", nullptr, 0), 0);
}

TEST_F(Stores, CustomPaperLookupIsPluggedIntoTheDevmodeCode) {
    CustomPaperEntry e = Paper(290, u"Card");
    e.wWidthDots = 2400;
    e.wLengthDots = 4800;
    ASSERT_EQ(CustomPaperStore().Save(u"Card", &e, 0), 1);
    CustomPaperEntry found{};
    ASSERT_EQ(Seam_CustomPaperFindById(290, &found), 1);
    EXPECT_EQ(std::u16string(found.szName), u"Card");

    UIDEVMODE dst = DefaultDevmode(), src = DefaultDevmode();
    src.dmPublic.dmPaperSize = 290;
    ASSERT_TRUE(Devmode_MergePublic(&dst.dmPublic, &src.dmPublic));
    EXPECT_EQ(dst.dmPublic.dmPaperSize, 290);
    EXPECT_EQ(dst.dmPublic.dmPaperWidth, 1016);  // 2400 dots at 600 dpi, in tenths of a millimetre
    EXPECT_EQ(dst.dmPublic.dmPaperLength, 2032);
}

// One process saves favourites while another reads them: the reader always
// finds a whole file, and no favourite is ever lost.  The reader goes on for
// as long as the writer runs (its end closes a pipe), whatever the load.
TEST_F(Stores, TwoProcessesSavingAndReading) {
    FavoritesStore store;
    ASSERT_EQ(store.Open(), 1);
    auto keepName = [](int i) { return u"Keep" + winsim::Widen(std::to_string(i)); };
    for (int i = 0; i < 4; ++i) ASSERT_EQ(store.Save(keepName(i).c_str(), Favorite(SHORT(10 + i)).get(), 0), 1);

    constexpr int kSaves = 30;
    constexpr int kLeastReads = 20;
    const std::string root = root_;
    int writing[2];
    ASSERT_EQ(pipe(writing), 0);
    auto run = [&](auto body) {
        pid_t pid = fork();
        if (pid == 0) {
            winsim::Machine_Use(root);
            _exit(body());
        }
        return pid;
    };
    pid_t writer = run([&] {
        close(writing[0]);  // the write end stays open until this process ends
        FavoritesStore s;
        for (int i = 0; i < kSaves; ++i) {
            std::u16string name = u"New" + winsim::Widen(std::to_string(i));
            if (s.Save(name.c_str(), Favorite(SHORT(i)).get(), 0) != 1) return 1;
            if (s.Save(keepName(i % 4).c_str(), Favorite(SHORT(10 + i % 4)).get(), 0) != 1) return 1;
        }
        return 0;
    });
    pid_t reader = run([&] {
        close(writing[1]);
        auto writerRuns = [&] {
            pollfd p{writing[0], POLLIN, 0};
            return poll(&p, 1, 0) == 0;  // the end of the writer makes the pipe readable (end of file)
        };
        FavoritesStore s;
        int bad = 0;
        for (int reads = 0; reads < kLeastReads || writerRuns(); ++reads) {
            if (s.Open() != 1) ++bad;
            for (int i = 0; i < 4; ++i) {
                auto ctx = MakeDefaultContext();
                if (s.Load(keepName(i).c_str(), ctx.get(), 0) != 1 || ctx->devmode.dmPublic.dmCopies != 10 + i) ++bad;
            }
        }
        return bad > 255 ? 255 : bad;
    });
    close(writing[0]);
    close(writing[1]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader failures: " << WEXITSTATUS(status);
    EXPECT_EQ(store.Count(), 4 + kSaves);
}

}  // namespace
