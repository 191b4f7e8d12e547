#pragma once

#include "store/fileSystem.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tuvek::testing {

// An in-memory file layer with failures on demand. An open file keeps its
// contents object across a rename, as a POSIX descriptor keeps its inode.
class MemoryFileSystem final : public store::FileSystem {
public:
    using Bytes = std::vector<std::uint8_t>;

    std::shared_ptr<store::File> open(const std::string& path, Mode mode) override;
    bool exists(const std::string& path) override;
    void remove(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    void createDirectories(const std::string& path) override;
    void syncDirectory(const std::string& path) override;
    std::unique_ptr<store::FileLock> lockExclusive(const std::string& path) override;

    // Direct access for byte surgery.
    Bytes& contents(const std::string& path);
    void setContents(const std::string& path, Bytes bytes);

    // Failure injection: writes succeed for this many more bytes, then the
    // write in progress stores what fits and throws.
    std::optional<std::size_t> writeBudget;
    std::optional<std::uint64_t> readLimit;  // reads see the files as if they ended here
    bool failTruncate = false;
    bool failSync = false;
    int failSyncs = 0;  // the next this many syncs fail
    bool failRename = false;
    // A failed sync drops the pages it could not write, as Linux may: they
    // read back as zeros, and the next sync of the file succeeds without them.
    bool dropPagesOnFailedSync = false;
    // When set, sync failures hit only files whose path (when opened) holds it.
    std::string faultPath;
    int syncCount() const;
    // The next sync waits until releaseHeldSync() (any thread); heldSync() tells
    // whether one is waiting.
    void holdNextSync();
    bool heldSync() const;
    void releaseHeldSync();

private:
    friend class MemoryFile;
    friend class MemoryLock;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Bytes>> files_;
    std::set<std::string> dirs_;
    std::set<std::string> locked_;
    std::map<const Bytes*, std::set<std::uint64_t>> dirtyPages_;
    int syncs_ = 0;
    mutable std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool holdNext_ = false;
    bool holding_ = false;
};

}  // namespace tuvek::testing
