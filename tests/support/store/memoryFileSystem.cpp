/*
 * Simulates a disk with a page cache, so tests can cut the power or make calls fail. Each file has
 * data, which readers see, and onDisk, which outlives a power cut; writes mark pages dirty, and
 * sync() or writeBack() copies them across. Names work alike: files_ is the present state and
 * namesOnDisk_ that of the last folder sync. Open files and locks remember the value of lives_
 * they were made in, and powerCut() and killProcess() raise it to make them stale. mutex_ guards
 * the files, while gateMutex_ guards only the holding of a sync.
 */
#include "support/store/memoryFileSystem.h"

#include "store/storeError.h"

#include <algorithm>
#include <cstring>

namespace tuvek::testing {

using store::StoreError;

namespace {
constexpr std::uint64_t kPage = 4096;
}  // namespace

// An open file holds the node, not the name, so it keeps working on the same bytes after a rename
// or remove. path_ stays as opened and serves only to match the injected faults.
class MemoryFile final : public store::File {
public:
    MemoryFile(MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Node> node, std::string path)
        : fs_(fs), node_(std::move(node)), path_(std::move(path)), lives_(fs.lives_) {}

    std::uint64_t size() override {
        std::lock_guard lock(fs_.mutex_);
        requirePower();
        return node_->data.size();
    }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::lock_guard lock(fs_.mutex_);
        requirePower();
        const auto& data = node_->data;
        // readLimit makes the file look shorter: with 100 bytes, a limit of 60 and offset 50, a
        // read of 20 gets 10.
        const std::uint64_t end = std::min<std::uint64_t>(data.size(), fs_.readLimit.value_or(UINT64_MAX));
        // Also keeps end - offset below from wrapping round.
        if (offset >= end) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), end - offset);
        if (n > 0) std::memcpy(out.data(), data.data() + offset, n);
        return n;
    }
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(fs_.mutex_);
        requirePower();
        auto& data = node_->data;
        std::size_t n = bytes.size();
        bool fail = false;
        // Fails before a byte is stored or the budget is touched, unlike the budget failure below.
        if (!fs_.failWritePath.empty() && path_.find(fs_.failWritePath) != std::string::npos)
            throw StoreError("injected write failure");
        if (fs_.writeBudget) {
            // A budget of 3 and a write of 10 store 3 bytes and mark their page dirty before the
            // throw, leaving a torn write.
            if (*fs_.writeBudget < n) {
                n = *fs_.writeBudget;
                fail = true;
            }
            *fs_.writeBudget -= n;
        }
        if (data.size() < offset + n) data.resize(offset + n);
        if (n > 0) std::memcpy(data.data() + offset, bytes.data(), n);
        // Ten bytes at 4090 end at 4099 and so dirty pages 0 and 1. The test of n comes first
        // because offset + n - 1 would wrap for an empty write at 0.
        for (std::uint64_t page = offset / kPage; n > 0 && page <= (offset + n - 1) / kPage; ++page)
            node_->dirtyPages.insert(page);
        if (fail) throw StoreError("injected write failure");
    }
    void truncate(std::uint64_t length) override {
        std::lock_guard lock(fs_.mutex_);
        requirePower();
        if (fs_.failTruncate) throw StoreError("injected truncate failure");
        const std::string& only = fs_.failTruncatePath;
        // Matches the end of the path, where the write and sync faults match any part of it. The
        // size check keeps the subtraction from wrapping.
        if (!only.empty() && path_.size() >= only.size() && path_.compare(path_.size() - only.size(), only.size(), only) == 0)
            throw StoreError("injected truncate failure");
        node_->data.resize(length);  // the new length reaches the disk with the next sync
        // Only pages wholly past the new end are forgotten: at length 5000 page 1 stays, as it
        // starts at 4096, and page 2 goes.
        std::erase_if(node_->dirtyPages, [&](std::uint64_t page) { return page * kPage >= length; });
        std::erase_if(node_->lostPages, [&](std::uint64_t page) { return page * kPage >= length; });
    }
    void sync() override {
        {
            // The wait comes before mutex_ is taken, so other threads can go on using the files.
            // What they write meanwhile is still picked up by this sync, and a power cut in that
            // time makes it throw.
            std::unique_lock gate(fs_.gateMutex_);
            if (fs_.holdNext_ && fs_.holdPassing_ > 0) {
                --fs_.holdPassing_;
            } else if (fs_.holdNext_) {
                // Disarmed at once, so later syncs pass while this one waits.
                fs_.holdNext_ = false;
                fs_.holding_ = true;
                fs_.gateOpened_.wait(gate, [this] { return !fs_.holding_; });
            }
        }
        std::lock_guard lock(fs_.mutex_);
        requirePower();
        // Counts attempts, failed ones too.
        ++fs_.syncs_;
        auto& node = *node_;
        const std::set<std::uint64_t> dirty = std::move(node.dirtyPages);
        node.dirtyPages.clear();
        const bool hit = fs_.faultPath.empty() || path_.find(fs_.faultPath) != std::string::npos;
        // failSync fails every matching sync, while failSyncs counts down: 2 fails the next two
        // that match.
        const bool injected = hit && (fs_.failSync || (fs_.failSyncs > 0 && fs_.failSyncs-- > 0));
        if (injected) {
            // The pages are marked clean without reaching the disk, which keeps
            // what it had; dropped, they read back as zeros, or as the disk has them.
            failed_ = true;
            ++fs_.failedSyncs_;
            // Readers still see these bytes but the disk lacks them, and no later sync will copy
            // them unless they are written again.
            if (!fs_.dropPagesOnFailedSync) node.lostPages.insert(dirty.begin(), dirty.end());
            if (fs_.dropPagesOnFailedSync) {
                for (const std::uint64_t page : dirty) {
                    const std::uint64_t begin = page * kPage;
                    const std::uint64_t end = std::min<std::uint64_t>(begin + kPage, node.data.size());
                    for (std::uint64_t i = begin; i < end; ++i)
                        node.data[i] = fs_.droppedPagesReadFromDisk && i < node.onDisk.size() ? node.onDisk[i] : 0;
                }
            }
            throw StoreError("injected sync failure");
        }
        // What was written reaches the disk, and the file's length with it.
        node.onDisk.resize(node.data.size());
        for (const std::uint64_t page : dirty) {
            const std::uint64_t begin = page * kPage;
            const std::uint64_t end = std::min<std::uint64_t>(begin + kPage, node.data.size());
            if (begin < end) std::memcpy(node.onDisk.data() + begin, node.data.data() + begin, end - begin);
            node.lostPages.erase(page);
        }
        // The pages did reach the disk this time, yet this open file goes on reporting its old
        // failure. A newly opened one starts without it.
        if (failed_ && fs_.syncErrorsStick) {
            ++fs_.failedSyncs_;
            throw StoreError("injected sync failure (an earlier one)");
        }
    }

private:
    // Reads lives_, so call it with mutex_ held.
    void requirePower() const {
        if (lives_ != fs_.lives_) throw StoreError("the power went off");
    }
    MemoryFileSystem& fs_;
    std::shared_ptr<MemoryFileSystem::Node> node_;
    std::string path_;
    int lives_;
    bool failed_ = false;  // a sync of this open file failed
};

// The lock sits on the node as the number of the life that took it. Raising lives_ therefore frees
// every lock without visiting the nodes.
class MemoryLock final : public store::FileLock {
public:
    MemoryLock(MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Node> node, std::string path)
        : fs_(fs), node_(std::move(node)), path_(std::move(path)), lives_(fs.lives_) {}
    ~MemoryLock() override {
        std::lock_guard lock(fs_.mutex_);
        // A leftover lock from life 3 must not free the one that life 4 has since taken on the
        // same node.
        if (node_->lockedIn == lives_) node_->lockedIn = -1;
    }
    bool stillAtPath() override {
        std::lock_guard lock(fs_.mutex_);
        if (lives_ != fs_.lives_) return false;  // a dead process sees nothing
        const auto it = fs_.files_.find(path_);
        // Compares nodes, so another file put at the same path counts as not being there.
        return it != fs_.files_.end() && it->second == node_;
    }

private:
    MemoryFileSystem& fs_;
    std::shared_ptr<MemoryFileSystem::Node> node_;
    std::string path_;
    int lives_;
};

// Creates a missing file, known in files_ only until a folder sync. Takes no lock itself: callers
// hold mutex_.
std::shared_ptr<MemoryFileSystem::Node>& MemoryFileSystem::node(const std::string& path) {
    auto& n = files_[path];
    if (!n) {
        n = std::make_shared<Node>();
        n->createdAs = path;
    }
    return n;
}

std::shared_ptr<store::File> MemoryFileSystem::open(const std::string& path, Mode mode) {
    std::lock_guard lock(mutex_);
    auto& n = node(path);
    if (mode == Mode::Truncate) {
        n->data.clear();  // the new length reaches the disk with the next sync
        n->dirtyPages.clear();
    }
    return std::make_shared<MemoryFile>(*this, n, path);
}

bool MemoryFileSystem::exists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return files_.count(path) || dirs_.count(path);
}

void MemoryFileSystem::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    // Only the present name goes. Until a folder sync, a power cut brings the file back.
    files_.erase(path);
}

void MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    if (failRename) throw StoreError("injected rename failure");
    auto it = files_.find(from);
    if (it == files_.end()) throw StoreError("no such file " + from);
    // The target's old node is replaced here, but namesOnDisk_ still has both names as they were
    // until the next folder sync.
    files_[to] = it->second;
    files_.erase(from);
}

void MemoryFileSystem::createDirectories(const std::string& path) {
    std::lock_guard lock(mutex_);
    dirs_.insert(path);
}

// The folder is ignored: one call records the names of all files. Their contents are not synced by
// it.
void MemoryFileSystem::syncDirectory(const std::string&) {
    std::lock_guard lock(mutex_);
    if (failFolderSyncs > 0) {
        --failFolderSyncs;
        throw StoreError("injected folder sync failure");
    }
    ++folderSyncs_;
    namesOnDisk_ = files_;
}

std::unique_ptr<store::FileLock> MemoryFileSystem::lockExclusive(const std::string& path) {
    return lock(path, true);
}

std::unique_ptr<store::FileLock> MemoryFileSystem::lockDataFile(const std::string& path) {
    return lock(path, false);
}

std::unique_ptr<store::FileLock> MemoryFileSystem::lock(const std::string& path, bool emptying) {
    std::lock_guard lock(mutex_);
    auto& n = node(path);
    // Checked before the emptying, so a refused lock leaves the contents alone.
    if (n->lockedIn == lives_) throw StoreError("The box is already open elsewhere (" + path + " is locked).");
    n->lockedIn = lives_;
    if (emptying) {
        n->data.clear();  // the new length reaches the disk with the next sync
        n->dirtyPages.clear();
        n->lostPages.clear();
    }
    return std::make_unique<MemoryLock>(*this, n, path);
}

// Creates the file if it is missing. Bytes changed through the reference mark no page dirty, so a
// sync does not copy them.
MemoryFileSystem::Bytes& MemoryFileSystem::contents(const std::string& path) {
    std::lock_guard lock(mutex_);
    return node(path)->data;
}

// Puts a new node in place with contents and name already on disk, so it survives a power cut.
// Files opened earlier keep the old node.
void MemoryFileSystem::setContents(const std::string& path, Bytes bytes) {
    std::lock_guard lock(mutex_);
    auto n = std::make_shared<Node>();
    n->data = bytes;
    n->onDisk = std::move(bytes);
    n->createdAs = path;
    files_[path] = n;
    namesOnDisk_[path] = n;
}

void MemoryFileSystem::powerCut() {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::shared_ptr<Node>> after = namesOnDisk_;
    std::set<const Node*> named;
    for (const auto& [path, n] : after) named.insert(n.get());
    // A file made as "a.tmp" and renamed to "a" without a folder sync comes back as "a.tmp",
    // beside the former "a". emplace leaves a name that is already taken as it is.
    if (unsyncedCreationsSurvive)
        for (const auto& [path, n] : files_)
            if (!named.count(n.get())) after.emplace(n->createdAs, n);
    for (auto& [path, n] : after) {
        n->data = n->onDisk;
        n->dirtyPages.clear();
        n->lostPages.clear();
    }
    files_ = after;
    namesOnDisk_ = std::move(after);
    ++lives_;
}

// Unlike a power cut, this keeps unsynced writes and names; only open files and locks go stale.
void MemoryFileSystem::killProcess() {
    std::lock_guard lock(mutex_);
    ++lives_;
}

void MemoryFileSystem::writeBack(const std::function<bool()>& pick) {
    std::lock_guard lock(mutex_);
    std::vector<Node*> nodes;
    for (const auto& [path, n] : files_) nodes.push_back(n.get());
    // Files removed or replaced since the last folder sync count too, as a power cut can bring
    // them back.
    for (const auto& [path, n] : namesOnDisk_)
        if (std::find(nodes.begin(), nodes.end(), n.get()) == nodes.end()) nodes.push_back(n.get());
    for (Node* n : nodes) {
        Node& node = *n;
        for (auto page = node.dirtyPages.begin(); page != node.dirtyPages.end();) {
            // Asked once for each dirty page, with mutex_ held.
            if (!pick()) {
                ++page;
                continue;
            }
            const std::uint64_t begin = *page * kPage;
            const std::uint64_t end = std::min<std::uint64_t>(begin + kPage, node.data.size());
            // Grows only as far as this page: with 10000 bytes of data and an empty disk, picking
            // page 1 alone makes onDisk 8192 long.
            if (begin < end && node.onDisk.size() < end) node.onDisk.resize(end);  // a gap before it reads as zeros
            if (begin < end)
                std::copy(node.data.begin() + static_cast<std::ptrdiff_t>(begin),
                      node.data.begin() + static_cast<std::ptrdiff_t>(end),
                      node.onDisk.begin() + static_cast<std::ptrdiff_t>(begin));
            node.lostPages.erase(*page);
            page = node.dirtyPages.erase(page);
        }
    }
}

// With passing at 2, two syncs go through and the third waits.
void MemoryFileSystem::holdNextSync(int passing) {
    std::lock_guard gate(gateMutex_);
    holdNext_ = true;
    holdPassing_ = passing;
}

// Disarms a hold not yet reached; a sync already waiting stays until releaseHeldSync().
void MemoryFileSystem::cancelHold() {
    std::lock_guard gate(gateMutex_);
    holdNext_ = false;
    holdPassing_ = 0;
}

// True only once a sync has arrived and waits, not when a hold is merely armed.
bool MemoryFileSystem::heldSync() const {
    std::lock_guard gate(gateMutex_);
    return holding_;
}

void MemoryFileSystem::releaseHeldSync() {
    {
        std::lock_guard gate(gateMutex_);
        holdNext_ = false;
        holdPassing_ = 0;
        holding_ = false;
    }
    gateOpened_.notify_all();
}

// Looks only at files that have a name now.
bool MemoryFileSystem::holdsLostWrites() const {
    std::lock_guard lock(mutex_);
    for (const auto& [path, n] : files_)
        if (!n->lostPages.empty()) return true;
    return false;
}

int MemoryFileSystem::syncCount() const {
    std::lock_guard lock(mutex_);
    return syncs_;
}

int MemoryFileSystem::folderSyncCount() const {
    std::lock_guard lock(mutex_);
    return folderSyncs_;
}

}  // namespace tuvek::testing

namespace tuvek::testing {

// Counts injected failures and the repeated reports of an earlier one.
int MemoryFileSystem::failedSyncCount() const {
    std::lock_guard lock(mutex_);
    return failedSyncs_;
}

}  // namespace tuvek::testing
