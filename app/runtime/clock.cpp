/*
 * Answers now() straight from nowLocal() and keeps no state between calls.
 */
#include "runtime/clock.h"

#include "text/isoTime.h"

namespace tuvek {

store::DateTime SystemClock::now() const { return nowLocal(); }

}  // namespace tuvek
