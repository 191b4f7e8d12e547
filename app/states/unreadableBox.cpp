/*
 * Lets callers go on when a record box will not open: they get a null pointer instead of an
 * exception, and a sentence to show in place of the data.
 */
#include "states/unreadableBox.h"

#include "store/store.h"

#include <QDebug>

#include <exception>

namespace tuvek {

store::Box* openBoxIfReadable(store::Store& store, std::string_view name) {
    // A box that is already open skips the attempt below, so null only ever means that opening
    // failed.
    if (store.isOpen(name)) return &store.box(name);
    try {
        return &store.openBox(name);
    } catch (const std::exception& e) {
        // Start-up has already said so where the user looks.
        qWarning().noquote() << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) << ':' << e.what();
        return nullptr;
    }
}

std::string unreadableBoxText(std::string_view what, std::string_view name) {
    return std::string(what) + " cannot be read: the record box \"" + std::string(name) +
           "\" could not be opened at start-up, and its file was left as it is (see the \"Stored data\" warning). "
           "Restart the app once the file is readable or has been moved out of the folder.";
}

}  // namespace tuvek
