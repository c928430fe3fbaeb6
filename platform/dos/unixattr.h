// What entries made on Unix become on the host: their permission bits, symbolic links, and the
// check that keeps every write out of links.
#pragma once
#include "platform/win16/win16.h"

// True when the entry's path (DOS form, below the folder `root`) or a folder on it is a
// symbolic link, or when the path does not lie below `root`: nothing is written through a link.
BOOL UnixPathCrossesLink(const char* root, const char* path);
// Gives the extracted entry `path` below `root` its Unix mode (the high word of the central
// record's external attributes; 0 gives nothing). Files get their rwx bits limited by the umask,
// folders the same but the owner keeps rwx so the run can still empty and remove them, never
// set-user-ID, set-group-ID or sticky. A link entry, extracted as a file that holds its target,
// becomes the link. False, with nothing changed, where UnixPathCrossesLink is true, and for a
// link whose target is absolute or could lead out of `root`.
BOOL UnixApplyMode(const char* root, const char* path, WORD mode);
