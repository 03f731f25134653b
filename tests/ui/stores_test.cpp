// The stores of the settings file: their operations, names, lengths, failed
// writes, the custom-paper lookup and two processes at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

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

TEST_F(Stores, WatermarkOperations) {
    WatermarkStore store;
    const WatermarkRecord a = Watermark(3, u"Draft"), b = Watermark(4, u"Copy");
    EXPECT_EQ(store.Count(), 0);
    EXPECT_EQ(store.Save(u"Draft", &a, sizeof a), 1);
    EXPECT_EQ(store.Save(u"Copy", &b, sizeof b), 1);
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(Names(store), (std::vector<std::u16string>{u"Draft", u"Copy"}));
    EXPECT_EQ(Names(store, 1), (std::vector<std::u16string>{u"Draft"}));

    WatermarkRecord out{};
    EXPECT_EQ(store.Load(u"Copy", &out, sizeof out), 1);
    EXPECT_EQ(memcmp(&out, &b, sizeof out), 0);

    // A load with another size fails and leaves the output alone.
    WatermarkRecord untouched = Watermark(9, u"Mine");
    EXPECT_EQ(store.Load(u"Copy", &untouched, sizeof untouched - 1), 0);
    EXPECT_EQ(untouched.sId, 9);
    EXPECT_EQ(store.Load(u"Nothing", &untouched, sizeof untouched), 0);

    // Saving a name again replaces the entry; the count stays.
    const WatermarkRecord c = Watermark(7, u"Draft");
    EXPECT_EQ(store.Save(u"Draft", &c, sizeof c), 1);
    EXPECT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Load(u"Draft", &out, sizeof out), 1);
    EXPECT_EQ(out.sId, 7);

    EXPECT_EQ(store.Delete(u"Draft"), 1);
    EXPECT_EQ(store.Delete(u"Draft"), 0);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.SaveCurrent(u"Copy", &b, sizeof b), 0);
    EXPECT_EQ(store.Capacity(), 16);
}

TEST_F(Stores, CustomPaperOperations) {
    CustomPaperStore store;
    const CustomPaperEntry p = Paper(288, u"Card");
    EXPECT_EQ(store.Save(u"Card", &p, 0), 1);  // the size is not looked at: 72 bytes
    CustomPaperEntry out{};
    EXPECT_EQ(store.Load(u"Card", &out, 0), 1);
    EXPECT_EQ(memcmp(&out, &p, sizeof out), 0);
    EXPECT_EQ(store.Count(), 1);
    EXPECT_EQ(store.SaveCurrent(u"Card", &p, 0), 0);
    EXPECT_EQ(store.Capacity(), 16);

    // A stored entry of another length is not a custom paper.
    WatermarkRecord w = Watermark(1, u"x");
    WatermarkStore().Save(u"x", &w, sizeof w);
    LodestoreFile* file = Lodestore_Open(SettingsPath().c_str());
    Lodestore tree;
    LodestoreObject* papers = tree.FindChild(tree.FindChild(file->root, "UIParam"), "cuspapersetting");
    tree.SetChild(papers, u"Short", "binary", "abc", 3);
    ASSERT_TRUE(Lodestore_Save(file));
    Lodestore_Close(file);
    CustomPaperEntry keep = Paper(300, u"Keep");
    EXPECT_EQ(store.Load(u"Short", &keep, sizeof keep), 0);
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

TEST_F(Stores, FailedWriteIsAFailureAndKeepsTheFile) {
    WatermarkStore store;
    const WatermarkRecord w = Watermark(5, u"Kept");
    ASSERT_EQ(store.Save(u"Kept", &w, sizeof w), 1);
    const std::string before = ReadSettings();

    winsim::Files_InjectWriteFailure(u".tmp", 100);
    EXPECT_EQ(store.Save(u"Lost", &w, sizeof w), 0);
    EXPECT_EQ(store.Delete(u"Kept"), 0);
    EXPECT_EQ(CustomPaperStore().Save(u"Card", &w, 0), 0);
    WatermarkRecord out{};
    EXPECT_EQ(store.Load(u"Kept", &out, sizeof out), 1);  // reading writes nothing
    EXPECT_EQ(ReadSettings(), before);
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

// One process saves while another reads: the reader always finds a whole
// file, and no entry is ever lost.
TEST_F(Stores, TwoProcessesSavingAndReading) {
    WatermarkStore store;
    for (int i = 0; i < 4; ++i) {
        std::u16string name = u"Keep" + winsim::Widen(std::to_string(i));
        WatermarkRecord w = Watermark(static_cast<SHORT>(10 + i), name.c_str());
        ASSERT_EQ(store.Save(name.c_str(), &w, sizeof w), 1);
    }
    constexpr int kSaves = 60;
    const std::string root = root_;
    auto run = [&](auto body) {
        pid_t pid = fork();
        if (pid == 0) {
            winsim::Machine_Use(root);
            _exit(body());
        }
        return pid;
    };
    pid_t writer = run([&] {
        WatermarkStore s;
        for (int i = 0; i < kSaves; ++i) {
            std::u16string name = u"New" + winsim::Widen(std::to_string(i % 8));
            WatermarkRecord w = Watermark(static_cast<SHORT>(i), name.c_str());
            if (s.Save(name.c_str(), &w, sizeof w) != 1) return 1;
            w = Watermark(static_cast<SHORT>(10 + i % 4), (u"Keep" + winsim::Widen(std::to_string(i % 4))).c_str());
            if (s.Save(w.szName, &w, sizeof w) != 1) return 1;
        }
        return 0;
    });
    pid_t reader = run([&] {
        WatermarkStore s;
        int bad = 0;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            if (s.Open() != 1) ++bad;
            for (int i = 0; i < 4; ++i) {
                WatermarkRecord w{};
                std::u16string name = u"Keep" + winsim::Widen(std::to_string(i));
                if (s.Load(name.c_str(), &w, sizeof w) != 1 || w.sId != 10 + i) ++bad;
            }
        }
        return bad > 255 ? 255 : bad;
    });
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "reader failures: " << WEXITSTATUS(status);
    EXPECT_EQ(store.Count(), 12);
}

}  // namespace
