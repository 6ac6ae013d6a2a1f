#pragma once

#include "platform/file_actions.h"

namespace tallyra {

// org.freedesktop.FileManager1.ShowItems on the session bus: the file manager opens the folder
// with the files selected. The URLs travel as a D-Bus string list, never inside a command.
DesktopFileRevealer::ShowItems fileManagerOnSessionBus();

} // namespace tallyra
