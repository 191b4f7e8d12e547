#pragma once

#include <stdexcept>
#include <string>

namespace tuvek::store {

// Every failure of the store: bad keys or values, undecodable frames,
// file-system errors, lock conflicts. The message is meant for the error log.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An errno from a file operation, as one StoreError ("what path: reason").
[[noreturn]] void throwErrno(int err, const std::string& what, const std::string& path);

}  // namespace tuvek::store
