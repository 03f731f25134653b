// The stand-in cmd.exe's batch interpreter, which runs the uninstaller's
// self-delete batch: any bytes as a batch file's text, run to its end (or
// its step limit).  It ends, and it deletes only what a "del" line names: a
// file the batch never names stays.  Input: the batch text (ANSI).
#include <cstdlib>

// The interpreter lives in the system programs' source; its entry is renamed
// so that the fuzzer's own entry is the program's.
#define main SystemProgramsMain
#include "platform/system32/system_programs.cpp"
#undef main

#include "support/fuzz_machine.h"

using qmfuzz::Check;

namespace {

void Seeds(const qmfuzz::SeedSink& write)
{
    const std::string batch = "@echo off\r\nset n=0\r\n:again\r\nset /a n+=1\r\n"
                              "if exist \"C:\\fuzz\\gone.txt\" del \"C:\\fuzz\\gone.txt\"\r\n"
                              "if %n% lss 3 goto again\r\nping -n 2 127.0.0.1 >nul\r\n"
                              "if not exist \"C:\\fuzz\\setup.exe\" goto end\r\n:end\r\ndel \"%~f0\"\r\n";
    write("self-delete", std::vector<uint8_t>(batch.begin(), batch.end()));
}

bool Mentions(const std::string& text, const std::string& word)
{
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find(word) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qmfuzz::Start(false, Seeds);
    setenv("QM_BATCH_SECOND_MS", "0", 1);
    CreateDirectoryW(u"C:\\fuzz", nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const uint8_t keep[] = "kept";
    if (!qmfuzz::WriteMachineFile(u"C:\\fuzz\\keep.txt", keep, 4)) qmfuzz::Broken("cannot write a file");
    int n = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string text(static_cast<size_t>(std::max(n, 0)), u'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
    Batch batch;
    batch.maxSteps = 2000;  // a looping batch ends as at its real limit, sooner
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string::npos) end = text.size();
        batch.lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const int code = batch.Run();
    Check(code == 0 || code == 1, "the batch ends with another code");
    // "keep" can also come from a variable's text, which the batch holds too.
    if (!Mentions(bytes, "keep") && !Mentions(bytes, "%") && !Mentions(bytes, "*") && !Mentions(bytes, "?"))
        Check(GetFileAttributesW(u"C:\\fuzz\\keep.txt") != INVALID_FILE_ATTRIBUTES, "a file the batch never names is deleted");
    return 0;
}
