#pragma once

// Counts the connector runs in flight, so shutdown and tests can wait until
// every fire-and-forget run has ended. The engine's services own it.

#include "runtime/workTracker.h"

namespace tuvek {

using RunTracker = WorkTracker;

}  // namespace tuvek
