/*
 * Queues every task, so none runs inside the call that hands it over.
 */
#include "runtime/storeRuntime.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tuvek {

store::Executor qtExecutor() {
    return [](std::function<void()> task) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    };
}

}  // namespace tuvek
