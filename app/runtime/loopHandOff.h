#pragma once

// Items handed from other threads to the event loop with one posted event per
// batch instead of one per item: the hand-over that makes a batch posts the
// event, and the event takes every item handed over before it runs.
//
//   if (inbox.add(item)) post([] { for (auto& item : inbox.take()) ...; });

#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace tuvek {

template <class T>
class LoopHandOff {
public:
    // Any thread. True when the caller must post the event that takes them.
    bool add(T item) {
        const std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        return items_.size() == 1;
    }
    template <class Range>
    bool addAll(const Range& items) {
        const std::lock_guard lock(mutex_);
        const bool first = items_.empty();
        items_.insert(items_.end(), std::begin(items), std::end(items));
        return first && !items_.empty();
    }

    // The event loop: everything handed over so far.
    std::vector<T> take() {
        std::vector<T> out;
        const std::lock_guard lock(mutex_);
        out.swap(items_);
        return out;
    }

private:
    std::mutex mutex_;
    std::vector<T> items_;
};

}  // namespace tuvek
