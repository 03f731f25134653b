// The settings file format: exact bytes, round trips, the reader on damaged
// input.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "settings_fixture.h"
#include "ui/ui/lodestore.h"

namespace {

using namespace std::string_literals;

struct TreeDeleter {
    void operator()(LodestoreObject* o) const { LodestoreObject_Delete(o); }
};
using Tree = std::unique_ptr<LodestoreObject, TreeDeleter>;

Tree Parse(const std::string& bytes) {
    return Tree(Lodestore_ParseBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()));
}

std::string Payload(const LodestoreObject* o) {
    return o && o->dataLength > 0 ? std::string(reinterpret_cast<const char*>(o->data), o->dataLength) : "";
}

// Every object's name, in depth-first order, with its child count: "a(b()c())".
std::string Shape(const LodestoreObject* o) {
    std::string s = o->name;
    s += "(";
    for (const LodestoreObject* c : o->children) s += Shape(c);
    return s + ")";
}

TEST(LodestoreFormat, NewFileTreeReadsBack) {
    Tree root = Parse(kNewSettingsFile);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->name, "cfgobj");
    EXPECT_STREQ(root->type, "null");
    ASSERT_EQ(root->children.size(), 1u);
    const LodestoreObject* version = Lodestore().FindChild(root.get(), "version");
    ASSERT_TRUE(version);
    EXPECT_STREQ(version->type, "string");
    EXPECT_STREQ(reinterpret_cast<const char*>(version->data), "1.001");
    EXPECT_EQ(WriteTree(root.get()), kNewSettingsFile);
}

TEST(LodestoreFormat, PayloadsAreCountedNotScanned) {
    Tree root(LodestoreObject_New("cfgobj", "null"));
    Lodestore store;
    const std::string tricky = "<endobj>\n<object:x,type:null,len:0,childobjs:9>\0>>endobj<"s;
    ASSERT_TRUE(store.SetChild(root.get(), u"a", "binary", tricky.data(), static_cast<int>(tricky.size())));
    ASSERT_TRUE(store.SetChild(root.get(), u"empty", "null", nullptr, 0));
    std::string bytes = WriteTree(root.get());
    // A header with a payload runs straight into it; one without ends its line.
    EXPECT_NE(bytes.find("<object:a,type:binary,len:" + std::to_string(tricky.size()) + ",childobjs:0><endobj>"),
              std::string::npos);
    EXPECT_NE(bytes.find("<object:empty,type:null,len:0,childobjs:0>\n<endobj>\n"), std::string::npos);

    Tree back = Parse(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(Shape(back.get()), "cfgobj(a()empty())");
    EXPECT_EQ(Payload(store.FindChild(back.get(), "a")), tricky);
}

TEST(LodestoreFormat, NamesTheReaderKeepsWhole) {
    // Names the reader can read back, although the stores refuse some of them.
    Tree root = Parse(
        "<object:r,type:null,len:0,childobjs:3>\n"
        "<object:a>b,type:null,len:0,childobjs:0>\n<endobj>\n"
        "<object:c:d,e,type:null,len:0,childobjs:0>\n<endobj>\n"
        "<object:\xE5\x90\x8D\xE5\x89\x8D,type:binary,len:2,childobjs:0>xy<endobj>\n"
        "<endobj>\n");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->children.size(), 3u);
    EXPECT_STREQ(root->children[0]->name, "a>b");
    EXPECT_STREQ(root->children[1]->name, "c:d,e");
    Lodestore store;
    EXPECT_EQ(store.FindChildW(root.get(), u"\u540D\u524D"), root->children[2]);
    WCHAR buffers[3][kNameListWidth];
    WCHAR* list[3] = {buffers[0], buffers[1], buffers[2]};
    ASSERT_EQ(store.GetChildNames(root.get(), list, 3), 3);
    EXPECT_EQ(std::u16string(buffers[2]), u"\u540D\u524D");
}

TEST(LodestoreFormat, SetChildRefusesNamesThatCannotBeReadBack) {
    Tree root(LodestoreObject_New("cfgobj", "null"));
    Lodestore store;
    for (const char16_t* name : {u"a<b", u"a>b", u"a,b", u"a:b", u""}) {
        EXPECT_EQ(store.SetChild(root.get(), name, "binary", "x", 1), nullptr) << winsim::Narrow(name);
    }
    std::u16string longName(64, u'\u540D');  // 192 bytes of UTF-8
    EXPECT_EQ(store.SetChild(root.get(), longName.c_str(), "binary", "x", 1), nullptr);
    EXPECT_EQ(root->children.size(), 0u);
    EXPECT_EQ(root->childCount, 0);
}

TEST(LodestoreTree, ChildOperationsKeepCountInStep) {
    Tree root(LodestoreObject_New("cfgobj", "null"));
    Lodestore store;
    store.SetChild(root.get(), u"a", "binary", "1", 1);
    store.SetChild(root.get(), u"b", "binary", "2", 1);
    store.SetChild(root.get(), u"a", "binary", "3", 1);  // never replaces
    EXPECT_EQ(root->childCount, 3);
    EXPECT_EQ(Payload(store.FindChild(root.get(), "a")), "1");  // the first of that name

    LodestoreObject* detached = store.DetachChild(root.get(), "b");
    ASSERT_TRUE(detached);
    EXPECT_EQ(root->childCount, 2);
    LodestoreObject_Delete(detached);

    EXPECT_TRUE(store.RemoveChildW(root.get(), u"a"));
    EXPECT_EQ(Payload(store.FindChild(root.get(), "a")), "3");
    EXPECT_TRUE(store.RemoveChild(root.get(), "a"));
    EXPECT_FALSE(store.RemoveChild(root.get(), "a"));
    EXPECT_EQ(root->childCount, 0);
    EXPECT_EQ(store.CompareNames("a", "b"), -1);
    EXPECT_EQ(store.CompareNames("\xC3", "a"), 1);  // unsigned byte order
    EXPECT_EQ(store.CompareNames(std::string(130, 'x').c_str(), std::string(127, 'x').c_str()), 0);
}

TEST(LodestoreWriter, MeasureReservesWholeKilobytes) {
    Tree root(LodestoreObject_New("cfgobj", "null"));
    Lodestore store;
    store.SetChild(root.get(), u"a", "null", nullptr, 0);
    store.SetChild(root.get(), u"b", "null", nullptr, 0);
    EXPECT_EQ(Lodestore_MeasureTree(root.get()), 1536u);
    store.SetChild(root.get(), u"c", "binary", std::string(512, 'x').data(), 512);
    EXPECT_EQ(Lodestore_MeasureTree(root.get()), 2560u);
}

TEST(LodestoreWriter, ChildobjsAndLenComeFromTheChildrenPresent) {
    // The header claims 5 children and a payload, but one child follows it:
    // the tree is written as read, with what it really holds.
    Tree root = Parse(
        "<object:r,type:null,len:0,childobjs:5>\n"
        "<object:p,type:binary,len:2,childobjs:0>xy"
        "<object:q,type:null,len:0,childobjs:0>\n<endobj>\n<endobj>\n<endobj>\n");
    ASSERT_TRUE(root);
    EXPECT_EQ(Shape(root.get()), "r(p(q()))");
    EXPECT_EQ(root->childCount, 5);  // as read
    std::string bytes = WriteTree(root.get());
    EXPECT_EQ(bytes,
              "<object:r,type:null,len:0,childobjs:1>\n"
              "<object:p,type:binary,len:0,childobjs:1>\n"
              "<object:q,type:null,len:0,childobjs:0>\n<endobj>\n<endobj>\n<endobj>\n");
}

// Damaged input: the reader keeps what was sound and never reads or writes
// outside its buffers.
struct DamagedCase {
    const char* what;
    std::string bytes;
    const char* shape;  // "" for no root
};

TEST(LodestoreReader, DamagedInputIsReadAsFarAsItIsSound) {
    const std::string big(300, 'n');
    const DamagedCase cases[] = {
        {"empty", "", ""},
        {"no header", "hello\n", ""},
        {"open header at the end", "<object:cfgobj,type:null,len:0", ""},
        {"cut payload", "<object:r,type:null,len:0,childobjs:1>\n<object:v,type:string,len:6,childobjs:0>1.0",
         "r(v())"},
        {"not an object", "<object:r,type:null,len:0,childobjs:2>\n<thing:x,childobjs:0>\n<object:a,type:null,len:0,childobjs:0>\n",
         "r()"},
        {"no type comma", "<object:r,type:null,len:0,childobjs:1>\n<object:abc type:null len:0 childobjs:0>\n", "r()"},
        {"header over 255 bytes", "<object:r,type:null,len:0,childobjs:1>\n<object:" + big + ",type:null,len:0,childobjs:0>\n",
         "r()"},
        {"name over 127 bytes", "<object:r,type:null,len:0,childobjs:1>\n<object:" + big.substr(0, 140) +
                                    ",type:null,len:0,childobjs:0>\n", "r()"},
        {"len beyond the file", "<object:r,type:null,len:0,childobjs:1>\n<object:v,type:binary,len:2147483647,childobjs:0>x",
         "r()"},
        {"len overflowing", "<object:r,type:null,len:99999999999999999999,childobjs:0>x", ""},
        {"negative len", "<object:r,type:null,len:-7,childobjs:0>\n<endobj>\n", "r()"},
        {"text numbers", "<object:r,type:null,len:abc,childobjs:xyz>\n<endobj>\n", "r()"},
        {"NUL in a header", "<object:r,type:null,len:0,childobjs:1>\n<object:a\0b,type:null,len:0,childobjs:0>\n"s, "r()"},
        {"end markers only", "<endobj>\n<endobj>\n", ""},
        {"objects after the root's end", "<object:r,type:null,len:0,childobjs:0>\n<endobj>\n<object:x,type:null,len:0,childobjs:0>\n",
         "r(x())"},
        {"comma runs", "<object:r,type:,,,len:,,0,childobjs:0>\n<endobj>\n", "r()"},
    };
    for (const DamagedCase& c : cases) {
        Tree root = Parse(c.bytes);
        EXPECT_EQ(root ? Shape(root.get()) : "", c.shape) << c.what;
        if (root) {
            // What was read is written so that it reads back the same.
            std::string once = WriteTree(root.get());
            Tree again = Parse(once);
            ASSERT_TRUE(again) << c.what;
            EXPECT_EQ(WriteTree(again.get()), once) << c.what;
        }
    }
}

TEST(LodestoreReader, DeepNestingStopsTheReader) {
    std::string bytes;
    for (int i = 0; i < 100000; ++i) bytes += "<object:n,type:null,len:0,childobjs:1>\n";
    Tree root = Parse(bytes);
    ASSERT_TRUE(root);
    int depth = 0;
    for (const LodestoreObject* o = root.get(); !o->children.empty(); o = o->children[0]) ++depth;
    EXPECT_EQ(depth, kLodestoreMaxDepth - 1);
}

TEST(LodestoreReader, ChunkBoundariesDoNotMatter) {
    const std::string bytes = kNewSettingsFile + "<object:x,type:binary,len:5,childobjs:0><<>>\n<endobj>\n";
    Tree whole = Parse(bytes);
    ASSERT_TRUE(whole);
    for (size_t step : {1u, 2u, 7u, 1024u}) {
        LodestoreParser parser(static_cast<int64_t>(bytes.size()));
        for (size_t i = 0; i < bytes.size(); i += step)
            parser.Feed(reinterpret_cast<const BYTE*>(bytes.data()) + i, std::min(step, bytes.size() - i));
        Tree root(parser.TakeRoot());
        ASSERT_TRUE(root);
        EXPECT_EQ(WriteTree(root.get()), WriteTree(whole.get())) << step;
    }
}

// A fixed series of mutations of a real settings file (the same on every
// run): the reader never crashes or hangs, and whatever it reads is written
// so that it reads back the same.
TEST(LodestoreReader, FuzzMutationsOfARealFile) {
    std::string real = kNewSettingsFile;
    real.insert(real.size() - 9,
                "<object:UIParam,type:null,len:0,childobjs:2>\n"
                "<object:savesetting,type:null,len:0,childobjs:1>\n"
                "<object:Fav,type:binary,len:12,childobjs:0>PRIV<>endobj<endobj>\n<endobj>\n"
                "<object:watermarksetting,type:null,len:0,childobjs:0>\n<endobj>\n<endobj>\n");
    ASSERT_TRUE(Parse(real));
    const std::string tokens[] = {"<", ">", ",", ":", "endobj", "childobjs", "object", ",type", "len:-1",
                                  "len:99999", "\n", "\0"s};
    std::mt19937 rng(12345);
    for (int run = 0; run < 20000; ++run) {
        SCOPED_TRACE(run);
        std::string m = real;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits && !m.empty(); ++e) {
            size_t at = rng() % m.size();
            switch (rng() % 5) {
                case 0: m[at] = static_cast<char>(rng()); break;
                case 1: m.erase(at, 1 + rng() % 8); break;
                case 2: m.insert(at, tokens[rng() % std::size(tokens)]); break;
                case 3: m.resize(at); break;
                case 4: m.insert(at, m.substr(rng() % m.size(), rng() % 64)); break;
            }
        }
        Tree root = Parse(m);
        if (root) {
            std::string once = WriteTree(root.get());
            Tree again = Parse(once);
            ASSERT_TRUE(again);
            ASSERT_EQ(WriteTree(again.get()), once);
        }
    }
}

TEST(NameList, CreateContainsFree) {
    NameList list{};
    ASSERT_TRUE(NameList_Create(&list));
    EXPECT_EQ(list.count, 32);
    EXPECT_EQ(list.width, 64);
    // An empty name matches a buffer that is still empty.
    EXPECT_TRUE(NameList_Contains(&list, u""));
    for (int i = 0; i < 32; ++i) wcscpy_s16(list.items[i], 64, u"x");
    EXPECT_FALSE(NameList_Contains(&list, u""));
    wcscpy_s16(list.items[31], 64, u"Fine");
    EXPECT_TRUE(NameList_Contains(&list, u"Fine"));
    EXPECT_FALSE(NameList_Contains(&list, u"fine"));
    NameList_Free(&list);
    EXPECT_EQ(list.items, nullptr);
    NameList_Free(&list);  // a second free does nothing
}

}  // namespace
