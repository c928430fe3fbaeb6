// SIGINT, SIGTERM and SIGHUP: passed on to the running command, or the run stops safely.
#include <errno.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>
#include "platform/win16/area.h"
#include "platform/win16/runmode.h"

void (*RunRestoreTerminal)();

// The handler only records and wakes; the run ends at its next safe point, so a second signal
// cannot cut the cleanup short.
static void OnSignal(int number) {
  int saved = errno;
  pid_t group = KernelCommandGroup();
  if (!(group > 0 && kill(-group, number) == 0) && !TheRunMode.signal) TheRunMode.signal = number;
  KernelWake();
  errno = saved;
}

void RunSignalsInstall() {
  static bool installed;
  if (installed) return;
  installed = true;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  static const int Caught[] = {SIGINT, SIGTERM, SIGHUP};
  for (int number : Caught) sigaction(number, &action, 0);
}

void RunSafePoint() {
  int number = TheRunMode.signal;
  if (!number) return;
  if (RunRestoreTerminal) RunRestoreTerminal();
  AreaRemoveWritten();
  _exit(EXIT_SIGNAL_BASE + number);
}
