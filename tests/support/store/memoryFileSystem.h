#pragma once

#include "store/fileSystem.h"

#include <condition_variable>
#include <functional>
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
// contents object across a rename, as a POSIX descriptor keeps its inode, and
// a lock belongs to that object too, as a flock to the inode: deleting or
// replacing a locked file's name frees the name, not the lock.
//
// It also models a power cut: a file's pages are on the disk once a sync that
// covered them succeeded (or the kernel wrote them back on its own,
// writeBack()), and a rename, creation or removal once a sync of the folder
// followed it; powerCut() puts every file back to that. A process kill
// (killProcess()) leaves every file as the kernel has it.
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
    std::unique_ptr<store::FileLock> lockDataFile(const std::string& path) override;

    // Direct access for byte surgery.
    Bytes& contents(const std::string& path);
    void setContents(const std::string& path, Bytes bytes);  // as if on the disk already

    // The power goes: every file is what the disk holds, and every file and
    // lock opened before is dead (its calls throw; nothing it does reaches a file).
    void powerCut();
    // The process dies: every file and lock opened before is dead, as after a
    // power cut, but the files stay as the kernel has them, unsynced pages too.
    void killProcess();
    // Some page a failed sync marked clean without writing it still reads back
    // as written, though the disk lacks it. A sync through a description
    // opened after the failure reports nothing of it (Linux reports a
    // write-back error once to each description open when it happened), so a
    // process that starts now cannot tell.
    bool holdsLostWrites() const;
    // The kernel writes back, on its own, each unsynced page that `pick`
    // chooses (called once a page, in file and page order), as it may at any
    // time: a power cut then finds that page on the disk and its neighbours
    // not. Files that lost their name but would come back with a power cut
    // (renamed over, or deleted, since the last sync of the folder) are
    // written back too.
    void writeBack(const std::function<bool()>& pick);

    // Failure injection: writes succeed for this many more bytes, then the
    // write in progress stores what fits and throws.
    std::optional<std::size_t> writeBudget;
    std::optional<std::uint64_t> readLimit;  // reads see the files as if they ended here
    bool failTruncate = false;
    // When set, truncates fail for files whose path (when opened) ends with it.
    std::string failTruncatePath;
    bool failSync = false;
    int failSyncs = 0;  // the next this many syncs fail
    bool failRename = false;
    int failFolderSyncs = 0;  // the next this many syncs of a folder fail (and make nothing durable)
    // When set, writes fail (storing nothing) to files whose path (when opened) holds it.
    std::string failWritePath;
    // A file created since the last sync of its folder keeps the name it was
    // created under after a power cut (false: it is gone, as POSIX allows).
    bool unsyncedCreationsSurvive = true;
    // A failed sync drops the pages it could not write, as Linux may: they
    // read back as zeros, with every byte on them, and the next sync of the
    // file succeeds without them.
    bool dropPagesOnFailedSync = false;
    // Dropped pages read back as the disk has them (zeros where nothing
    // reached it), as after the kernel evicted them: a later write to such a
    // page and a sync then keep the bytes an earlier sync covered.
    bool droppedPagesReadFromDisk = false;
    // Once a sync of a file has failed, every later sync of that open file
    // fails too, as the POSIX layer makes it (off: the kernel's error is
    // reported once, and a later sync may succeed without the lost pages).
    bool syncErrorsStick = false;
    // When set, sync failures hit only files whose path (when opened) holds it.
    std::string faultPath;
    int syncCount() const;        // syncs of files, failed or not
    int failedSyncCount() const;  // syncs of files that failed
    int folderSyncCount() const;  // syncs of folders that succeeded
    // The next sync (or the one after `passing` more) waits until
    // releaseHeldSync() (any thread); heldSync() tells whether one is waiting.
    void holdNextSync(int passing = 0);
    bool heldSync() const;
    void releaseHeldSync();
    // Takes back a holdNextSync() that no sync has reached yet.
    void cancelHold();

private:
    friend class MemoryFile;
    friend class MemoryLock;
    // One file's bytes: as the running program sees them, and as the disk holds them.
    struct Node {
        Bytes data;
        Bytes onDisk;
        std::set<std::uint64_t> dirtyPages;
        std::set<std::uint64_t> lostPages;  // marked clean by a failed sync, not on the disk, not dropped
        std::string createdAs;
        int lockedIn = -1;  // the life (lives_) of its lock's holder; none or dead when not the current one
    };
    std::shared_ptr<Node>& node(const std::string& path);  // made when missing; mutex_ held

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Node>> files_;
    std::map<std::string, std::shared_ptr<Node>> namesOnDisk_;
    std::set<std::string> dirs_;
    std::unique_ptr<store::FileLock> lock(const std::string& path, bool emptying);
    int lives_ = 0;  // a file or lock opened before the last power cut or kill is dead
    int syncs_ = 0;
    int failedSyncs_ = 0;
    int folderSyncs_ = 0;
    mutable std::mutex gateMutex_;
    std::condition_variable gateOpened_;
    bool holdNext_ = false;
    int holdPassing_ = 0;  // syncs that go through before the held one
    bool holding_ = false;
};

}  // namespace tuvek::testing
