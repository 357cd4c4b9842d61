// The libc++ of Debian's emscripten predates std::atomic_ref, which the shared tables of the
// parallel search use. The wasm build includes this before every source: the part of
// std::atomic_ref that the solver calls, over the compiler's atomic builtins. The modules run
// on one thread, but the operations stay atomic all the same.
#pragma once

#include <atomic>

#if !defined(__cpp_lib_atomic_ref)
namespace std {

template <typename T>
class atomic_ref {
public:
    explicit atomic_ref(T& object) noexcept : target(&object) {}
    atomic_ref(const atomic_ref&) noexcept = default;
    atomic_ref& operator=(const atomic_ref&) = delete;

    T load(memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_load_n(target, static_cast<int>(order));
    }
    void store(T value, memory_order order = memory_order_seq_cst) const noexcept {
        __atomic_store_n(target, value, static_cast<int>(order));
    }
    bool compare_exchange_strong(T& expected, T desired,
                                 memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_compare_exchange_n(target, &expected, desired, false,
                                           static_cast<int>(order), failureOrder(order));
    }
    bool compare_exchange_weak(T& expected, T desired,
                               memory_order order = memory_order_seq_cst) const noexcept {
        return __atomic_compare_exchange_n(target, &expected, desired, true,
                                           static_cast<int>(order), failureOrder(order));
    }
    bool compare_exchange_strong(T& expected, T desired, memory_order success,
                                 memory_order failure) const noexcept {
        return __atomic_compare_exchange_n(target, &expected, desired, false,
                                           static_cast<int>(success), static_cast<int>(failure));
    }
    bool compare_exchange_weak(T& expected, T desired, memory_order success,
                               memory_order failure) const noexcept {
        return __atomic_compare_exchange_n(target, &expected, desired, true,
                                           static_cast<int>(success), static_cast<int>(failure));
    }

private:
    // A failed exchange only loads: it may not release.
    static constexpr int failureOrder(memory_order order) noexcept {
        return order == memory_order_acq_rel || order == memory_order_release
                   ? static_cast<int>(memory_order_acquire)
                   : static_cast<int>(order);
    }
    T* target;
};

} // namespace std
#endif
