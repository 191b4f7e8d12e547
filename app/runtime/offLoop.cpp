#include "runtime/offLoop.h"

#include "store/workerPool.h"

#include <QThread>

#include <algorithm>

namespace tuvek {

void runOffLoop(std::function<void()> job) {
    // Lives until exit: a job may still be running while statics go.
    static auto* pool = new store::WorkerPool(static_cast<unsigned>(std::max(2, QThread::idealThreadCount() / 2)));
    pool->submit(std::move(job));
}

}  // namespace tuvek
