#pragma once
// EPtrArray: a growable array of untyped pointers whose storage lives in the
// global heap. EOwningPtrArray<T> additionally deletes its non-null elements in its
// destructor (and only there: removing or emptying never deletes).
#include "foundation/object.h"

#include <cstdint>

class EPtrArray : public KBXObject {
    KBX_DECLARE_CLASS("EPtrArray", KBXObject)

public:
    EPtrArray() = default;
    ~EPtrArray() override;
    EPtrArray(const EPtrArray&) = delete;
    EPtrArray& operator=(const EPtrArray&) = delete;

    // Slot 4: resizes the storage to exactly n slots (contents up to n survive).
    // Returns false when memory runs out, leaving the storage as it was.
    virtual bool ResizeStorage(std::uint32_t n);
    // Slot 5: frees the storage (capacity becomes 0; the count is not changed).
    virtual void FreeStorage();

    // Sets the count; grows the storage to the next multiple of the growth step
    // strictly above the count; new slots are null; shrinking keeps the storage.
    // A nonzero step is stored. Returns false when memory runs out.
    bool SetSize(std::uint32_t count, std::uint32_t step = 0);
    // Stores a nonzero step; if n >= count, resizes the storage to exactly n slots.
    bool Reserve(std::uint32_t n, std::uint32_t step = 0);
    // Inserts at `index` (appending at the count; beyond it, the gap is null).
    bool InsertAt(std::uint32_t index, void* element);
    void RemoveAt(std::uint32_t index, std::uint32_t n = 1);
    void RemoveAll();
    // Inserts n elements of `other` from `first` (n = 0xFFFFFFFF: all of them).
    bool InsertArray(std::uint32_t index, const EPtrArray& other, std::uint32_t first = 0,
                     std::uint32_t n = 0xFFFFFFFFu);
    bool Add(void* element) { return InsertAt(count_, element); }

    std::uint32_t GetCount() const { return count_; }
    std::uint32_t GetCapacity() const { return capacity_; }
    std::uint32_t GetGrowthStep() const { return step_; }
    void* GetAt(std::uint32_t index) const { return elements_[index]; }
    void SetAt(std::uint32_t index, void* element) { elements_[index] = element; }
    void*& operator[](std::uint32_t index) { return elements_[index]; }
    void* operator[](std::uint32_t index) const { return elements_[index]; }
    void** GetData() const { return elements_; }

protected:
    void** elements_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t step_ = 0;
};

// Owning form: one instance type per element class, same class name.
template <class T> class EOwningPtrArray : public EPtrArray {
public:
    ~EOwningPtrArray() override {
        for (std::uint32_t i = 0; i < count_; ++i) {
            delete static_cast<T*>(elements_[i]);
        }
    }
    T* GetAt(std::uint32_t index) const { return static_cast<T*>(elements_[index]); }
    T* operator[](std::uint32_t index) const { return static_cast<T*>(elements_[index]); }
};
