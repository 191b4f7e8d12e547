#pragma once

namespace tuvek {

// Base of every awaiter with state of its own (a result, a handle, a list of
// boxes). It can only be awaited as a named local: `Foo f{...}; co_await f;`.
// A temporary awaiter in a co_await expression is destroyed twice by GCC 12's
// coroutine code, which freed a shared_ptr twice and corrupted the heap;
// awaiting a temporary does not compile, whatever the compiler.
template <class Derived>
struct NamedAwaiter {
    Derived& operator co_await() & noexcept { return static_cast<Derived&>(*this); }
    void operator co_await() && = delete;
};

}  // namespace tuvek
