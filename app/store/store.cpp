#include "store/store.h"

#include "store/frameFormat.h"
#include "store/storeError.h"
#include "store/workerPool.h"

#include <cctype>
#include <iostream>
#include <system_error>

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

// Boxes opening side by side: each on a thread of its own until the loop
// takes it over. A thread touches only its own entry; the loop reads it once
// the thread is joined.
struct Store::Opening {
    // What an open printed or reported, kept for the loop until every box is
    // in; from then on the box's messages go straight out again.
    struct Told {
        std::mutex mutex;
        bool held = true;
        std::vector<std::string> lines;
        std::vector<DamageReport> damage;
    };
    struct One {
        std::string lower;
        int sameAs = -1;  // listed earlier: that entry's outcome
        bool started = false;
        bool handedOver = false;
        std::thread thread;
        std::unique_ptr<Box> box;
        std::exception_ptr error;
        std::shared_ptr<Told> told = std::make_shared<Told>();
    };
    std::vector<One> boxes;
    std::size_t waiting = 0;
    bool handBack = false;  // each box is handed to the loop through the executor
    std::function<void(const OpenErrors&)> opened;
};

Store::~Store() {
    // Opens still running finish first; what they opened closes with the store.
    joinOpenings();
    for (auto& opening : openings_)
        for (auto& one : opening->boxes) one.box.reset();
    openings_.clear();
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

BoxFileSetup Store::setupFor(const std::string& lower) {
    return BoxFileSetup{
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
}

namespace {
void requireOpenable(std::string_view name, const std::string& lower) {
    if (lower.empty() || lower.find('/') != std::string::npos || lower == "." || lower == "..")
        throw StoreError("Invalid box name \"" + std::string(name) + "\".");
}
}  // namespace

Box& Store::openBox(std::string_view name) {
    std::string lower = lowerAscii(name);
    if (auto it = boxes_.find(lower); it != boxes_.end()) return *it->second;
    requireOpenable(name, lower);
    if (closing_.count(lower)) throw StoreError("Box \"" + lower + "\" is still closing.");
    for (const auto& opening : openings_)
        for (const auto& one : opening->boxes)
            if (one.started && !one.handedOver && one.lower == lower)
                throw StoreError("Box \"" + lower + "\" is still opening.");
    auto box = std::make_unique<Box>(lower, *registry_, executor_, setupFor(lower));  // throws; the box then stays closed
    return *boxes_.emplace(lower, std::move(box)).first->second;
}

std::shared_ptr<Store::Opening> Store::startOpening(std::vector<std::string> names, bool handBack) {
    auto opening = std::make_shared<Opening>();
    opening->handBack = handBack;
    opening->boxes.resize(names.size());
    // Every entry is made before a thread starts: the threads hold on to them.
    for (std::size_t i = 0; i < names.size(); ++i) {
        Opening::One& one = opening->boxes[i];
        one.lower = lowerAscii(names[i]);
        for (std::size_t j = 0; j < i && one.sameAs < 0; ++j)
            if (opening->boxes[j].lower == one.lower) one.sameAs = static_cast<int>(j);
        if (one.sameAs >= 0 || boxes_.count(one.lower)) continue;
        try {
            requireOpenable(names[i], one.lower);
            if (closing_.count(one.lower)) throw StoreError("Box \"" + one.lower + "\" is still closing.");
            for (const auto& other : openings_)
                for (const auto& o : other->boxes)
                    if (o.started && !o.handedOver && o.lower == one.lower)
                        throw StoreError("Box \"" + one.lower + "\" is still opening.");
        } catch (...) {
            one.error = std::current_exception();
            continue;
        }
        one.started = true;
        ++opening->waiting;
    }
    openings_.push_back(opening);
    for (std::size_t i = 0; i < opening->boxes.size(); ++i) {
        Opening::One& one = opening->boxes[i];
        if (!one.started) continue;
        BoxFileSetup file = setupFor(one.lower);
        // Told on the loop once every box is in, in the order asked for. The
        // box keeps these for its life (it outlives neither the store nor
        // the entry's `told`).
        file.console = [this, told = one.told](std::string_view line) {
            {
                std::lock_guard lock(told->mutex);
                if (told->held) {
                    told->lines.emplace_back(line);
                    return;
                }
            }
            print(line);
        };
        file.damaged = [this, told = one.told](const DamageReport& report) {
            {
                std::lock_guard lock(told->mutex);
                if (told->held) {
                    told->damage.push_back(report);
                    return;
                }
            }
            if (options_.damaged) options_.damaged(report);
        };
        auto open = [this, &one, file = std::move(file)]() mutable {
            try {
                one.box = std::make_unique<Box>(one.lower, *registry_, executor_, std::move(file));
            } catch (...) {
                one.error = std::current_exception();
            }
        };
        auto run = [open = std::move(open), handBack, this, opening, i, alive = std::weak_ptr<int>(alive_),
                    loop = executor_]() mutable {
            open();
            if (handBack)
                loop([this, opening, i, alive] {
                    if (alive.lock()) handOver(*opening, i);
                });
        };
        try {
            one.thread = std::thread(run);
        } catch (const std::system_error&) {
            run();  // no thread to be had: opened here, as one at a time
        }
    }
    return opening;
}

// On the loop, once the box's thread has ended or is about to.
void Store::handOver(Opening& opening, std::size_t i) {
    Opening::One& one = opening.boxes[i];
    if (one.handedOver) return;
    if (one.thread.joinable()) one.thread.join();
    one.handedOver = true;
    if (one.box) boxes_.emplace(one.lower, std::move(one.box));
    if (--opening.waiting == 0 && opening.handBack) finishOpening(opening);
}

void Store::finishOpening(Opening& opening) {
    std::shared_ptr<Opening> keep;
    for (auto it = openings_.begin(); it != openings_.end(); ++it)
        if (it->get() == &opening) {
            keep = *it;
            openings_.erase(it);
            break;
        }
    OpenErrors errors;
    for (const Opening::One& one : opening.boxes) {
        std::vector<std::string> lines;
        std::vector<DamageReport> damage;
        {
            std::lock_guard lock(one.told->mutex);
            one.told->held = false;
            lines.swap(one.told->lines);
            damage.swap(one.told->damage);
        }
        for (const std::string& line : lines) print(line);
        if (options_.damaged)
            for (const DamageReport& report : damage) options_.damaged(report);
        errors.push_back(one.sameAs >= 0 ? opening.boxes[static_cast<std::size_t>(one.sameAs)].error : one.error);
    }
    if (opening.opened) opening.opened(errors);
}

void Store::openBoxes(std::vector<std::string> names, std::function<void(const OpenErrors&)> opened) {
    auto opening = startOpening(std::move(names), true);
    opening->opened = std::move(opened);
    // Nothing to wait for: told on the loop all the same, never inside this call.
    if (opening->waiting == 0)
        executor_([this, opening, alive = std::weak_ptr<int>(alive_)] {
            if (alive.lock()) finishOpening(*opening);
        });
}

Store::OpenErrors Store::openBoxes(std::vector<std::string> names) {
    auto opening = startOpening(std::move(names), false);
    for (std::size_t i = 0; i < opening->boxes.size(); ++i)
        if (opening->boxes[i].started) handOver(*opening, i);
    OpenErrors errors;
    opening->opened = [&errors](const OpenErrors& e) { errors = e; };
    finishOpening(*opening);
    return errors;
}

void Store::joinOpenings() {
    for (auto& opening : openings_)
        for (auto& one : opening->boxes)
            if (one.thread.joinable()) one.thread.join();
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
