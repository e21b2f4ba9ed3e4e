// The real terminal: the fd console and the signal side that gives the
// terminal back as it was found.
#pragma once

#include "console/fdconsole.h"
#include "console/signals.h"
