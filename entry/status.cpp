// The exit status of a run, made from what the stand-ins saw of it (see runmode.h).
#include <stdio.h>

#include "entry/options.h"
#include "platform/win16/runmode.h"
#include "startup/startup.h"

// Was the last message box the table's text `message` (answered `answer`, 0: any answer)?
static bool LastBox(int message, int answer) {
  return sfx.messageBase && TheRunMode.lastBoxText == GetMessageText(message) &&
         (!answer || TheRunMode.lastBoxAnswer == answer);
}

int RunExitStatus() {
  const RunMode& r = TheRunMode;
  if (r.execStatus) return r.execStatus;
  if (LastBox(MSG_ASK_ABORT_UNZIP, IDYES)) return EXIT_CANCELLED;
  if (r.stopBoxShown || LastBox(MSG_FOLDER_NOT_ENTERED, 0)) return EXIT_STUB_FAILURE;
  if (r.unanswered) {
    // Nobody could answer a dialog; the boxes said nothing, so say why here.
    if (HeaderFlags() & FLAG_PASSWORD)
      fprintf(stderr, "%s: No password specified (--password-stdin reads it)\n", ProgramName);
    else
      fprintf(stderr, "%s: stopped: a dialog needed an answer\n", ProgramName);
    return EXIT_STUB_FAILURE;
  }
  if (r.cancelled) return EXIT_CANCELLED;
  if (r.commandStatus >= 0) return r.commandStatus;
  if (r.noexec) return 0;   // extracted, and nothing was to run
  fprintf(stderr, "%s: the job did not run to its end\n", ProgramName);
  return EXIT_STUB_FAILURE;
}
