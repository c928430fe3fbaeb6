// Process entry of the stub: takes our own options out, hands the instance and the rest of the
// command line to WinMain, and ends with the run's exit status.
#include <stdlib.h>
#include <string.h>

#include "platform/display/display.h"
#include "entry/options.h"
#include "platform/win16/area.h"
#include "platform/win16/runmode.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  RunAction action = TakeOptions(&argc, argv);
  if (action == ACTION_USAGE_ERROR) return EXIT_USAGE;
  if (action != ACTION_RUN) return RunInspection(action);
  // From here a Ctrl-C, kill or closed terminal ends the run at its next safe point, with the
  // terminal restored and what was written removed (or reaches the command while it runs).
  RunRestoreTerminal = DisplayRestoreTerminal;
  RunSignalsInstall();

  // The command line is the remaining arguments joined by single blanks, as one text.
  size_t size = 1;
  for (int i = 1; i < argc; i++) size += strlen(argv[i]) + 1;
  char* line = (char*)malloc(size);
  if (!line) return EXIT_STUB_FAILURE;
  line[0] = 0;
  for (int i = 1; i < argc; i++) {
    if (i > 1) strcat(line, " ");
    strcat(line, argv[i]);
  }

  WinMain(STUB_INSTANCE, 0, line, SW_SHOWNORMAL);
  free(line);
  return RunExitStatus();
}
