#include "page_states/logRows.h"

#include "store/box.h"
#include "store/store.h"

#include <QDebug>

#include <algorithm>

namespace tuvek {

LogRows::LogRows(store::Store& store, std::string boxName, QObject* parent)
    : QObject(parent), store_(store), boxName_(std::move(boxName)) {
    try {
        store::Box& box = store_.openBox(boxName_);
        keys_ = box.keys();
        listener_ = box.listen([this](const store::BoxEvent& event) { changed(event); });
    } catch (const std::exception& e) {
        qDebug().noquote() << "Log rows:" << e.what();
    }
}

LogRows::~LogRows() {
    try {
        if (listener_) store_.openBox(boxName_).unlisten(listener_);
    } catch (const std::exception& e) {
        qDebug().noquote() << "Log rows:" << e.what();
    }
}

store::Value LogRows::at(std::size_t position) const {
    if (position >= keys_.size()) return {};
    try {
        const store::Value* value = store_.openBox(boxName_).get(keys_[position]);
        return value ? *value : store::Value();
    } catch (const std::exception&) {
        return {};
    }
}

std::size_t LogRows::boxLength() const {
    try {
        return store_.openBox(boxName_).length();
    } catch (const std::exception&) {
        return 0;
    }
}

void LogRows::resync() {
    try {
        keys_ = store_.openBox(boxName_).keys();
    } catch (const std::exception&) {
        keys_.clear();
    }
    emit reset();
}

// Events arrive after the change, one per entry, maybe many in one turn: by
// then the box may be ahead of the key list. A large gap (a log emptied, a
// burst of records) is read afresh once, so a long log never pays one shift
// of its key list per entry.
void LogRows::changed(const store::BoxEvent& event) {
    const std::size_t length = boxLength();
    const std::size_t gap = length > keys_.size() ? length - keys_.size() : keys_.size() - length;
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), event.key);
    const bool known = it != keys_.end() && *it == event.key;
    const auto position = static_cast<std::size_t>(it - keys_.begin());
    if (event.deleted) {
        if (!known) return;  // already gone in a re-read
        if (length == 0 || gap > kResyncGap) return resync();
        keys_.erase(it);
        emit removed(position);
        return;
    }
    if (known) {
        emit replaced(position);
        return;
    }
    if (gap > kResyncGap) return resync();
    keys_.insert(it, event.key);
    emit inserted(position);
}

}  // namespace tuvek
