// Services the settings core calls that other modules provide.
//
// Each has a default here until its module exists; the module that provides
// it takes the declaration into its own header and removes the default from
// Services.cpp.
#pragma once

#include "App/OptInfo.h"
#include "App/SysParam.h"
#include "App/TextTable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Power-up state of the defaults below. A module that takes over a service
// resets its own state in the board's power-up.
void ServicesReset();

// Provided by their modules (declared there): arbitrary-waveform files,
// storage media and file lists, the selector and the file browser.
#include "BaseWave/ArbFile.h"
#include "BaseWave/ArbSelect.h"
#include "Utility/FileBrowser.h"
#include "Utility/StorageMedia.h"

// Communication threads and the USB personality.
#include "Communication/CommThreadMng.h"

// GetConfigNotUsedName gives the first name namebase + 000..998 + strType
// that is not a display name of the generic file list (the "998" name when
// all are taken), in a static buffer.
char* GetConfigNotUsedName(const char* namebase, const char* strType);
