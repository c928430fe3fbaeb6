// Setup launch and cleanup: the temporary folder, starting the command and waiting, removal.
#pragma once
#include "startup/sfx_state.h"

void ReserveTempName();
BOOL CreateExtractFolder();
LaunchOutcome LaunchAndWait();
int PumpMessages();
void RemoveExtractFolder();
BOOL RemoveFolderTree(char* path);
