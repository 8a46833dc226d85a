// The platform's common file dialogs for IWebContext's dialog operations.
#pragma once

#include <windows.h>

#include <string>

#include "deskshell/ShellHost_win.h"

// Shows the dialog modally on the calling thread (which it puts in a COM
// apartment for the time) and returns the chosen path, or the paths joined
// by ";", or empty text when it was cancelled.
std::u16string RunCommonDialog(EDialogKind kind, HWND owner, const std::u16string& title,
                               const std::u16string& defaultFileName, const std::u16string& acceptTypes);

// Cancels the dialogs a thread shows.
void CloseThreadDialogs(DWORD threadId);
