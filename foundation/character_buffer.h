#pragma once
// ECharacterBuffer<Char>: the storage shared by the narrow and wide strings. A
// heap block of `capacity` characters, always NUL-terminated at `length`. The two
// instances (char and char16_t) add no class name of their own and report
// "KBXObject".
//
// Growth follows one rule everywhere: a string made from n characters gets
// n + n/2 + 1, an append that makes the length reach or pass the capacity
// resizes to L + L/2 + 1 (L the new length), and a copy takes the source's
// capacity.
#include "foundation/object.h"

#include <cstdint>

template <class Char> class ECharacterBuffer : public KBXObject {
public:
    ~ECharacterBuffer() override;
    ECharacterBuffer(const ECharacterBuffer&) = delete;
    ECharacterBuffer& operator=(const ECharacterBuffer&) = delete;

    // Slot 4: resizes the storage to exactly n characters (n >= 1); contents up to
    // n - 1 survive and the text stays terminated. A fresh block starts as an empty
    // text. Returns false when memory runs out, changing nothing.
    virtual bool ResizeStorage(std::uint32_t n);
    // Slot 5: frees the storage; the string is then empty without storage.
    virtual void FreeStorage();

    // Characters in use, without the terminating NUL.
    std::uint32_t GetLength() const { return length_; }
    // Characters the storage holds (0 only without storage).
    std::uint32_t GetCapacity() const { return capacity_; }
    bool IsEmpty() const { return length_ == 0; }
    // The text; never null (an empty text when there is no storage).
    const Char* GetText() const;
    // The storage for direct writes of up to GetCapacity() characters; may be null.
    Char* GetBuffer() { return storage_; }
    // Sets the length to n, growing the storage to exactly n + 1 characters when it
    // is too small, and terminates the text there. Characters between the old and
    // the new length are whatever the storage held. False when memory runs out.
    [[nodiscard]] bool SetLength(std::uint32_t n);
    // Length 0; the storage is kept.
    void Empty();

    // Counts the characters of a NUL-terminated text (0 for null).
    static std::uint32_t CountUnits(const Char* text);

protected:
    ECharacterBuffer() = default;

    // Replaces the text with n characters (the source may lie inside this string),
    // capacity n + n/2 + 1. False when memory runs out, changing nothing.
    bool AssignUnits(const Char* text, std::uint32_t n);
    // Appends n characters (the source may lie inside this string), growing by the
    // append rule. False when memory runs out, changing nothing.
    bool AppendUnits(const Char* text, std::uint32_t n);
    // Copies another buffer's text into fresh storage of the source's capacity.
    bool CopyUnits(const ECharacterBuffer& other);
    // Makes sure there is storage (an empty text of capacity 1 when there is none).
    void EnsureStorage();

    Char* storage_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t capacity_ = 0;
};

extern template class ECharacterBuffer<char>;
extern template class ECharacterBuffer<char16_t>;
