#pragma once

// The least any durable HTTP intake can do on this machine: a bare server on
// one thread with epoll that appends each request body to one or two files,
// fdatasyncs them once for every batch of requests read together (on the same
// thread, so no hand-over between threads), and only then echoes the bodies.
// No parsing, no store, no Qt. Whatever the intake does on top, its rate at a
// given number of connections stays under this one's.

#include <cstdint>
#include <memory>
#include <string>

namespace tuvek::bench {

class DurableFloor {
public:
    // Serves on a free loopback port; the files lie in `folder`.
    DurableFloor(const std::string& folder, int files);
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
