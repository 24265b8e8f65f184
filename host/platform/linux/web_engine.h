// How the toolkit and the web engine are set up for a read-only document
// viewer: one page, loaded from memory, drawn without the GPU.
#pragma once

#include <webkit2/webkit2.h>

namespace sorvel::platform::linux_gtk {

// gtk_init, without GL in this process.
void initToolkit();

// The context of the one web view (a new reference).
WebKitWebContext* newViewerContext();

// The settings of the one web view (a new reference).
WebKitSettings* newViewerSettings();

}  // namespace sorvel::platform::linux_gtk
