// A setup package in C:\Pkg with the program's own string table, the process
// exit taken over, and helpers to look at the machine's files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Install/engine/InstallContext.h"
#include "platform/mfc/afxwin.h"
#include "platform/base/text.h"
#include "setup_fixture.h"

// Fixture for deployment tests, built on SetupTest. SetUp copies the string-table library from
// QM_SETUP_RESOURCES into C:\Pkg, loads it and makes it the MFC resource handle. It also turns the
// process exit hook into a thrown ExitCalled and clears message-box and trace records. page_
// starts with Program Files and English, and each message page_ posts is appended to posts_ in
// order, so Progress can pick out the INSTALL_PROGRESS values. TearDown drops the resource handle
// and frees the library before resetting the module, registration and message-box simulation and
// running the base teardown.
class DeployTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        ASSERT_TRUE(std::filesystem::copy_file(QM_SETUP_RESOURCES, Host(u"C:\\Pkg\\own.dll")));
        texts_ = LoadLibraryW(u"C:\\Pkg\\own.dll");
        ASSERT_NE(texts_, nullptr);
        AfxSetResourceHandle(texts_);
        winsim::Process_SetExitHook([](UINT code) { throw ExitCalled{code}; });
        winsim::MessageBox_Clear();
        winsim::Trace_Clear();
        page_.programFiles = u"C:\\Program Files";
        page_.language = u"English";
        page_.post = [this](WPARAM code, LPARAM value) { posts_.push_back({code, value}); };
    }
    void TearDown() override {
        AfxSetResourceHandle(nullptr);
        // texts_ stays null when SetUp stopped before or at the load, so the library is freed only
        // if it was loaded.
        if (texts_) FreeLibrary(texts_);
        winsim::Module_SetOwnHandleFailure(false);
        winsim::Registration_Clear();
        winsim::MessageBox_Clear();
        SetupTest::TearDown();
    }
    bool Exists(const std::u16string& winPath) const { return std::filesystem::exists(Host(winPath)); }
    bool IsFolder(const std::u16string& winPath) const { return std::filesystem::is_directory(Host(winPath)); }
    std::string Read(const std::u16string& winPath) const { return ReadHostFile(Host(winPath)); }
    // Every file and folder below a folder, relative, sorted ("a/", "a/b.txt").
    std::vector<std::string> Tree(const std::u16string& winPath) const {
        std::vector<std::string> out;
        std::filesystem::path top = Host(winPath);
        for (auto& e : std::filesystem::recursive_directory_iterator(top)) {
            // Paths are relative to the top folder with forward slashes, and folders get a closing
            // slash, so "a/" and "a/b.txt" tell a folder from a file.
            std::string rel = std::filesystem::relative(e.path(), top).generic_string();
            out.push_back(e.is_directory() ? rel + "/" : rel);
        }
        // The iterator's order is unspecified, so the listing is sorted to let whole trees compare
        // with one EXPECT_EQ.
        std::sort(out.begin(), out.end());
        return out;
    }
    bool TraceHas(const std::string& part) const {
        for (const std::string& l : winsim::Trace_Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<LPARAM> Progress() const {
        std::vector<LPARAM> out;
        for (auto& [code, value] : posts_)
            if (code == INSTALL_PROGRESS) out.push_back(value);
        return out;
    }

    HMODULE texts_ = nullptr;
    InstallContext page_;
    std::vector<std::pair<WPARAM, LPARAM>> posts_;
};
