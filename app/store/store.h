#pragma once

#include "store/box.h"
#include "store/fileSystem.h"
#include "store/typeRegistry.h"

#include <chrono>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tuvek::store {

class WorkerPool;

// How a store reaches its files and tells of what befalls them.
struct StoreOptions {
    std::shared_ptr<FileSystem> fileSystem = posixFileSystem();
    // Where the store's console messages go ("Recovering corrupted box." …); stdout when empty.
    std::function<void(std::string_view)> console;
    // Told of each box opened over damage in its middle (a torn tail alone is
    // cut without a report). Called inside openBox.
    std::function<void(const DamageReport&)> damaged;  // boxFile.h
    std::function<void(const DiskFault&)> diskFault;   // boxFile.h
    // How long a faulted box waits before it tries its rewrite again; each
    // failed try doubles it, up to retry.last.
    RetryPolicy retry;
    // Runs the boxes' syncs and rewrites off the event loop; when empty, a
    // pool of the store's own (joined when the store goes).
    Executor workers;
};

// The named boxes of one folder. Owns its codec registry: register every codec
// before opening a box that holds (or nests) its records.
//
// Threading: the event-loop thread that `executor` runs tasks on. `executor`
// must be callable from any thread (the workers report through it).
class Store {
public:
    Store(std::string folder, Executor executor, StoreOptions options = {});
    // Closes every box. A worker job still running on a box's file (a rewrite,
    // a last sync) is waited for: at the end of a run, not in the middle of one.
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    TypeRegistry& registry() { return *registry_; }
    const TypeRegistry& registry() const { return *registry_; }
    // For encoding off the event loop, in work that may outlive the store.
    std::shared_ptr<const TypeRegistry> sharedRegistry() const { return registry_; }
    const std::string& folder() const { return folder_; }

    // Opens the box (names are case-insensitive ASCII) or returns it when open.
    // Throws StoreError when the file cannot be read, a frame cannot be decoded,
    // another process holds the box or the box is still closing; the box then
    // stays closed.
    Box& openBox(std::string_view name);
    // Opens the boxes side by side, each read on a thread of its own (a large
    // box's open reads every frame), and hands each to the event loop as it
    // opens: from then on it is open. `opened` runs on the loop once all have,
    // with one error per name (null: opened), in the order of `names`. The
    // messages and damage reports of the opens are told then, in that order.
    // Register every codec first: the opens read the registry side by side.
    // openBox() on a box still opening throws StoreError.
    using OpenErrors = std::vector<std::exception_ptr>;
    void openBoxes(std::vector<std::string> names, std::function<void(const OpenErrors&)> opened);
    // The same, returning once all have opened (their messages told).
    OpenErrors openBoxes(std::vector<std::string> names);
    // An open box; throws StoreError when it is not open.
    Box& box(std::string_view name) const;
    bool isOpen(std::string_view name) const;
    // Closes the box and deletes its lock file: at once, unless a worker's
    // rewrite of its file runs (then once that has ended; the box cannot be
    // opened again until then). `closed` runs on the event loop afterwards.
    void closeBox(std::string_view name, std::function<void()> closed = {});
    void closeAll();

private:
    struct Opening;
    BoxFileSetup setupFor(const std::string& lower);
    std::shared_ptr<Opening> startOpening(std::vector<std::string> names, bool handBack);
    void handOver(Opening& opening, std::size_t i);
    void finishOpening(Opening& opening);
    void joinOpenings();
    std::string pathFor(const std::string& lowerName, const char* extension) const;
    void print(std::string_view line) const;

    std::string folder_;
    Executor executor_;
    StoreOptions options_;
    std::shared_ptr<TypeRegistry> registry_ = std::make_shared<TypeRegistry>();
    std::unordered_map<std::string, std::unique_ptr<Box>> boxes_;
    std::unordered_map<std::string, std::unique_ptr<Box>> closing_;  // closed, waiting for a worker's job
    std::unique_ptr<WorkerPool> pool_;  // when options.workers is empty
    std::vector<std::shared_ptr<Opening>> openings_;  // side by side, not handed over yet
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // guards tasks posted to the loop
};

}  // namespace tuvek::store
