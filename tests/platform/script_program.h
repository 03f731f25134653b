// Programs of a test machine written as shell scripts: the process starter
// runs them as it runs any program of the machine.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/machine_fixture.h"

class ScriptProgramTest : public MachineTest {
protected:
    // C:\Tools\<name> holding the script body; returns its Windows path.
    std::u16string Program(const std::u16string& name, const std::string& body) {
        std::u16string win = u"C:\\Tools\\" + name;
        std::string host = Host(win);
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        std::ofstream(host) << "#!/bin/sh\n" << body << "\n";
        ::chmod(host.c_str(), 0755);
        return win;
    }
};
