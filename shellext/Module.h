// What the whole module shares: its instance, its object count, the class id of the shell
// extension read from the registry script, and the process-wide device settings.
#pragma once

#include <windows.h>

namespace quarn::shellext {

class STISettings;

HINSTANCE ModuleInstance();
void ModuleLock();
void ModuleUnlock();
STISettings* ProcessSettings();

// CLSID_TestShellExt: filled at load from the script's ContextMenuHandlers entry; all zero when
// the script cannot be read or its id cannot be parsed.
extern CLSID CLSID_TestShellExt;
extern const CLSID CLSID_TestUIExtension;

}  // namespace quarn::shellext
