#include "runtime/service.h"

#include <algorithm>

namespace tuvek {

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
            const auto left =
                std::max(std::chrono::milliseconds(0),
                         std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()));
            const bool idle = co_await service->whenIdle(left);
            if (idle) break;
            if (cutting) {
                allIdle = false;
                break;
            }
            cutting = true;
            if (cut) cut();
            deadline = Steady::now() + limit;
        }
    }
    co_return allIdle;
}

}  // namespace tuvek
