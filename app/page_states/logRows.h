#pragma once

// The one way the log page reads a log box: how many entries it holds and the
// entry at a position of the key order (oldest first), read when asked, plus
// the box's changes as positions. Nothing else of the page touches the box.

#include <QObject>

// After the Qt headers: moc cannot parse what the store's header pulls in first.
#include "store/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tuvek {

namespace store {
class Store;
struct BoxEvent;
}  // namespace store

class LogRows : public QObject {
    Q_OBJECT
public:
    // Lists the box's keys once and follows its changes from then on. A box
    // that cannot be opened reads as empty.
    LogRows(store::Store& store, std::string boxName, QObject* parent = nullptr);
    ~LogRows() override;

    std::size_t count() const { return keys_.size(); }
    // The entry at `position` (0 = oldest); null when it has gone meanwhile.
    store::Value at(std::size_t position) const;

    // A burst of changes larger than this re-reads the key list instead of
    // following the changes one by one.
    static constexpr std::size_t kResyncGap = 256;

Q_SIGNALS:
    void inserted(std::size_t position);  // count() has grown by one
    void replaced(std::size_t position);
    void removed(std::size_t position);   // count() has shrunk by one
    void reset();                         // the key list was read afresh

private:
    void changed(const store::BoxEvent& event);
    void resync();
    std::size_t boxLength() const;

    store::Store& store_;
    std::string boxName_;
    std::vector<store::Key> keys_;  // key order
    std::uint64_t listener_ = 0;
};

}  // namespace tuvek
