// Questions about the PC before anything is installed: connected USB
// printers of the configured models, USB-only models, the package's INF
// files, and queues that already use a configured model's driver.
//
// `UsbDetect` finds the connected USB printers of the configured models (the first six printer
// devices, their "Port Number") and answers the package presence and installed-model checks.
#pragma once

#include <vector>

#include "platform/win32.h"

// A model of the wizard's list: connection type ("1": USB only) and name.
struct ModelRecord {
    WCHAR szType[256];
    WCHAR szModel[256];
};
static_assert(sizeof(ModelRecord) == 1024);

struct ConfigEntry;
// Appends a model record (type from the attribute, name from the text, each
// cut to 127 characters) for each "Model_Info" entry.
void AppendModelRecords(const std::vector<ConfigEntry>& entries, std::vector<ModelRecord>& models);

// One connected USB printer of a configured model.
struct UsbPrinterRecord {
    WCHAR szModel[260];
    WCHAR szPort[256];
    WCHAR szUnused[256];
};
static_assert(sizeof(UsbPrinterRecord) == 1544);

// Appends a record for each connected USB printer of a configured model, in
// the system's device order (only the first six printer devices are
// examined; a failing interface query ends the search, keeping what was
// found).
void FindUsbPrinterPorts(std::vector<UsbPrinterRecord>& records);
// 1 and the model's name (260 characters) when a "/SERTUP_INFO/USB/USB_Info"
// entry starts the instance id (ASCII letters in any case; the last matching
// entry wins); else 0 and model untouched.  Only specific entries count: an
// enumerator, a backslash and a device part, both non-empty, no wildcard.
int MatchUsbDeviceId(const WCHAR* instanceId, WCHAR* model);
// True when a "USB_Info" text is specific enough to match devices by.
bool IsSpecificUsbEntry(const WCHAR* text);
int IsUsbOnlyModel(const WCHAR* model, const std::vector<ModelRecord>& models);
// 1 when the printer INF of the package lies beside the program (0 for an
// empty INF text).
int IsPrinterInfPresent();
// 1 when the model's scanner INF lies beside the program or none is configured.
int IsScannerInfPresent(const WCHAR* model);
// 1 when a local queue's driver name equals a configured model (exact case).
int IsModelPrinterInstalled();
