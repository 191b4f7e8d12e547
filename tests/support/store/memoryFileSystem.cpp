#include "support/store/memoryFileSystem.h"

#include "store/storeError.h"

#include <algorithm>
#include <cstring>

namespace tuvek::testing {

using store::StoreError;

class MemoryFile final : public store::File {
public:
    MemoryFile(MemoryFileSystem& fs, std::shared_ptr<MemoryFileSystem::Bytes> data, std::string path)
        : fs_(fs), data_(std::move(data)), path_(std::move(path)) {}

    std::uint64_t size() override {
        std::lock_guard lock(fs_.mutex_);
        return data_->size();
    }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::lock_guard lock(fs_.mutex_);
        const std::uint64_t end = std::min<std::uint64_t>(data_->size(), fs_.readLimit.value_or(UINT64_MAX));
        if (offset >= end) return 0;
        const std::size_t n = std::min<std::size_t>(out.size(), end - offset);
        if (n > 0) std::memcpy(out.data(), data_->data() + offset, n);
        return n;
    }
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        std::lock_guard lock(fs_.mutex_);
        std::size_t n = bytes.size();
        bool fail = false;
        if (fs_.writeBudget) {
            if (*fs_.writeBudget < n) {
                n = *fs_.writeBudget;
                fail = true;
            }
            *fs_.writeBudget -= n;
        }
        if (data_->size() < offset + n) data_->resize(offset + n);
        if (n > 0) std::memcpy(data_->data() + offset, bytes.data(), n);
        auto& dirty = fs_.dirtyPages_[data_.get()];
        for (std::uint64_t page = offset / kPage; n > 0 && page <= (offset + n - 1) / kPage; ++page) dirty.insert(page);
        if (fail) throw StoreError("injected write failure");
    }
    void truncate(std::uint64_t length) override {
        std::lock_guard lock(fs_.mutex_);
        if (fs_.failTruncate) throw StoreError("injected truncate failure");
        data_->resize(length);
    }
    void sync() override {
        {
            std::unique_lock gate(fs_.gateMutex_);
            if (fs_.holdNext_) {
                fs_.holdNext_ = false;
                fs_.holding_ = true;
                fs_.gateOpened_.wait(gate, [this] { return !fs_.holding_; });
            }
        }
        std::lock_guard lock(fs_.mutex_);
        ++fs_.syncs_;
        auto dirty = std::move(fs_.dirtyPages_[data_.get()]);
        fs_.dirtyPages_.erase(data_.get());
        const bool hit = fs_.faultPath.empty() || path_.find(fs_.faultPath) != std::string::npos;
        if (hit && (fs_.failSync || (fs_.failSyncs > 0 && fs_.failSyncs-- > 0))) {
            if (fs_.dropPagesOnFailedSync) {
                for (const std::uint64_t page : dirty) {
                    const std::uint64_t begin = page * kPage;
                    const std::uint64_t end = std::min<std::uint64_t>(begin + kPage, data_->size());
                    if (begin < end) std::memset(data_->data() + begin, 0, end - begin);
                }
            }
            throw StoreError("injected sync failure");
        }
    }

private:
    static constexpr std::uint64_t kPage = 4096;
    MemoryFileSystem& fs_;
    std::shared_ptr<MemoryFileSystem::Bytes> data_;
    std::string path_;
};

class MemoryLock final : public store::FileLock {
public:
    MemoryLock(MemoryFileSystem& fs, std::string path) : fs_(fs), path_(std::move(path)) {}
    ~MemoryLock() override {
        std::lock_guard lock(fs_.mutex_);
        fs_.locked_.erase(path_);
    }

private:
    MemoryFileSystem& fs_;
    std::string path_;
};

std::shared_ptr<store::File> MemoryFileSystem::open(const std::string& path, Mode mode) {
    std::lock_guard lock(mutex_);
    auto& data = files_[path];
    if (!data) data = std::make_shared<Bytes>();
    if (mode == Mode::Truncate) data->clear();
    return std::make_shared<MemoryFile>(*this, data, path);
}

bool MemoryFileSystem::exists(const std::string& path) {
    std::lock_guard lock(mutex_);
    return files_.count(path) || dirs_.count(path);
}

void MemoryFileSystem::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(path);
}

void MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    std::lock_guard lock(mutex_);
    if (failRename) throw StoreError("injected rename failure");
    auto it = files_.find(from);
    if (it == files_.end()) throw StoreError("no such file " + from);
    files_[to] = it->second;
    files_.erase(from);
}

void MemoryFileSystem::createDirectories(const std::string& path) {
    std::lock_guard lock(mutex_);
    dirs_.insert(path);
}

void MemoryFileSystem::syncDirectory(const std::string&) {
    std::lock_guard lock(mutex_);
    ++syncs_;
}

std::unique_ptr<store::FileLock> MemoryFileSystem::lockExclusive(const std::string& path) {
    std::lock_guard lock(mutex_);
    if (locked_.count(path)) throw StoreError("The box is already open elsewhere (" + path + " is locked).");
    locked_.insert(path);
    auto& data = files_[path];
    data = std::make_shared<Bytes>();
    return std::make_unique<MemoryLock>(*this, path);
}

MemoryFileSystem::Bytes& MemoryFileSystem::contents(const std::string& path) {
    std::lock_guard lock(mutex_);
    auto& data = files_[path];
    if (!data) data = std::make_shared<Bytes>();
    return *data;
}

void MemoryFileSystem::setContents(const std::string& path, Bytes bytes) {
    std::lock_guard lock(mutex_);
    files_[path] = std::make_shared<Bytes>(std::move(bytes));
}

void MemoryFileSystem::holdNextSync() {
    std::lock_guard gate(gateMutex_);
    holdNext_ = true;
}

bool MemoryFileSystem::heldSync() const {
    std::lock_guard gate(gateMutex_);
    return holding_;
}

void MemoryFileSystem::releaseHeldSync() {
    {
        std::lock_guard gate(gateMutex_);
        holdNext_ = false;
        holding_ = false;
    }
    gateOpened_.notify_all();
}

int MemoryFileSystem::syncCount() const {
    std::lock_guard lock(mutex_);
    return syncs_;
}

}  // namespace tuvek::testing
