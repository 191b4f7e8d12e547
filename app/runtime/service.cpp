/*
 * Ends services one after another against a shared deadline, which is renewed once, when a wait
 * first runs out.
 */
#include "runtime/service.h"

#include <algorithm>

namespace tuvek {

// The cast drops fractions: 0.9 ms left gives 0.
std::chrono::milliseconds timeLeft(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      deadline - std::chrono::steady_clock::now()));
}

QCoro::Task<bool> stopInReverse(std::vector<Service*> services, std::chrono::milliseconds limit,
                                std::function<void()> cut) {
    using Steady = std::chrono::steady_clock;
    auto deadline = Steady::now() + limit;
    bool cutting = false;
    bool allIdle = true;
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
        Service* service = *it;
        service->stop();
        if (cutting && cut) cut();
        for (;;) {
            const bool idle = co_await service->whenIdle(timeLeft(deadline));
            if (idle) break;
            if (cutting) {
                allIdle = false;
                break;
            }
            // The same service is awaited again under the new deadline. With a limit of 5 s, one
            // still busy at 5 s gets until about 10 s; after that it counts as not idle, and the
            // rest are still stopped but waited for with 0 ms.
            cutting = true;
            if (cut) cut();
            deadline = Steady::now() + limit;
        }
    }
    co_return allIdle;
}

}  // namespace tuvek
