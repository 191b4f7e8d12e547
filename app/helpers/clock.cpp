/*
 * Implements the system clock by passing on nowLocal(), holding no time itself.
 */
#include "helpers/clock.h"

#include "helpers/isoTime.h"

namespace tuvek {

store::DateTime SystemClock::now() const { return nowLocal(); }

}  // namespace tuvek
