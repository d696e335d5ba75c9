#pragma once
// KBXObject: root of the library's classes. Every object answers its class name,
// a kind-of test and a cast by name along its parent chain, and lives in the
// global heap.
#include <cstddef>

class KBXObject {
public:
    // Object memory comes from the global heap. Allocation failure yields a null
    // new-expression rather than an exception.
    static void* operator new(std::size_t size) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

    virtual ~KBXObject();                              // slot 0
    virtual const char* GetClassName() const;          // slot 1
    virtual int IsKindOf(const char* className) const; // slot 2
    virtual void* DynamicCast(const char* className);  // slot 3
};

// Byte-wise, case-sensitive comparison of class names (unsigned bytes).
bool kbxClassNameEquals(const char* a, const char* b);

// Declares the three name slots of a class whose name is `NAME` (a string literal,
// qualified for nested classes) and whose parent class is `PARENT`.
#define KBX_DECLARE_CLASS(NAME, PARENT)                                                            \
public:                                                                                            \
    const char* GetClassName() const override {                                                    \
        return NAME;                                                                               \
    }                                                                                              \
    int IsKindOf(const char* className) const override {                                           \
        return kbxClassNameEquals(className, NAME) ? 1 : PARENT::IsKindOf(className);              \
    }                                                                                              \
    void* DynamicCast(const char* className) override {                                            \
        return kbxClassNameEquals(className, NAME) ? static_cast<void*>(this)                      \
                                                   : PARENT::DynamicCast(className);               \
    }                                                                                              \
                                                                                                   \
private:
