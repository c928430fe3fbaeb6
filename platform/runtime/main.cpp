// Process entry of the stub: hands the instance and the command line to WinMain.
#include <stdlib.h>
#include <string.h>

#include "startup/startup.h"

enum { STUB_INSTANCE = 1, EXIT_REPORTED_FAILURE = 2 };

int main(int argc, char** argv) {
  // The command line is the program's arguments joined by single blanks, as one text.
  size_t size = 1;
  for (int i = 1; i < argc; i++) size += strlen(argv[i]) + 1;
  char* line = (char*)malloc(size);
  if (!line) return 255;
  line[0] = 0;
  for (int i = 1; i < argc; i++) {
    if (i > 1) strcat(line, " ");
    strcat(line, argv[i]);
  }

  int code = WinMain(STUB_INSTANCE, 0, line, SW_SHOWNORMAL);
  free(line);
  // A run that ended after a failure shown with the stop icon reports it to the caller.
  return WinStopBoxesShown() > 0 ? EXIT_REPORTED_FAILURE : code;
}
