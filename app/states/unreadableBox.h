#pragma once

// A record box that cannot be opened at start-up stays closed for the whole
// run and its file is left as it is: the start-up warning names the box, its
// file and what to do. Whatever needs such a box goes on without it and says
// so (a page, an intake answer) instead of ending the app or acting as if the
// box were empty.

#include <string>
#include <string_view>

namespace tuvek {

namespace store {
class Box;
class Store;
}  // namespace store

// The box `name`, opened now when it is not open yet; null when it cannot be
// opened. Never throws; nothing on disk is changed.
store::Box* openBoxIfReadable(store::Store& store, std::string_view name);

// What a reader of a box that could not be opened says: "<what> cannot be
// read: the record box "<name>" could not be opened at start-up …".
std::string unreadableBoxText(std::string_view what, std::string_view name);

}  // namespace tuvek
