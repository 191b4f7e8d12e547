#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>

namespace tuvek {

// Resumes a coroutine from the event loop, never inside the signal that woke
// it: the resumed code may destroy the object that is still emitting.
inline void resumeLater(std::coroutine_handle<> handle) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

}  // namespace tuvek
