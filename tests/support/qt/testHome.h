#pragma once

#include <QString>
#include "support/qt/printers.h"
#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace tuvek::testing {

// Points HOME and the XDG folders at a fresh temporary folder for the life of
// the object, so Documents, Downloads and the application-support folder are
// the test's own.
class TestHome {
public:
    TestHome();
    ~TestHome();
    QString path() const { return dir_.path(); }
    QString dataDir() const;       // the application-support folder (XDG data)
    QString documentsDir() const;  // what QStandardPaths gives for Documents

private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldData_, oldConfig_;
};

// Runs a coroutine to its end on a nested event loop (tests only) and returns
// its result or rethrows its exception. (QCoro::waitFor loses exceptions and
// then never returns.)
template <class T>
T run(QCoro::Task<T> task) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto body = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = body();
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tuvek::testing
