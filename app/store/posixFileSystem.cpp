#include "store/fileSystem.h"
#include "store/storeError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tuvek::store {

File::~File() = default;
FileLock::~FileLock() = default;
FileSystem::~FileSystem() = default;

void throwErrno(int err, const std::string& what, const std::string& path) {
    throw StoreError(what + " " + path + ": " + std::strerror(err));
}

namespace {

template <class F>
auto retryEintr(F f) {
    decltype(f()) r;
    do r = f();
    while (r < 0 && errno == EINTR);
    return r;
}

class PosixFile final : public File {
public:
    PosixFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
        // The descriptions the syncs use are opened now, before anything is
        // written: the kernel reports a write-back error once to each
        // description that was open when it happened, so each sync sees every
        // error that hit the file before it returned. (One opened later would
        // miss an error another had already seen, and a sync beside the one
        // that failed could then succeed without the lost pages.)
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);  // the same file even after a rename
        for (int i = 0; i < kSyncDescriptions; ++i) {
            const int d = retryEintr([&] { return ::open(self.c_str(), O_RDONLY | O_CLOEXEC); });
            if (d < 0) break;
            idleSyncFds_.push_back(d);
            ownSyncFds_.push_back(d);
        }
        // No /proc: the file's own description, one sync at a time.
        if (idleSyncFds_.empty()) idleSyncFds_.push_back(fd_);
    }
    ~PosixFile() override {
        ::close(fd_);
        for (int fd : ownSyncFds_) ::close(fd);
    }

    std::uint64_t size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) throwErrno(errno, "Cannot stat", path_);
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = retryEintr([&] {
                return ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            });
            if (n < 0) throwErrno(errno, "Cannot read", path_);
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = retryEintr([&] {
                return ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
            });
            if (n < 0) throwErrno(errno, "Cannot write", path_);
            done += static_cast<std::size_t>(n);
        }
    }

    void truncate(std::uint64_t length) override {
        if (retryEintr([&] { return ::ftruncate(fd_, static_cast<off_t>(length)); }) != 0)
            throwErrno(errno, "Cannot truncate", path_);
    }

    // Syncs may run side by side, each on a description of its own. Once one
    // has failed, every later one fails too: the kernel reports an error once
    // per description and may have dropped the pages it could not write.
    void sync() override {
        int fd = -1;
        {
            std::unique_lock lock(syncMutex_);
            syncFdIdle_.wait(lock, [&] { return !idleSyncFds_.empty(); });
            fd = idleSyncFds_.back();
            idleSyncFds_.pop_back();
        }
        const int r = retryEintr([&] { return ::fdatasync(fd); });
        const int error = r != 0 ? errno : 0;
        int failed = 0;
        {
            std::lock_guard lock(syncMutex_);
            if (error != 0 && failed_ == 0) failed_ = error;
            failed = failed_;
            idleSyncFds_.push_back(fd);
        }
        syncFdIdle_.notify_one();
        if (failed != 0) throwErrno(failed, "Cannot sync", path_);
    }

private:
    static constexpr int kSyncDescriptions = 4;  // a box runs this many syncs of a file at most

    int fd_;
    std::string path_;
    std::mutex syncMutex_;
    std::condition_variable syncFdIdle_;
    std::vector<int> idleSyncFds_;
    std::vector<int> ownSyncFds_;
    int failed_ = 0;  // errno of the first failed sync
};

class PosixLock final : public FileLock {
public:
    PosixLock(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixLock() override { ::close(fd_); }  // closing the descriptor releases the flock
    bool stillAtPath() override {
        struct stat held {};
        struct stat named {};
        return ::fstat(fd_, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
               named.st_ino == held.st_ino;
    }

private:
    int fd_;
    std::string path_;
};

class PosixFileSystem final : public FileSystem {
public:
    std::shared_ptr<File> open(const std::string& path, Mode mode) override {
        int flags = O_RDWR | O_CREAT | O_CLOEXEC;
        if (mode == Mode::Truncate) flags |= O_TRUNC;
        const int fd = retryEintr([&] { return ::open(path.c_str(), flags, 0600); });
        if (fd < 0) throwErrno(errno, "Cannot open", path);
        return std::make_shared<PosixFile>(fd, path);
    }

    bool exists(const std::string& path) override {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0) return true;
        if (errno == ENOENT || errno == ENOTDIR) return false;
        throwErrno(errno, "Cannot stat", path);
    }

    void remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) throwErrno(errno, "Cannot delete", path);
    }

    void rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) throwErrno(errno, "Cannot rename", from);
    }

    void createDirectories(const std::string& path) override {
        std::string partial;
        std::vector<std::string> made;
        std::size_t pos = 0;
        while (pos != std::string::npos) {
            pos = path.find('/', pos + 1);
            partial = path.substr(0, pos);
            if (partial.empty()) continue;
            if (::mkdir(partial.c_str(), 0700) == 0) made.push_back(partial);
            else if (errno != EEXIST) throwErrno(errno, "Cannot create", partial);
        }
        // A new folder is durable, and what it will hold with it, only once its
        // parent is synced.
        for (const std::string& folder : made) {
            const std::size_t slash = folder.find_last_of('/');
            syncDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash));
        }
    }

    void syncDirectory(const std::string& path) override {
        const int fd = retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
        if (fd < 0) throwErrno(errno, "Cannot open", path);
        const int r = retryEintr([&] { return ::fsync(fd); });
        const int err = errno;
        ::close(fd);
        if (r != 0) throwErrno(err, "Cannot sync", path);
    }

    std::unique_ptr<FileLock> lockExclusive(const std::string& path) override {
        return lockAt(path, O_WRONLY | O_TRUNC);
    }

    std::unique_ptr<FileLock> lockDataFile(const std::string& path) override { return lockAt(path, O_RDONLY); }

private:
    // flock, not fcntl: its lock belongs to the open file description, so
    // closing another descriptor of the file (a sync's, or an old box file's)
    // keeps it, and two descriptions within one process exclude each other.
    //
    // Only the file still at the path counts. A holder deletes its lock file
    // before it unlocks it, and renames its locked compaction file over its
    // box file: a file opened here just before that and locked just after is
    // no longer the one at the path, and the lock is taken again on the one
    // that is.
    static std::unique_ptr<FileLock> lockAt(const std::string& path, int flags) {
        constexpr int kTries = 100;  // each retry needs a holder that let go meanwhile
        for (int attempt = 1;; ++attempt) {
            const int fd = retryEintr([&] { return ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC, 0600); });
            if (fd < 0) throwErrno(errno, "Cannot open", path);
            if (retryEintr([&] { return ::flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
                const int err = errno;
                ::close(fd);
                if (err == EWOULDBLOCK) throw StoreError("The box is already open elsewhere (" + path + " is locked).");
                throwErrno(err, "Cannot lock", path);
            }
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) != 0) {
                const int err = errno;
                ::close(fd);
                throwErrno(err, "Cannot stat", path);
            }
            const int found = ::stat(path.c_str(), &named);
            const int err = found == 0 ? 0 : errno;
            if (found == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
                return std::make_unique<PosixLock>(fd, path);
            ::close(fd);
            if (err != 0 && err != ENOENT) throwErrno(err, "Cannot stat", path);
            if (attempt == kTries) throw StoreError("Cannot lock " + path + ": it keeps being replaced.");
        }
    }
};

}  // namespace

std::shared_ptr<FileSystem> posixFileSystem() {
    static auto fs = std::make_shared<PosixFileSystem>();
    return fs;
}

}  // namespace tuvek::store
