// The scanner's TWAIN data-source files copied below the Windows drive.
#include "Install/removal/RemovalFiles.h"
#include "Install/engine/TwainFiles.h"
#include "deploy_fixture.h"

namespace {

class Twain : public DeployTest {
protected:
    void Load(const std::string& destinations, const std::string& files) {
        LoadDoc("<SERTUP_INFO><TwainFile>" + files + destinations + "</TwainFile></SERTUP_INFO>");
    }
    static std::string Dst(const char* model, const char* text) {
        return std::string("<DstName ID=\"") + model + "\">" + text + "</DstName>";
    }
    static std::string Src(const char* text) { return std::string("<sourcefile>") + text + "</sourcefile>"; }
};

TEST_F(Twain, CopyMatrix) {
    WriteFile(u"C:\\Pkg\\x64\\Twain\\vornads.ds", "x64 source");
    WriteFile(u"C:\\Pkg\\x32\\Twain\\vornads.ds", "x32 source");
    WriteFile(u"C:\\Pkg\\Twain\\common.dll", "common");
    Load(Dst("QM-L740P", "\\Windows\\twain_32\\Vorna\\") + Dst("QM-L740P", "\\Windows\\twain_64\\Vorna\\") +
             Dst("QM-L740U", "\\Windows\\twain_32\\Other\\") + Dst("QM-L740P", "\\..\\Outside\\"),
         Src("%Systembit%\\Twain\\vornads.ds") + Src("Twain\\missing.ds") + Src("Twain\\common.dll"));
    // An older copy is overwritten.
    WriteFile(u"C:\\Windows\\twain_64\\Vorna\\vornads.ds", "old");
    page_.model = u"QM-L740P";  // the copy does not ask whether the model is multifunction
    CopyTwainFiles(page_);
    EXPECT_EQ(Tree(u"C:\\Windows\\twain_32"), (std::vector<std::string>{"Vorna/", "Vorna/common.dll", "Vorna/vornads.ds"}));
    EXPECT_EQ(Tree(u"C:\\Windows\\twain_64"), (std::vector<std::string>{"Vorna/", "Vorna/common.dll", "Vorna/vornads.ds"}));
    EXPECT_EQ(Read(u"C:\\Windows\\twain_64\\Vorna\\vornads.ds"), "x64 source");
    EXPECT_FALSE(Exists(u"C:\\Outside"));
    EXPECT_TRUE(TraceHas("config path refused"));

    // The 32-bit build copies its own files.
    SetBuildVariant(kBuild32);
    CopyTwainFiles(page_);
    EXPECT_EQ(Read(u"C:\\Windows\\twain_64\\Vorna\\vornads.ds"), "x32 source");

    // A model without destinations gets nothing; a destination without its
    // closing backslash is still a folder.
    page_.model = u"QM-L740X";
    CopyTwainFiles(page_);
    Load(Dst("QM-L740X", "\\Windows\\twain_32\\NoSlash"), Src("Twain\\common.dll"));
    CopyTwainFiles(page_);
    EXPECT_EQ(Read(u"C:\\Windows\\twain_32\\NoSlash\\common.dll"), "common");
    EXPECT_FALSE(Exists(u"C:\\Windows\\twain_32\\Other"));
}

// The removal finds each file where the copy put it, a destination written
// with its closing backslash or without; another file in the folder stays.
TEST_F(Twain, RemovalTakesWhatTheCopyPut) {
    WriteFile(u"C:\\Pkg\\x64\\Twain\\vornads.ds", "x64 source");
    Load(Dst("QM-L740P", "\\Windows\\twain_32\\Slash\\") + Dst("QM-L740P", "\\Windows\\twain_64\\NoSlash"),
         Src("%Systembit%\\Twain\\vornads.ds"));
    page_.model = u"QM-L740P";
    CopyTwainFiles(page_);
    WriteFile(u"C:\\Windows\\twain_64\\NoSlash\\other.ds", "another product");
    for (const char16_t* copied : {u"C:\\Windows\\twain_32\\Slash\\vornads.ds", u"C:\\Windows\\twain_64\\NoSlash\\vornads.ds"})
        ASSERT_TRUE(Exists(copied)) << winsim::Narrow(copied);
    DeleteTwainFiles();
    EXPECT_EQ(Tree(u"C:\\Windows\\twain_32"), std::vector<std::string>{"Slash/"});
    EXPECT_EQ(Tree(u"C:\\Windows\\twain_64"), (std::vector<std::string>{"NoSlash/", "NoSlash/other.ds"}));
}

}  // namespace
