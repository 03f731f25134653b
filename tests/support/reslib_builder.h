// Writes a small resource library (the compiled layout of
// platform/resources/resfile.h) for tests: strings, dialog templates and raw
// resources, so that a test can give the plug-in a language library that
// lacks some templates.
#pragma once

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/resources/resfile.h"
#include "platform/win32.h"
#include "support/le_bytes.h"

class ResLibBuilder {
public:
    ResLibBuilder& String(UINT id, const std::u16string& text) {
        strings_[id] = text;
        return *this;
    }
    ResLibBuilder& Dialog(WORD id, std::vector<BYTE> tmpl) {
        raw_[{winsim::resfile::kRtDialog, id}] = std::move(tmpl);
        return *this;
    }
    ResLibBuilder& Raw(WORD type, WORD id, std::vector<BYTE> data) {
        raw_[{type, id}] = std::move(data);
        return *this;
    }

    bool Write(const std::string& hostPath) const {
        std::map<std::pair<WORD, WORD>, std::vector<BYTE>> all = raw_;
        std::map<WORD, std::vector<std::u16string>> blocks;
        for (auto& [id, s] : strings_) {
            auto& b = blocks[static_cast<WORD>((id >> 4) + 1)];
            b.resize(16);
            b[id & 15] = s;
        }
        for (auto& [block, texts] : blocks) {
            std::vector<BYTE> d;
            for (auto& s : texts) {
                PutLe16(d, static_cast<WORD>(s.size()));
                for (char16_t c : s) PutLe16(d, c);
            }
            all[{winsim::resfile::kRtString, block}] = d;
        }
        std::vector<BYTE> out(winsim::resfile::kMagic, winsim::resfile::kMagic + 8);
        PutLe32(out, static_cast<DWORD>(all.size()));
        PutLe32(out, 0);
        size_t dataAt = out.size() + all.size() * winsim::resfile::kEntrySize;
        std::vector<BYTE> data;
        for (auto& [key, bytes] : all) {
            while ((dataAt + data.size()) % 4) data.push_back(0);
            PutLe16(out, key.first);
            PutLe16(out, key.second);
            PutLe16(out, 0x0409);
            PutLe16(out, 0);
            PutLe32(out, static_cast<DWORD>(dataAt + data.size()));
            PutLe32(out, static_cast<DWORD>(bytes.size()));
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        out.insert(out.end(), data.begin(), data.end());
        std::ofstream f(hostPath, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        return static_cast<bool>(f);
    }

private:
    std::map<UINT, std::u16string> strings_;
    std::map<std::pair<WORD, WORD>, std::vector<BYTE>> raw_;
};
