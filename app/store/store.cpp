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
    : folder_(std::move(folder)), executor_(std::move(executor)), options_(std::move(options)),
      syncPool_(std::make_unique<WorkerPool>(8)) {
    if (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

Store::~Store() {
    closeAll();
    syncPool_.reset();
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
    std::unique_ptr<Box> box(new Box(*this, lower, pathFor(lower, format::kBoxExtension)));
    box->load();  // throws; the box then stays closed
    return *boxes_.emplace(lower, std::move(box)).first->second;
}

Box& Store::box(std::string_view name) const {
    auto it = boxes_.find(lowerAscii(name));
    if (it == boxes_.end()) throw StoreError("Box \"" + std::string(name) + "\" is not open.");
    return *it->second;
}

bool Store::isOpen(std::string_view name) const { return boxes_.count(lowerAscii(name)) != 0; }

void Store::closeBox(std::string_view name) {
    auto it = boxes_.find(lowerAscii(name));
    if (it == boxes_.end()) return;
    it->second->close();
    boxes_.erase(it);
}

void Store::closeAll() {
    for (auto& [name, box] : boxes_) box->close();
    boxes_.clear();
}

}  // namespace tuvek::store
