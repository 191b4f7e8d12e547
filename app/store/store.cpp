#include "store/store.h"

#include "store/frameFormat.h"
#include "store/storeError.h"
#include "store/workerPool.h"

#include <cctype>
#include <iostream>

namespace tuvek::store {

namespace {
std::string lowerAscii(std::string_view name) {
    std::string s(name);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
}  // namespace

Store::Store(std::string folder, Executor executor, StoreOptions options)
    : folder_(std::move(folder)), executor_(std::move(executor)), options_(std::move(options)) {
    if (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    if (!options_.workers) {
        pool_ = std::make_unique<WorkerPool>(8);
        options_.workers = [pool = pool_.get()](std::function<void()> job) { pool->submit(std::move(job)); };
    }
}

Store::~Store() {
    closeAll();
    // The rewrites of the boxes still closing stop early; their files are
    // left as the workers leave them, and each box then closes at once.
    pool_.reset();
    closing_.clear();
}

std::string Store::pathFor(const std::string& lowerName, const char* extension) const {
    return folder_ + "/" + lowerName + extension;
}

void Store::print(std::string_view line) const {
    if (options_.console) {
        options_.console(line);
        return;
    }
    std::cout << line << std::endl;
}

Box& Store::openBox(std::string_view name) {
    std::string lower = lowerAscii(name);
    if (auto it = boxes_.find(lower); it != boxes_.end()) return *it->second;
    if (lower.empty() || lower.find('/') != std::string::npos || lower == "." || lower == "..")
        throw StoreError("Invalid box name \"" + std::string(name) + "\".");
    if (closing_.count(lower)) throw StoreError("Box \"" + lower + "\" is still closing.");
    BoxFileSetup file{
        .box = lower,
        .folder = folder_,
        .path = pathFor(lower, format::kBoxExtension),
        .compactionPath = pathFor(lower, format::kCompactionExtension),
        .lockPath = pathFor(lower, format::kLockExtension),
        .fileSystem = options_.fileSystem,
        .workers = options_.workers,
        .loop = executor_,
        .retry = options_.retry,
        .console = [this](std::string_view line) { print(line); },
        .damaged = options_.damaged,
        .diskFault = options_.diskFault,
    };
    auto box = std::make_unique<Box>(lower, *registry_, executor_, std::move(file));  // throws; the box then stays closed
    return *boxes_.emplace(lower, std::move(box)).first->second;
}

Box& Store::box(std::string_view name) const {
    auto it = boxes_.find(lowerAscii(name));
    if (it == boxes_.end()) throw StoreError("Box \"" + std::string(name) + "\" is not open.");
    return *it->second;
}

bool Store::isOpen(std::string_view name) const { return boxes_.count(lowerAscii(name)) != 0; }

void Store::closeBox(std::string_view name, std::function<void()> closed) {
    auto it = boxes_.find(lowerAscii(name));
    if (it == boxes_.end()) {
        if (closed) executor_(std::move(closed));
        return;
    }
    std::unique_ptr<Box> box = std::move(it->second);
    boxes_.erase(it);
    const std::string lower = box->name();
    // Told on the loop once the box's file is closed; a box that had to wait goes then.
    box->close([this, lower, raw = box.get(), closed = std::move(closed), alive = std::weak_ptr<int>(alive_)] {
        if (alive.lock())
            if (auto waiting = closing_.find(lower); waiting != closing_.end() && waiting->second.get() == raw)
                closing_.erase(waiting);
        if (closed) closed();
    });
    if (box->closing()) closing_.emplace(lower, std::move(box));
}

void Store::closeAll() {
    std::vector<std::string> names;
    names.reserve(boxes_.size());
    for (const auto& [name, box] : boxes_) names.push_back(name);
    for (const auto& name : names) closeBox(name);
}

}  // namespace tuvek::store
