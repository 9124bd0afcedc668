// The plug-in's own allocation operators, so that a plug-in needs nothing
// from the C++ runtime library: loading it pulls in no libstdc++, and the
// loader binds fewer symbols. Plug-in code throws nothing, so each operator
// is the C allocator with a null for failure. Weak, so that a plug-in (a
// test's probe, say) may define its own.
#include <cstdlib>
#include <new>

// Kept out of the dynamic symbol table by the plug-in's version script.
#define K_OPERATOR __attribute__((weak))

namespace std {
// What `new (std::nothrow)` passes; the operators below never read it.
extern const nothrow_t nothrow{};
}  // namespace std

namespace {

void* allocate(std::size_t size) { return std::malloc(size != 0 ? size : 1); }

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    const auto a = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = (size + a - 1) / a * a;
    return std::aligned_alloc(a, rounded != 0 ? rounded : a);
}

}  // namespace

K_OPERATOR void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
K_OPERATOR void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
K_OPERATOR void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
K_OPERATOR void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocateAligned(size, a);
}
K_OPERATOR void operator delete(void* p) noexcept { std::free(p); }
K_OPERATOR void operator delete[](void* p) noexcept { std::free(p); }
K_OPERATOR void operator delete(void* p, std::size_t) noexcept { std::free(p); }
K_OPERATOR void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
K_OPERATOR void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
K_OPERATOR void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
K_OPERATOR void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
K_OPERATOR void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
K_OPERATOR void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
K_OPERATOR void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
