// The one record of the run's own options and observations (see runmode.h).
#include "platform/win16/runmode.h"

RunMode TheRunMode = {0, false, false, false, false, 0, 0, -1, 0, false, false, false, 0, 0, 0};
