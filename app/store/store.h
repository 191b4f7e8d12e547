#pragma once

#include "store/box.h"
#include "store/fileSystem.h"
#include "store/typeRegistry.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tuvek::store {

class WorkerPool;

// Runs a task later on the store's event-loop thread. Must be callable from any
// thread (the sync thread reports through it).
using Executor = std::function<void(std::function<void()>)>;

// Damage found while opening a box: stretches that were no frame, with good
// frames after them. The stretches were copied to `sidePath` and cut out.
struct DamageReport {
    std::string box;                                            // lower-cased name
    std::vector<std::pair<std::uint64_t, std::uint64_t>> cuts;  // [from, to) byte offsets in the old file
    std::uint64_t bytesCut = 0;
    std::size_t framesKeptAfter = 0;  // good frames that followed the first damage
    std::string sidePath;             // empty when the copy could not be written (then nothing was cut)
    std::string sideError;            // why the copy failed
};

// A box whose writes could not be made durable: a sync failed and so did the
// rewrite that repairs it. Told once when the fault begins and once when a
// later rewrite holds (`recovered`), on the event loop.
struct DiskFault {
    std::string box;  // lower-cased name
    std::string path;
    std::string reason;
    bool recovered = false;
};

struct StoreOptions {
    std::shared_ptr<FileSystem> fileSystem = posixFileSystem();
    // Where the store's console messages go ("Recovering corrupted box." …); stdout when empty.
    std::function<void(std::string_view)> console;
    // Told of each box opened over damage in its middle (a torn tail alone is
    // cut without a report). Called inside openBox.
    std::function<void(const DamageReport&)> damaged;
    std::function<void(const DiskFault&)> diskFault;
    // How long a faulted box waits before it tries its rewrite again; each
    // failed try doubles it, up to lastRetry.
    std::chrono::milliseconds firstRetry{500};
    std::chrono::milliseconds lastRetry{30000};
};

// The named boxes of one folder. Owns its codec registry: register every codec
// before opening a box that holds (or nests) its records.
class Store {
public:
    Store(std::string folder, Executor executor, StoreOptions options = {});
    ~Store();  // closes every box
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    TypeRegistry& registry() { return *registry_; }
    const TypeRegistry& registry() const { return *registry_; }
    // For encoding off the event loop, in work that may outlive the store.
    std::shared_ptr<const TypeRegistry> sharedRegistry() const { return registry_; }
    const std::string& folder() const { return folder_; }

    // Opens the box (names are case-insensitive ASCII) or returns it when open.
    // Throws StoreError when the file cannot be read, a frame cannot be decoded
    // or another process holds the box; the box then stays closed.
    Box& openBox(std::string_view name);
    // An open box; throws StoreError when it is not open.
    Box& box(std::string_view name) const;
    bool isOpen(std::string_view name) const;
    // Closes the box and deletes its lock file.
    void closeBox(std::string_view name);
    void closeAll();

private:
    friend class Box;
    std::string pathFor(const std::string& lowerName, const char* extension) const;
    void print(std::string_view line) const;

    std::string folder_;
    Executor executor_;
    StoreOptions options_;
    std::shared_ptr<TypeRegistry> registry_ = std::make_shared<TypeRegistry>();
    std::unordered_map<std::string, std::unique_ptr<Box>> boxes_;
    std::unique_ptr<WorkerPool> syncPool_;
};

}  // namespace tuvek::store
