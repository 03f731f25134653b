// The render settings of a printer DC's device, for the programs that drive
// the driver: what no DEVMODE carries (two-pass duplex, booklets, an overlay
// form) is set in the device's RENDERDEVMODE between CreateDC and StartDoc.
// The graphics plug-in exports QmRenderSettings; a program finds it in the
// module that enabled the DC's device.
#pragma once

#include "pcl6/intrface/devmod2.h"
#include "platform/win32.h"

typedef struct _RENDERSETTINGS {
    RENDERPRIVDEVMODE* settings;  // the device's private render settings
    BOOL overlayForm;             // the job prints over a stored overlay form (known after StartDoc)
    BOOL overlayFormFound;        // a file of the form's name is in the forms folder (known after StartDoc)
} RENDERSETTINGS;

#define QM_RENDER_SETTINGS_EXPORT "QmRenderSettings"
// FALSE (and out untouched) for a device this plug-in did not enable.
typedef BOOL (*PFN_QmRenderSettings)(DHPDEV dhpdev, RENDERSETTINGS* out);
