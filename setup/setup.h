// Setup launch and cleanup: the temporary folder, starting the command and waiting, removal.
#pragma once
#include "startup/sfx_state.h"

void ReserveTempName();
BOOL CreateExtractFolder();
LaunchOutcome LaunchAndWait();
int PumpMessages();
// One turn of a waiting loop: PumpMessages, then a short sleep when nothing was waiting.
void WaitTurn();
void RemoveExtractFolder();
BOOL RemoveFolderTree(char* path);
