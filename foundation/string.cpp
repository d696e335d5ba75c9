/*
 * Builds, converts, joins and compares byte strings on top of the storage methods of
 * ECharacterBuffer. Wide text is converted into a temporary heap block first and then assigned
 * with the length the converter reports. The text constructors do not look at whether the
 * assignment worked; they finish with EnsureStorage either way. Integers are formatted directly in
 * the string's storage, reals in a stack array that is then copied.
 */
#include "foundation/string.h"

#include "foundation/detail/text_algorithms.h"
#include "foundation/heap.h"
#include "foundation/number_format.h"
#include "foundation/text_conversion.h"

#include <cstring>

namespace {

// A scratch block from the global heap, freed on scope exit.
class Scratch {
public:
    // get() is null for 0 bytes, for sizes beyond 32 bits and when the heap has no room, so users
    // have one test for all three. The size comes in as 64-bit so that a too large one is refused
    // rather than cut.
    explicit Scratch(std::uint64_t bytes)
        : p_(bytes == 0 || bytes > UINT32_MAX
                 ? nullptr
                 : static_cast<char*>(
                       kbxHeapAllocate(nullptr, static_cast<std::uint32_t>(bytes), 0))) {}
    ~Scratch() {
        if (p_ != nullptr) {
            kbxHeapFree(nullptr, p_, 0);
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    char* get() const { return p_; }

private:
    char* p_;
};

std::uint32_t WideLength(const char16_t* text, std::int32_t length) {
    // A negative length means the text is NUL-terminated and gets counted; callers rule out null
    // first.
    return length < 0 ? ECharacterBuffer<char16_t>::CountUnits(text)
                      : static_cast<std::uint32_t>(length);
}

} // namespace

EString::EString() {
    EnsureStorage();
}

EString::EString(const char* text) {
    AssignUnits(text, CountUnits(text));
    EnsureStorage();
}

EString::EString(const char* text, std::uint32_t n) {
    AssignUnits(text, text != nullptr ? n : 0);
    EnsureStorage();
}

EString::EString(const EString& other) : ECharacterBuffer<char>() {
    CopyUnits(other);
    EnsureStorage();
}

EString::EString(const char16_t* text, std::int32_t length) {
    const std::uint32_t n = text != nullptr ? WideLength(text, length) : 0;
    const std::uint64_t bytes = kbxWideToAnsiLength(text, n);
    Scratch scratch(bytes);
    // A converted length of 0 gives no block, so empty or null text skips the assignment.
    if (scratch.get() != nullptr) {
        const std::uint32_t written = kbxWideToAnsi(text, n, scratch.get());
        AssignUnits(scratch.get(), written);
    }
    EnsureStorage();
}

EString::EString(std::int32_t value, std::int32_t width) {
    // The signed overload formats in decimal and the unsigned one below in hexadecimal, so the
    // argument's type picks the notation: 255 and 255u give different texts. The cast to unsigned
    // keeps the bits, and FormatInteger casts back, so -5 stays -5.
    FormatInteger(kbxFormatIntegerCapacity(width), false, static_cast<std::uint32_t>(value), width);
}

EString::EString(std::uint32_t value, std::int32_t width) {
    FormatInteger(kbxFormatIntegerCapacity(width), true, value, width);
}

EString::EString(double value, std::int32_t decimals) {
    char text[kFormatRealSize];
    const std::uint32_t n = kbxFormatReal(text, value, decimals);
    // The text lives in storage of 32 characters, more only for long texts.
    if (ResizeStorage(n + 1 > 32 ? n + 1 : 32)) {
        std::memcpy(storage_, text, n + 1);
        length_ = n;
    }
    EnsureStorage();
}

void EString::FormatInteger(std::uint32_t capacity, bool hex, std::uint32_t value,
                            std::int32_t width) {
    const std::uint32_t size = kbxFormatIntegerSize(width);
    // Takes the larger of the two sizes, so the digits fit whichever the width calls for. Without
    // storage nothing is formatted.
    if (!ResizeStorage(size > capacity ? size : capacity)) {
        EnsureStorage();
        return;
    }
    length_ = hex ? kbxFormatHexadecimal(storage_, value, width)
                  : kbxFormatDecimal(storage_, static_cast<std::int32_t>(value), width);
}

EString& EString::operator=(const EString& other) {
    CopyUnits(other);
    return *this;
}

EString& EString::operator=(const char* text) {
    AssignUnits(text, CountUnits(text));
    return *this;
}

EString& EString::operator=(const char16_t* text) {
    // Converted before the old storage is released, because the conversion needs its own block.
    EString converted(text);
    // Take the converted storage over rather than copying it.
    FreeStorage();
    storage_ = converted.storage_;
    length_ = converted.length_;
    capacity_ = converted.capacity_;
    // The block now belongs to this string; `converted` must let go of it before it goes out of
    // scope, or two objects would own the same memory.
    converted.storage_ = nullptr;
    converted.length_ = converted.capacity_ = 0;
    EnsureStorage();
    return *this;
}

bool EString::AssignShiftJis(const char16_t* text, std::int32_t length) {
    const std::uint32_t n = text != nullptr ? WideLength(text, length) : 0;
    // Handled apart because a Scratch of 0 bytes is null and would look like a lack of memory
    // below.
    if (n == 0) {
        return AssignUnits("", 0);
    }
    // A Shift_JIS character takes at most two bytes, so 3 units need no more than 6. The product
    // is 64-bit and can't wrap.
    Scratch scratch(std::uint64_t{n} * 2);
    if (scratch.get() == nullptr) {
        return false;
    }
    return AssignUnits(scratch.get(), kbxWideToShiftJis(text, n, scratch.get()));
}

EString& EString::operator+=(char c) {
    // Appended by count, so c needs no terminator.
    AppendUnits(&c, 1);
    return *this;
}

EString& EString::operator+=(const char* text) {
    AppendUnits(text, CountUnits(text));
    return *this;
}

EString& EString::operator+=(const EString& other) {
    // Goes by the stored length rather than searching for a NUL.
    AppendUnits(other.GetText(), other.length_);
    return *this;
}

EString& EString::Append(const char* text, std::uint32_t n) {
    if (text != nullptr) {
        AppendUnits(text, n);
    }
    return *this;
}

int EString::CompareNoCase(const char* text) const {
    return foundation::detail::CompareNoCase(storage_, length_, text);
}

const char* EString::GetFileName() const {
    // Points into this string's own text, so it lasts no longer than that storage does.
    return GetText() + foundation::detail::FileNameIndex(GetText(), length_);
}

const char* EString::GetFileExtension() const {
    return GetText() + foundation::detail::ExtensionIndex(GetText(), length_);
}

EString EString::GetDirectory() const {
    // Ends where GetFileName starts, so the two joined give the whole text again.
    return EString(GetText(), foundation::detail::FileNameIndex(GetText(), length_));
}

EString operator+(const EString& a, const EString& b) {
    EString result(a.GetText(), a.GetLength());
    result += b;
    return result;
}

EString operator+(const EString& a, const char* b) {
    EString result(a.GetText(), a.GetLength());
    result += b;
    return result;
}

int kbxCompareString(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        // Null and "" count as equal. Otherwise the null side is the smaller: null against "a"
        // gives -1, "a" against null gives 1.
        const bool aEmpty = a == nullptr || *a == 0;
        const bool bEmpty = b == nullptr || *b == 0;
        if (aEmpty && bEmpty) {
            return 0;
        }
        return a == nullptr ? -1 : 1;
    }
    // Compared as unsigned bytes, so values from 128 up sort after ASCII on every platform: 0xE3
    // against 'a' gives 227 - 97 = 130.
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    // Testing the end of `a` is enough, since a NUL in `b` differs from any other byte. "ab"
    // against "abc" ends at 0 - 99 = -99, so the shorter text sorts first.
    while (*x != 0 && *x == *y) {
        ++x;
        ++y;
    }
    return static_cast<int>(*x) - static_cast<int>(*y);
}
