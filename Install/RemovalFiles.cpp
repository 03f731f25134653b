#include "Install/RemovalFiles.h"

namespace {
void TraceOp(const std::u16string& op) { OutputDebugStringW((u"removal op " + op).c_str()); }
std::u16string Text(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }
}  // namespace

void DeleteSpoolerComponentFiles() { TraceOp(u"DeleteSpoolerComponentFiles"); }
void DeleteComponentFiles() { TraceOp(u"DeleteComponentFiles"); }
void DeleteTwainFiles() { TraceOp(u"DeleteTwainFiles"); }
void DeleteProgramFiles() { TraceOp(u"DeleteProgramFiles"); }
int DeleteUiDataFile() {
    OutputDebugStringW(u"removal step DeleteUiDataFile");
    return 0;
}
int DeleteFaxDataFile() {
    OutputDebugStringW(u"removal step DeleteFaxDataFile");
    return 0;
}
int DeleteStartMenuFolder(const WCHAR* model, WCHAR*) {
    TraceOp(u"DeleteStartMenuFolder " + Text(model));
    return 1;
}
void RemoveInstallFolders(const WCHAR*) { TraceOp(u"RemoveInstallFolders"); }
int RemoveProfileFolders() {
    TraceOp(u"RemoveProfileFolders");
    return 0;
}
int RemoveOemInfFiles(const WCHAR* model, const WCHAR*) {
    TraceOp(u"RemoveOemInfFiles " + Text(model));
    return 0;
}
void RemoveInstallFolderBelow(const WCHAR* base) { TraceOp(u"RemoveInstallFolderBelow " + Text(base)); }
void RemoveStoreItems(const WCHAR* driverFolder) { TraceOp(u"RemoveStoreItems " + Text(driverFolder)); }
bool JoinInstallFolderSteps(std::u16string& joined) {
    joined.clear();
    return true;
}

void RemoveProductRegistrationOf(const std::vector<ModelRecord>&, WCHAR*) { TraceOp(u"RemoveProductRegistrationOf"); }
int DeleteProductKeys(const WCHAR* name) {
    TraceOp(u"DeleteProductKeys " + Text(name));
    return 0;
}
int DeleteSoftwarePrinterKey(const WCHAR* name) {
    TraceOp(u"DeleteSoftwarePrinterKey " + Text(name));
    return 0;
}
int DeleteUserSoftwareKey() {
    TraceOp(u"DeleteUserSoftwareKey");
    return 0;
}
int DeleteMonitorRunValue() {
    TraceOp(u"DeleteMonitorRunValue");
    return 0;
}
void DeleteStartUpRunValues() { TraceOp(u"DeleteStartUpRunValues"); }
int DeleteUpdateToolKey(const WCHAR* model) {
    TraceOp(u"DeleteUpdateToolKey " + Text(model));
    return 0;
}
int DeleteWow6432Keys(const WCHAR*) {
    TraceOp(u"DeleteWow6432Keys");
    return 0;
}
void DeleteImagingClassKeys(std::u16string classKeyPath, const WCHAR*) { TraceOp(u"DeleteImagingClassKeys " + classKeyPath); }
void DeleteImagingClassKey(std::u16string path, const WCHAR*) { TraceOp(u"DeleteImagingClassKey " + path); }
int DeleteKeyRecursive(HKEY, WCHAR* path) {
    TraceOp(u"DeleteKeyRecursive " + Text(path));
    return 1;
}
void DeleteRegistryTree(HKEY, const WCHAR* path) { TraceOp(u"DeleteRegistryTree " + Text(path)); }
void DeleteDriverRegistryKeys(const std::vector<ModelRecord>&) { TraceOp(u"DeleteDriverRegistryKeys"); }
void DeletePrinterRegistryKeys(const std::vector<ModelRecord>&) { TraceOp(u"DeletePrinterRegistryKeys"); }
int DeletePrinterClassKeys() {
    TraceOp(u"DeletePrinterClassKeys");
    return 0;
}
