/*
 * Lends sessions to callers and limits how many exist at once. execute and ping take one through
 * acquire and hold it in a Lease, whose destructor hands it to release, which keeps it idle or
 * closes it. open_ and idle_ change only under mutex_, while connections are opened, checked and
 * closed outside it, so a slow server does not block the other callers.
 */
#include "database/pool.h"

#include <utility>

namespace bridge::database {

// Gives the session back to the pool however the statement ends.
class Pool::Lease {
public:
    Lease(Pool& pool, std::unique_ptr<Session> session) : pool_(pool), session_(std::move(session)) {}
    ~Lease() { pool_.release(std::move(session_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Session& operator*() const { return *session_; }

private:
    Pool& pool_;
    std::unique_ptr<Session> session_;
};

Pool::Pool(Opener opener, std::size_t maxOpen, std::size_t maxIdle)
    : opener_(std::move(opener)), maxOpen_(maxOpen == 0 ? 1 : maxOpen), maxIdle_(maxIdle) {}

std::unique_ptr<Session> Pool::openCounted() {
    // The slot is already counted in open_; give it back when opening fails.
    try {
        auto session = opener_();
        if (session) return session;
        // Thrown inside the try so that the catch below also frees the slot for a null session;
        // acquire therefore never returns null.
        throw DatabaseError("driver gave no connection");
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            --open_;
        }
        freed_.notify_one();
        throw;
    }
}

std::unique_ptr<Session> Pool::acquire() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!idle_.empty()) {
            auto session = std::move(idle_.back());
            idle_.pop_back();
            lock.unlock();
            if (session->alive()) return session;
            // Closed by the server while idle: replace it in the same slot.
            session.reset();
            return openCounted();
        }
        if (open_ < maxOpen_) {
            ++open_;
            lock.unlock();
            return openCounted();
        }
        // The loop tests both conditions again after waking, since another caller may already have
        // taken the session or the slot.
        freed_.wait(lock);
    }
}

void Pool::release(std::unique_ptr<Session> session) {
    std::unique_ptr<Session> dropped;
    {
        std::lock_guard lock(mutex_);
        if (session && !session->broken() && idle_.size() < maxIdle_) {
            idle_.push_back(std::move(session));
        } else {
            dropped = std::move(session);
            --open_;
        }
    }
    freed_.notify_one();
    // dropped closes its connection here, outside the lock.
}

void Pool::ping() {
    Lease lease(*this, acquire());
}

void Pool::execute(const std::string& query, std::span<const SqlValue> args, ResultSink& sink) {
    for (int attempt = 0;; ++attempt) {
        Lease lease(*this, acquire());
        try {
            (*lease).run(query, args, sink);
            return;
        } catch (const DatabaseError& e) {
            // The lease ends with this pass, so a broken session gives up its slot before the next
            // acquire. With maxOpen_ at 1 the retry would otherwise wait for itself.
            if (!e.notSent() || attempt > 0) throw;
        }
    }
}

std::size_t Pool::openCount() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::size_t Pool::idleCount() const {
    std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace bridge::database
