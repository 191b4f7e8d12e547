#pragma once

// The thin file layer under the store. The real one is POSIX; tests use an
// in-memory one and one that fails on demand. All calls throw StoreError.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tuvek::store {

// An open file addressed by offset (never in append mode: the store keeps its
// own write position, so a failed append is overwritten by the next frame).
// sync() may be called from the store's worker threads, several at once,
// while the event-loop thread writes; implementations must allow that.
class File {
public:
    virtual ~File();
    virtual std::uint64_t size() = 0;
    // Reads up to out.size() bytes at offset; returns how many (fewer only at end of file).
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
    // Writes all bytes at offset or throws.
    virtual void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
    virtual void truncate(std::uint64_t length) = 0;
    // Makes every byte written before the call durable (data and size), or
    // throws. After a failure the kernel may have dropped the pages it could
    // not write and report that only once. A sync should therefore fail when
    // any write-back of the file failed before it returned, and every sync
    // after a failed one should fail too (the POSIX layer keeps both). The
    // store counts on it only for syncs that run side by side: after a failed
    // sync it trusts no later sync of that File, and a compaction file has no
    // sync but the one before its rename.
    virtual void sync() = 0;
};

// Held while a box is open; releasing it (destruction) unlocks.
class FileLock {
public:
    virtual ~FileLock();
    // Whether the file at the lock's path is still the one locked: someone may
    // have deleted or replaced it, and another holder locked the new one.
    virtual bool stillAtPath() = 0;
};

class FileSystem {
public:
    enum class Mode { ReadWrite, Truncate };  // both create the file when missing (user-only permissions)

    virtual ~FileSystem();
    virtual std::shared_ptr<File> open(const std::string& path, Mode mode) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual void remove(const std::string& path) = 0;
    // Replaces `to` when it exists.
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Creates the folder and its missing parents (user-only permissions).
    virtual void createDirectories(const std::string& path) = 0;
    // Makes renames and creations inside the folder durable.
    virtual void syncDirectory(const std::string& path) = 0;
    // Opens the file for writing (emptying it) and takes an exclusive lock on the
    // whole of it without waiting; throws StoreError when another holder has it.
    virtual std::unique_ptr<FileLock> lockExclusive(const std::string& path) = 0;
    // The same lock on a file that holds data: opened without emptying it
    // (created empty when missing). The lock belongs to the file, not to its
    // name: it stays with the file through a rename, and a file renamed over
    // the path meanwhile is locked in its place. Locks through separate calls
    // exclude each other, also within one process.
    virtual std::unique_ptr<FileLock> lockDataFile(const std::string& path) = 0;
};

std::shared_ptr<FileSystem> posixFileSystem();

}  // namespace tuvek::store
