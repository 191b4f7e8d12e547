#pragma once

#include "store/value.h"

namespace tuvek {

// The time seam: production reads the system clock, tests fix the time.
class Clock {
public:
    virtual ~Clock() = default;
    // Now, as a local time (isUtc false), microsecond resolution.
    virtual store::DateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    store::DateTime now() const override;
};

}  // namespace tuvek
