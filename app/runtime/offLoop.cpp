#include "runtime/offLoop.h"

#include "runtime/loopHandOff.h"
#include "store/workerPool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <vector>

namespace tuvek {

namespace {

// Half the cores, at least two threads.
store::WorkerPool& pool() {
    // Lives until exit: a job may still be running while statics go.
    static auto* pool = new store::WorkerPool(static_cast<unsigned>(std::max(2, QThread::idealThreadCount() / 2)));
    return *pool;
}

// A large batch is split into chunks of this many jobs, which run side by side.
constexpr std::size_t kJobsPerChunk = 8;

// Event-loop thread only.
std::vector<detail::OffLoopJob*> queued;

// Finished jobs waiting for the event loop, from any pool thread.
LoopHandOff<std::coroutine_handle<>> finished;

void runChunk(const std::vector<detail::OffLoopJob*>& chunk) {
    std::vector<std::coroutine_handle<>> handles;
    for (detail::OffLoopJob* job : chunk) {
        job->run();
        handles.push_back(job->handle);
    }
    // The posted event orders the jobs' writes before the resumed reads.
    if (finished.addAll(handles))
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                for (auto handle : finished.take()) handle.resume();
            },
            Qt::QueuedConnection);
}

void submitQueued() {
    std::vector<detail::OffLoopJob*> batch;
    batch.swap(queued);
    for (std::size_t at = 0; at < batch.size(); at += kJobsPerChunk) {
        const auto end = batch.begin() + static_cast<std::ptrdiff_t>(std::min(batch.size(), at + kJobsPerChunk));
        pool().submit([chunk = std::vector<detail::OffLoopJob*>(batch.begin() + static_cast<std::ptrdiff_t>(at), end)] {
            runChunk(chunk);
        });
    }
}

}  // namespace

void detail::queueOffLoop(OffLoopJob* job) {
    // Jobs awaited later in this turn join the batch; it leaves once the
    // turn's other events have run.
    if (queued.empty()) QMetaObject::invokeMethod(QCoreApplication::instance(), [] { submitQueued(); }, Qt::QueuedConnection);
    queued.push_back(job);
}

}  // namespace tuvek
