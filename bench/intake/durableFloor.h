#pragma once

// The least any durable HTTP intake can do on this machine: a bare server on
// one thread with epoll that appends each request body to one or two files,
// fdatasyncs them once for every batch of requests read together (on the same
// thread, so no hand-over between threads), and only then echoes the bodies.
// No parsing, no store, no Qt. Whatever the intake does on top, its rate at a
// given number of connections stays under this one's.
//
// With Sync::onWorker the serving thread never waits for the disk, as an
// event loop that also draws screens must not: it writes a batch, hands its
// fdatasync to a second thread and goes on reading; the worker reports back
// through an eventfd and the batch is answered then. One sync at a time;
// what arrives meanwhile forms the next batch. The gap between the two rows
// is what that hand-over costs on this machine.

#include <cstdint>
#include <memory>
#include <string>

namespace tuvek::bench {

class DurableFloor {
public:
    enum class Sync { onServingThread, onWorker };

    // Serves on a free loopback port; the files lie in `folder`.
    DurableFloor(const std::string& folder, int files, Sync sync = Sync::onServingThread);
    ~DurableFloor();  // stops serving and removes the files
    DurableFloor(const DurableFloor&) = delete;
    DurableFloor& operator=(const DurableFloor&) = delete;

    std::uint16_t port() const;
    bool isServing() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tuvek::bench
