// The one process-wide state record.
#include "startup/sfx_state.h"

SfxState sfx;
