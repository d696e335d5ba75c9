/*
 * Implements a tree of nodes, each with a tag, a contents text, attributes sorted by name and an
 * ordered list of children it owns. Nodes come from plain new or from NewElement, which lays a
 * node, its tag, its attribute slots and its attribute records into one block, possibly cut from a
 * chunk shared with other nodes. Operator delete functions of the derived classes let a plain
 * delete work for each of these layouts. A chunk is freed when the allocator and everything taken
 * from it have let go. Attribute lookup is a binary search, so insertions must use the position
 * SearchAttr returns.
 */
#include "foundation/description.h"

#include "foundation/stream_wide_string.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? c - (u'a' - u'A') : c;
}

// Tag comparison: case-insensitive for a-z only; other units compare exactly.
bool TagEquals(const EWideString& tag, const char16_t* text) {
    const char16_t* a = tag.GetText();
    const std::uint32_t n = tag.GetLength();
    for (std::uint32_t i = 0; i < n; ++i) {
        // The tag has a counted length while `text` ends at a NUL, so the NUL test comes first and
        // stops the loop before it reads past a shorter text.
        if (text[i] == 0 || UpperAscii(a[i]) != UpperAscii(text[i])) {
            return false;
        }
    }
    // Refuses a text that goes on after the whole tag has matched.
    return text[n] == 0;
}

// Unit-by-unit comparison of UTF-16 names; a prefix sorts first.
int CompareNames(const char16_t* a, std::uint32_t na, const char16_t* b, std::uint32_t nb) {
    // SearchAttr relies on this order, and the attribute array is sorted by it. "ab" comes before
    // "abc", and capitals before small letters because the raw units are compared.
    const std::uint32_t n = na < nb ? na : nb;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// Replaces the text; false when memory runs out (the string is then unchanged).
bool AssignUnits(EWideString& target, const char16_t* text, std::uint32_t n) {
    // Null counts as an empty text, whatever length was passed.
    if (text == nullptr) {
        text = u"";
        n = 0;
    }
    // Reuses the storage when it is large enough; one reallocation otherwise.
    target.Empty();
    target.Append(text, n);
    return target.GetLength() == n;
}

// Names and values longer than this get heap blocks of their own, which keeps the
// block size arithmetic far from overflow.
constexpr std::uint32_t kMaxRoomUnits = 4096;

// The units behind an object of `size` bytes in its own block.
char16_t* RoomBehind(void* block, std::size_t size) {
    // `size` must be the size of the object really built at the start of the block, or the texts
    // would overlap it.
    return reinterpret_cast<char16_t*>(static_cast<unsigned char*>(block) + size);
}

} // namespace

// The room holds both texts with their NULs, one behind the other. For the name "id" and the value
// "abc", units 0 to 2 take the name and units 3 to 6 the value, 7 in all. Without room both
// strings get a null pointer instead.
EDescription::Attribute::Attribute(char16_t* room, const char16_t* text, std::uint32_t length,
                                   const char16_t* valueText, std::uint32_t valueLength)
    : name(room, room != nullptr ? length + 1 : 0, text, length),
      ownValue_(room != nullptr ? room + length + 1 : nullptr, valueLength + 1, valueText,
                valueLength) {
    // Pointing at the built-in string marks the value as not separately allocated; ReplaceValue
    // compares against this address.
    value = &ownValue_;
}

// Puts the record and both texts into a single allocation when both are short enough. A null
// result means the block itself failed; the strings may still have come out short, so the caller
// compares their lengths as well.
EDescription::Attribute* EDescription::Attribute::Make(const char16_t* text, std::uint32_t length,
                                                       const char16_t* valueText,
                                                       std::uint32_t valueLength) {
    const bool room = length <= kMaxRoomUnits && valueLength <= kMaxRoomUnits;
    // Two bytes per unit, and one extra unit for each NUL: lengths 2 and 3 need 14 bytes. At the
    // limit of 4096 units each the tail is 16388 bytes.
    const std::size_t tail = room ? (std::size_t{length} + 1 + valueLength + 1) * 2 : 0;
    void* block = KBXObject::operator new(sizeof(Attribute) + tail);
    if (block == nullptr) {
        return nullptr;
    }
    return new (block) Attribute(room ? RoomBehind(block, sizeof(Attribute)) : nullptr, text,
                                 length, valueText, valueLength);
}

// Its storage belongs to the node's block, which the node frees itself.
class EDescription::Attribute::Embedded : public EDescription::Attribute {
public:
    // Must be built in a space of at least BytesFor(raw) bytes, with `room` pointing directly
    // behind the object.
    Embedded(char16_t* room, const EDescription::RawAttribute& raw)
        : Attribute(room, raw.name, raw.nameLength, raw.value, raw.valueLength) {}
    // Deleting such a record still runs its destructor, which frees a replaced value, but gives no
    // memory back.
    static void operator delete(void*) noexcept {}
    // The bytes a record with these texts takes in a node's block, kept on a
    // pointer boundary.
    static std::size_t BytesFor(const EDescription::RawAttribute& raw) {
        // The rounding keeps the next record aligned: 14 bytes of text behind an object whose size
        // is a multiple of 8 take 16.
        return (sizeof(Embedded) +
                (std::size_t{raw.nameLength} + 1 + raw.valueLength + 1) * sizeof(char16_t) + 7) /
               8 * 8;
    }
    // Whether the record fits in a node's block (long texts get blocks of their own).
    static bool Fits(const EDescription::RawAttribute& raw) {
        // NewElement asks this both when it adds up the block size and when it places the records;
        // the two answers have to agree, or records would run past the block.
        return raw.nameLength <= kMaxRoomUnits && raw.valueLength <= kMaxRoomUnits;
    }
};

EDescription::Attribute::~Attribute() {
    // Frees a value that was set from outside; the built-in string is destroyed as a member.
    ReplaceValue(nullptr);
}

void EDescription::Attribute::ReplaceValue(EWideString* v) {
    // The built-in string is part of this object and must not be deleted. Any other value is
    // owned, and so is `v` from here on.
    if (value != &ownValue_) {
        delete value;
    }
    value = v;
}

// Contents that stay empty get no storage until they are set, and a parsed tag
// lives in the node's block: a parsed document has one of each in every node.
EDescription::EDescription() : contents_(EWideString::NoStorage{}) {}

EDescription::EDescription(const char16_t* tag, std::uint32_t length)
    : tag_(nullptr, 0, tag, length), contents_(EWideString::NoStorage{}) {}

EDescription::EDescription(char16_t* room, const char16_t* tag, std::uint32_t length, void** slots,
                           std::uint32_t slotCount)
    : tag_(room, room != nullptr ? length + 1 : 0, tag, length),
      contents_(EWideString::NoStorage{}) {
    // Only hands the slots over. The constructor has no result, so NewElement does the reserving
    // afterwards, where a failure can be reported.
    attributes_.SetRoom(slots, slotCount);
}

namespace {

// A shared block of a NodeAllocator: a count of its users, then the nodes, each
// behind a pointer to the block.
struct NodeChunk {
    // Counts nodes and also child slot arrays taken from the chunk, each of which releases its own
    // share.
    std::atomic<std::uint32_t> users; // its nodes, and the allocator while it fills it
};
constexpr std::size_t kChunkBytes = 64 * 1024;
// A large document's nodes go to 4 MiB blocks: the heap gives blocks that large
// regions of their own, which the system backs with large pages where it can (most
// of a read's time would otherwise go to page faults).
constexpr std::uint32_t kSmallChunks = 8;
constexpr std::size_t kLargeChunkBytes = 4u << 20;
// Rounded up to 8 so that the first pointer and the node behind it are aligned: a 4-byte count
// gives (4 + 7) / 8 * 8 = 8.
constexpr std::size_t kChunkHeader = (sizeof(NodeChunk) + 7) / 8 * 8;
// Larger nodes get blocks of their own.
constexpr std::size_t kMaxSharedNode = 2048;

void ReleaseChunk(NodeChunk* chunk) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last user. The
    // acquire-release order makes what other threads did with their nodes visible before the
    // memory is freed.
    if (chunk->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        chunk->~NodeChunk();
        KBXObject::operator delete(chunk);
    }
}

// The shared block that something taken from it lies in.
NodeChunk* ChunkOf(void* p) {
    // Valid only for an address TakeShared returned, since the chunk pointer is read from the
    // bytes just in front of it.
    NodeChunk* chunk;
    std::memcpy(&chunk, static_cast<unsigned char*>(p) - sizeof chunk, sizeof chunk);
    return chunk;
}

// `bytes` (a multiple of 8) from the allocator's block, or from a new one; null
// when memory runs out.
void* TakeShared(void*& current, unsigned char*& next, unsigned char*& end, std::uint32_t& chunks,
                 std::size_t bytes) {
    // Each piece carries the pointer ChunkOf reads: with 8-byte pointers, 200 bytes take 208.
    const std::size_t need = sizeof(NodeChunk*) + bytes;
    // What is left in the old chunk is given up when the request does not fit.
    if (current == nullptr || static_cast<std::size_t>(end - next) < need) {
        std::size_t size = kChunkBytes;
        void* block = nullptr;
        // `chunks` counts the blocks made so far, so the first eight are 64 KiB and large ones are
        // tried from the ninth on. If a large one cannot be had, a small one is tried next.
        if (chunks >= kSmallChunks) {
            block = KBXObject::operator new(kLargeChunkBytes);
            size = kLargeChunkBytes;
        }
        if (block == nullptr) {
            block = KBXObject::operator new(kChunkBytes);
            size = kChunkBytes;
        }
        // The old chunk is still current here, so later, smaller requests can go on using it.
        if (block == nullptr) {
            return nullptr;
        }
        // Drops the allocator's own share; the nodes in the old chunk keep it alive from now on.
        if (current != nullptr) {
            ReleaseChunk(static_cast<NodeChunk*>(current));
        }
        ++chunks;
        // The count starts at 1 for the allocator, so deleting nodes cannot free a chunk that is
        // still being filled.
        current = new (block) NodeChunk{1};
        next = static_cast<unsigned char*>(block) + kChunkHeader;
        end = static_cast<unsigned char*>(block) + size;
    }
    auto* chunk = static_cast<NodeChunk*>(current);
    // Relaxed order is enough, as the allocator's share already holds the count above zero.
    chunk->users.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(next, &chunk, sizeof chunk);
    void* node = next + sizeof(NodeChunk*);
    next += need;
    return node;
}

} // namespace

// Nodes may outlive the allocator: this gives up one share, and the last node frees the chunk.
EDescription::NodeAllocator::~NodeAllocator() {
    if (chunk_ != nullptr) {
        ReleaseChunk(static_cast<NodeChunk*>(chunk_));
    }
}

// A node that lies in a shared chunk. It adds no data and differs from its base in how its memory
// is given back.
class EDescription::Shared : public EDescription {
public:
    Shared(char16_t* room, const char16_t* tag, std::uint32_t length, void** slots,
           std::uint32_t slotCount)
        : EDescription(room, tag, length, slots, slotCount) {}
    // Only the shared block's count goes down.
    static void operator delete(void* p) noexcept { ReleaseChunk(ChunkOf(p)); }
};

// Builds a node and its attributes in one block laid out as object, tag text, slot array and
// attribute records. The size is added up first and the pieces are then placed in the same order,
// so both halves have to change together. The first 16 attributes can be embedded; later, long or
// repeated ones go through SetParsedAttribute. On failure the half-built node is deleted and null
// returned.
EDescription* EDescription::NewElement(const char16_t* tag, std::uint32_t length,
                                       const RawAttribute* raw, std::uint32_t n,
                                       void (*decode)(EWideString&), NodeAllocator* from) {
    constexpr std::uint32_t kMaxEmbedded = 16;
    const bool room = length <= kMaxRoomUnits;
    // Rounded up to 8 because the slot array of pointers follows: the tag "item" needs 10 bytes
    // and gets 16.
    const std::size_t tagBytes = room ? ((std::size_t{length} + 1) * 2 + 7) / 8 * 8 : 0;
    // The slots are reserved exactly (a first request of the array would take two).
    const std::uint32_t slots = n > kMaxEmbedded ? kMaxEmbedded : n;
    std::size_t recordBytes = 0;
    // Repeated names are counted too, though they will not use their space, so the sum is an upper
    // bound.
    for (std::uint32_t i = 0; i < n && i < kMaxEmbedded; ++i) {
        if (Attribute::Embedded::Fits(raw[i])) {
            recordBytes += Attribute::Embedded::BytesFor(raw[i]);
        }
    }
    // The tag text starts at sizeof(EDescription) for both kinds of node, so the derived class
    // must not grow.
    static_assert(sizeof(Shared) == sizeof(EDescription));
    const std::size_t total =
        sizeof(EDescription) + tagBytes + std::size_t{slots} * sizeof(void*) + recordBytes;
    // The limit of 2048 bytes bounds the waste: with 8-byte pointers, less than 2056 bytes are
    // given up when a chunk is changed.
    const bool shared = from != nullptr && total <= kMaxSharedNode;
    void* block = shared ? TakeShared(from->chunk_, from->next_, from->end_, from->chunks_, total)
                         : KBXObject::operator new(total);
    if (block == nullptr) {
        return nullptr;
    }
    auto* bytes = static_cast<unsigned char*>(block) + sizeof(EDescription);
    char16_t* tagRoom = room ? reinterpret_cast<char16_t*>(bytes) : nullptr;
    auto* slotRoom = reinterpret_cast<void**>(bytes + tagBytes);
    // The class built here decides how delete returns the block, so it has to match where the
    // block came from.
    EDescription* node = shared ? new (block) Shared(tagRoom, tag, length, slotRoom, slots)
                                : new (block) EDescription(tagRoom, tag, length, slotRoom, slots);
    // The constructor cannot report a failure, so a short tag is noticed here. Reserving before
    // the first insertion makes the array take the slots in the block.
    if (node->tag_.GetLength() != length || (slots != 0 && !node->attributes_.Reserve(slots))) {
        delete node;
        return nullptr;
    }
    unsigned char* next = bytes + tagBytes + std::size_t{slots} * sizeof(void*);
    for (std::uint32_t i = 0; i < n; ++i) {
        const RawAttribute& r = raw[i];
        // Three cases share one number: negative gives the insertion place of a new name, and zero
        // or more sends the attribute to SetParsedAttribute. The 0 for a record that cannot be
        // embedded is just a marker, not a position.
        const std::int32_t at = i < kMaxEmbedded && Attribute::Embedded::Fits(r)
                                    ? node->SearchAttr(r.name, r.nameLength)
                                    : 0;
        if (at >= 0) {
            // A repeated name, or a record that takes blocks of its own.
            if (!node->SetParsedAttribute(r.name, r.nameLength, r.value, r.valueLength, decode)) {
                delete node;
                return nullptr;
            }
            continue;
        }
        // Built straight into the node's block with its texts directly behind it.
        auto* a = new (next)
            Attribute::Embedded(reinterpret_cast<char16_t*>(next + sizeof(Attribute::Embedded)), r);
        next += Attribute::Embedded::BytesFor(r);
        // Undoes SearchAttr's coding: -1 means position 0, -3 position 2.
        if (!node->attributes_.InsertAt(static_cast<std::uint32_t>(-at - 1), a)) {
            // The record is not in the array yet, so the node's destructor would miss it. Its
            // delete frees no memory, and the block goes with the node.
            delete a;
            delete node;
            return nullptr;
        }
        // Decodes the stored string in place, after the raw text has been copied.
        decode(*a->value);
    }
    return node;
}

EDescription::~EDescription() {
    DeleteAllAttributes();
    DeleteAllChildren();
    // A slot array taken from a chunk holds a share of its own, apart from the node's, because the
    // two may lie in different chunks.
    if (void** room = children_.GetRoom()) {
        ReleaseChunk(ChunkOf(room));
    }
}

bool EDescription::SetTag(const char16_t* tag) {
    return AssignUnits(tag_, tag, EWideString::CountUnits(tag));
}

// Takes a counted text, so the tag can be a stretch of a larger buffer without a NUL behind it.
bool EDescription::SetTag(const char16_t* tag, std::uint32_t length) {
    return AssignUnits(tag_, tag, length);
}

bool EDescription::SetTag(const EWideString& tag) {
    return AssignUnits(tag_, tag.GetText(), tag.GetLength());
}

bool EDescription::SetContents(const char16_t* text) {
    return AssignUnits(contents_, text, EWideString::CountUnits(text));
}

// The counted form also keeps a NUL inside the text, where the form above stops at the first one.
bool EDescription::SetContents(const char16_t* text, std::uint32_t length) {
    return AssignUnits(contents_, text, length);
}

bool EDescription::SetContents(const EWideString& text) {
    return AssignUnits(contents_, text.GetText(), text.GetLength());
}

EDescription* EDescription::GetChildAt(std::int32_t index) const {
    // The sign is tested before the cast. An index of -1 from a failed search therefore gives
    // null.
    if (index < 0 || static_cast<std::uint32_t>(index) >= children_.GetCount()) {
        return nullptr;
    }
    return static_cast<EDescription*>(children_.GetAt(static_cast<std::uint32_t>(index)));
}

std::int32_t EDescription::FindChildIndex(std::int32_t first, const char16_t* tag) const {
    if (first < 0) {
        return -1;
    }
    const std::uint32_t n = children_.GetCount();
    for (std::uint32_t i = static_cast<std::uint32_t>(first); i < n; ++i) {
        const EWideString& childTag = static_cast<EDescription*>(children_.GetAt(i))->tag_;
        // A null `tag` looks for a child whose tag is empty.
        if (tag == nullptr ? childTag.GetLength() == 0 : TagEquals(childTag, tag)) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

EDescription* EDescription::FindChild(std::int32_t first, const char16_t* tag,
                                      std::int32_t* next) const {
    const std::int32_t index = FindChildIndex(first, tag);
    // `next` can be passed back as `first` to walk through all matches. After the last one it is
    // -1, which ends the search at once if used again.
    if (next != nullptr) {
        *next = index < 0 ? -1 : index + 1;
    }
    return GetChildAt(index);
}

EDescription* EDescription::GetOrCreateChild(const char16_t* tag) {
    if (EDescription* found = FindChild(0, tag)) {
        return found;
    }
    auto* node = new EDescription;
    if (node == nullptr) {
        return nullptr;
    }
    // The node belongs to the tree only after AppendChild has succeeded; before that it is deleted
    // here.
    if (!node->SetTag(tag) || !AppendChild(node)) {
        delete node;
        return nullptr;
    }
    return node;
}

bool EDescription::AppendChild(EDescription* node) {
    // Takes ownership on success. A node that already hangs in another list is not removed from
    // it, so the caller must detach it first, or both parents would delete it.
    if (node == nullptr || !children_.Add(node)) {
        return false;
    }
    node->parent_ = this;
    return true;
}

bool EDescription::AppendChildren(const EPtrArray& nodes, std::uint32_t first, std::uint32_t n,
                                  NodeAllocator* from) {
    // Written as a subtraction because first + n could wrap. With 10 nodes, first 8 and n 3, 3 > 2
    // is refused.
    if (first > nodes.GetCount() || n > nodes.GetCount() - first) {
        return false;
    }
    // Chunk slots are tried only while the list has neither storage nor room, since a node can
    // hold and release just one such room.
    if (from != nullptr && n != 0 && children_.GetData() == nullptr &&
        children_.GetRoom() == nullptr && std::size_t{n} * sizeof(void*) <= kMaxSharedNode) {
        // Exactly the slots needed, held until this node is destroyed.
        void* room = TakeShared(from->chunk_, from->next_, from->end_, from->chunks_,
                                std::size_t{n} * sizeof(void*));
        // Getting no room is not an error; the insertion below decides the result.
        if (room != nullptr) {
            children_.SetRoom(static_cast<void**>(room), n);
            (void)children_.Reserve(n);
        }
    }
    if (!children_.InsertArray(children_.GetCount(), nodes, first, n)) {
        return false;
    }
    // The parents are set after the insertion, so a failure leaves the nodes untouched.
    for (std::uint32_t i = first; i < first + n; ++i) {
        static_cast<EDescription*>(nodes.GetAt(i))->parent_ = this;
    }
    return true;
}

void EDescription::DeleteAllChildren() {
    // Deleting child by child would recurse once per level; a hostile document can
    // nest millions of levels, so the subtree is flattened into a work list and
    // every node is deleted once it has no children left.
    EPtrArray pending;
    // Without memory for the work list, the children are deleted directly and each destructor
    // handles its own subtree.
    if (!pending.InsertArray(0, children_)) {
        for (std::uint32_t i = 0; i < children_.GetCount(); ++i) {
            delete static_cast<EDescription*>(children_.GetAt(i));
        }
        children_.RemoveAll();
        return;
    }
    // The work list now holds the pointers; leaving them here as well would invite a second
    // deletion.
    children_.RemoveAll();
    while (pending.GetCount() != 0) {
        const std::uint32_t last = pending.GetCount() - 1;
        auto* node = static_cast<EDescription*>(pending.GetAt(last));
        pending.RemoveAt(last);
        // The children move to the list before their parent is deleted. With A above B and C, the
        // list goes from A to B and C, then C is taken, so its length follows the nodes waiting
        // and not the depth.
        if (pending.InsertArray(pending.GetCount(), node->children_)) {
            node->children_.RemoveAll();
        }
        delete node; // recurses only when the work list could not grow
    }
}

void EDescription::DeleteAllAttributes() {
    // Embedded records are deleted the same way as separate ones: the destructor frees replaced
    // values, and the record's class decides whether memory is returned.
    for (std::uint32_t i = 0; i < attributes_.GetCount(); ++i) {
        delete static_cast<Attribute*>(attributes_.GetAt(i));
    }
    attributes_.RemoveAll();
}

EWideString EDescription::GetChildContents(const char16_t* tag, const char16_t* defaultText) const {
    // A null tag reads this node itself. Otherwise the first matching child alone is looked at,
    // even if a later one with the same tag has text.
    const EDescription* node = tag == nullptr ? this : FindChild(0, tag);
    if (node != nullptr) {
        const EDescription* first = node->GetChildAt(0);
        // Text is stored in a child node, not in the tagged node's own contents. If the first
        // child is not a text node, the default is returned.
        if (first != nullptr && first->IsTextNode()) {
            return EWideString(first->contents_);
        }
    }
    return EWideString(defaultText);
}

const EDescription::Attribute* EDescription::GetAttrAt(std::int32_t index) const {
    if (index < 0 || static_cast<std::uint32_t>(index) >= attributes_.GetCount()) {
        return nullptr;
    }
    return static_cast<const Attribute*>(attributes_.GetAt(static_cast<std::uint32_t>(index)));
}

// Returns the position of the name, or -(place) - 1 with the place where it belongs. With "a", "c"
// and "e", searching "d" ends at lo 2 and gives -3. The extra 1 tells "insert at 0", which is -1,
// from "found at 0".
std::int32_t EDescription::SearchAttr(const char16_t* name, std::uint32_t length) const {
    std::int32_t lo = 0;
    std::int32_t hi = static_cast<std::int32_t>(attributes_.GetCount()) - 1;
    while (lo <= hi) {
        const std::int32_t mid = lo + (hi - lo) / 2;
        const auto* a = static_cast<const Attribute*>(attributes_.GetAt(mid));
        const int c = CompareNames(a->name.GetText(), a->name.GetLength(), name, length);
        if (c == 0) {
            return mid;
        }
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return -lo - 1;
}

std::int32_t EDescription::FindAttrIndex(const char16_t* name) const {
    if (name == nullptr) {
        name = u"";
    }
    const std::int32_t i = SearchAttr(name, EWideString::CountUnits(name));
    // Hides the insertion place from callers, who get a plain -1.
    return i < 0 ? -1 : i;
}

const EWideString* EDescription::FindAttrValue(const char16_t* name) const {
    // A missing name passes -1 to GetAttrAt, which answers null. The string returned stays with
    // the attribute and is gone once its value is replaced.
    const Attribute* a = GetAttrAt(FindAttrIndex(name));
    return a == nullptr ? nullptr : a->value;
}

// Takes over `value` in every case: it is stored on success and deleted on failure, so the caller
// must not touch it after a false result.
bool EDescription::AdoptAttribute(const char16_t* name, std::uint32_t length, EWideString* value) {
    const std::int32_t i = SearchAttr(name, length);
    if (i >= 0) {
        auto* a = static_cast<Attribute*>(attributes_.GetAt(static_cast<std::uint32_t>(i)));
        a->ReplaceValue(value);
        return true;
    }
    auto* a = new Attribute(name, length);
    // The value is attached after the insertion, so deleting the attribute on failure cannot
    // delete `value` a second time.
    if (a == nullptr || a->name.GetLength() != length ||
        !attributes_.InsertAt(static_cast<std::uint32_t>(-i - 1), a)) {
        delete a;
        delete value;
        return false;
    }
    a->value = value;
    return true;
}

bool EDescription::SetParsedAttribute(const char16_t* name, std::uint32_t length,
                                      const char16_t* valueText, std::uint32_t valueLength,
                                      void (*decode)(EWideString&)) {
    const std::int32_t i = SearchAttr(name, length);
    if (i >= 0) {
        // A repeated name: the new value replaces the old one.
        auto* v = new EWideString(valueText, valueLength);
        // The length is checked before decoding, because decoding may change it and hide a failed
        // copy.
        if (v == nullptr || v->GetLength() != valueLength) {
            delete v;
            return false;
        }
        decode(*v);
        return AdoptAttribute(name, length, v);
    }
    auto* a = Attribute::Make(name, length, valueText, valueLength);
    // Make's strings can fail on their own when the texts got no room in its block, hence both
    // length checks. Nothing has been added to the node at this point.
    if (a == nullptr || a->name.GetLength() != length || a->value->GetLength() != valueLength ||
        !attributes_.InsertAt(static_cast<std::uint32_t>(-i - 1), a)) {
        delete a;
        return false;
    }
    decode(*a->value);
    return true;
}

bool EDescription::SetAttrString(const char16_t* name, const char16_t* value) {
    auto* v = new EWideString(value);
    return v != nullptr && SetAttribute(EWideString(name), v);
}

bool EDescription::SetAttrString(const EWideString& name, const EWideString& value) {
    auto* v = new EWideString;
    // The copy is checked before SetAttribute is called, so running out of memory here leaves the
    // attributes as they were.
    if (v == nullptr || !AssignUnits(*v, value.GetText(), value.GetLength())) {
        delete v;
        return false;
    }
    return SetAttribute(name, v);
}

bool EDescription::SetAttrString(const char* name, const char16_t* value) {
    auto* v = new EWideString(value);
    return v != nullptr && SetAttribute(EWideString(name, -1), v);
}

// Attribute values are texts, so the number is formatted here and parsed again when it is read.
bool EDescription::SetAttrInteger(const char* name, std::int32_t value) {
    auto* v = new EWideString(value, 0);
    return v != nullptr && SetAttribute(EWideString(name, -1), v);
}

bool EDescription::SetAttrReal(const char* name, double value) {
    auto* v = new EWideString(value, 0);
    return v != nullptr && SetAttribute(EWideString(name, -1), v);
}

EWideString EDescription::GetAttrString(const char* name, const char16_t* defaultValue) const {
    const EWideString wide(name, -1);
    const EWideString* v = FindAttrValue(wide.GetText());
    // Returns a string of its own, which stays valid when the attribute is changed or deleted
    // later.
    return v != nullptr ? EWideString(*v) : EWideString(defaultValue);
}

// The default stands in for a missing attribute, for a text that could not be loaded and for one
// where GetNumberRadix answers with a negative value.
std::int32_t EDescription::GetAttrInteger(const char* name, std::int32_t defaultValue) const {
    const EWideString wide(name, -1);
    const EWideString* v = FindAttrValue(wide.GetText());
    if (v == nullptr) {
        return defaultValue;
    }
    EStreamWideString s;
    if (!s.LoadText(v->GetText(), v->GetLength())) {
        return defaultValue;
    }
    const int radix = s.GetNumberRadix();
    if (radix < 0) {
        return defaultValue;
    }
    // A radix of 0 is read as decimal; any positive one is passed on as it is.
    return s.GetInteger(radix == 0 ? 10 : radix);
}

// Follows the same steps and the same three ways to the default as GetAttrInteger; a change to one
// belongs in the other too.
double EDescription::GetAttrReal(const char* name, double defaultValue) const {
    const EWideString wide(name, -1);
    const EWideString* v = FindAttrValue(wide.GetText());
    if (v == nullptr) {
        return defaultValue;
    }
    EStreamWideString s;
    if (!s.LoadText(v->GetText(), v->GetLength())) {
        return defaultValue;
    }
    const int radix = s.GetNumberRadix();
    if (radix < 0) {
        return defaultValue;
    }
    return s.GetRealNumber(radix == 0 ? 10 : radix);
}
