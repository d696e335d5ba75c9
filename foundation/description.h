#pragma once
// EDescription: a small XML-like document tree. Every node has a tag, a set of
// attributes kept sorted by name, and an ordered list of children; character data
// lives in child nodes without a tag ("text nodes"). The reader is forgiving: it
// never fails on malformed text, it recovers and goes on, and reports each syntax
// complaint through platform::Trace. The writer puts one element per line,
// indented with tabs, lines ended by CR LF.
//
// A node belongs to one thread at a time. Nodes, attribute records and their
// strings live in the global heap; a parsed document's nodes and records share
// larger blocks (see NodeAllocator).
#include "foundation/error.h"
#include "foundation/inline_ptr_array.h"
#include "foundation/inline_wide_string.h"
#include "foundation/object.h"
#include "foundation/ptr_array.h"
#include "foundation/wide_string.h"

#include <cstdint>

class EStreamBuffer;
class EStreamWideString;
class KBXFileObject;

// How attribute values protect special characters (the flag of the reader and the
// writer). Character data always uses XML entities.
enum : int {
    kDescriptionEntityMode = 0,    // &lt; &gt; &quot; &amp; &nbsp; &#n;
    kDescriptionBackslashMode = 1, // \n \r \t \\ \xNN ... (config.xml)
};

class EDescription : public KBXObject {
    KBX_DECLARE_CLASS("EDescription", KBXObject)

public:
    // One attribute: its name and its value (owned; null for a record without a
    // value, which reads as missing).
    class Attribute : public KBXObject {
    public:
        Attribute() = default;
        // A record named by `length` units at `text`, without value. Check that the
        // name's length came out right: it is short when memory ran out.
        Attribute(const char16_t* text, std::uint32_t length) : name(nullptr, 0, text, length) {}
        // A record with the name and a value of `valueLength` units at `valueText`,
        // both texts kept in the record's own heap block (one block for each
        // attribute of a parsed document). Delete it like any record. Null when
        // memory runs out.
        static Attribute* Make(const char16_t* text, std::uint32_t length,
                               const char16_t* valueText, std::uint32_t valueLength);
        ~Attribute() override;
        Attribute(const Attribute&) = delete;
        Attribute& operator=(const Attribute&) = delete;
        // Replaces the value, destroying the old one; the record owns `v` (may be null).
        void ReplaceValue(EWideString* v);
        EInlineWideString name;
        EWideString* value = nullptr;

    private:
        friend class EDescription;
        // A record that lives inside its node's block: deleting it only destroys it.
        class Embedded;
        Attribute(char16_t* room, const char16_t* text, std::uint32_t length,
                  const char16_t* valueText, std::uint32_t valueLength);
        // The value made with the record; `value` points here when it is used.
        EInlineWideString ownValue_;
    };

    // Hands out the blocks of many new nodes from large shared heap blocks, so that
    // reading a document makes few heap calls. A shared block goes back to the heap
    // once the allocator is gone and every node in it has been deleted. Used by one
    // thread at a time; its nodes may outlive it and go to other threads.
    class NodeAllocator {
    public:
        NodeAllocator() = default;
        ~NodeAllocator();
        NodeAllocator(const NodeAllocator&) = delete;
        NodeAllocator& operator=(const NodeAllocator&) = delete;

    private:
        friend class EDescription;
        void* chunk_ = nullptr; // the shared block being filled
        unsigned char* next_ = nullptr;
        unsigned char* end_ = nullptr;
        std::uint32_t chunks_ = 0; // shared blocks taken so far
    };

    EDescription();
    // A node with the tag of `length` units at `tag`. When memory runs out the tag
    // comes out shorter; callers that care compare GetTag().GetLength().
    EDescription(const char16_t* tag, std::uint32_t length);
    // One attribute as found in a start tag: name and raw (undecoded) value.
    struct RawAttribute {
        const char16_t* name;
        std::uint32_t nameLength;
        const char16_t* value;
        std::uint32_t valueLength;
    };
    // A node with the tag of `length` units at `tag` and the `n` attributes of
    // `raw`, set in order (a repeated name replaces the earlier value) with each
    // value handed to `decode` first. The records of short attributes live in the
    // node's own piece of memory, which comes from `from`'s shared blocks when it
    // is small and an allocator is given, else from a heap block of its own. The
    // node and its records are deleted like any other. Null when memory runs out.
    static EDescription* NewElement(const char16_t* tag, std::uint32_t length,
                                    const RawAttribute* raw, std::uint32_t n,
                                    void (*decode)(EWideString&), NodeAllocator* from = nullptr);
    // Destroys the whole subtree (without recursion, so a tree of any depth can go).
    ~EDescription() override;
    EDescription(const EDescription&) = delete;
    EDescription& operator=(const EDescription&) = delete;

    // The element name; empty for a text node and for a document root.
    const EWideString& GetTag() const { return tag_; }
    // Sets the tag from a NUL-terminated text (null: empty). False when memory runs out.
    [[nodiscard]] bool SetTag(const char16_t* tag);
    [[nodiscard]] bool SetTag(const EWideString& tag);
    [[nodiscard]] bool SetTag(const char16_t* tag, std::uint32_t length);
    // The character data of a text node.
    const EWideString& GetContents() const { return contents_; }
    // Sets the character data (null: empty). False when memory runs out.
    [[nodiscard]] bool SetContents(const char16_t* text);
    [[nodiscard]] bool SetContents(const EWideString& text);
    [[nodiscard]] bool SetContents(const char16_t* text, std::uint32_t length);
    // The node this one was appended to, or null.
    EDescription* GetParent() const { return parent_; }
    // True for a node without tag and without children.
    bool IsTextNode() const { return tag_.GetLength() == 0 && children_.GetCount() == 0; }

    std::int32_t GetChildCount() const { return static_cast<std::int32_t>(children_.GetCount()); }
    // The child at an index, or null when the index is out of range.
    EDescription* GetChildAt(std::int32_t index) const;
    // Index of the first child from `first` on whose tag equals `tag`, compared
    // case-insensitively for a-z only; a null tag finds the first child with an
    // empty tag. -1 if there is none (also for a negative `first`).
    std::int32_t FindChildIndex(std::int32_t first, const char16_t* tag) const;
    // The child FindChildIndex finds, or null; *next (if given) becomes the found
    // index + 1, or -1.
    EDescription* FindChild(std::int32_t first, const char16_t* tag,
                            std::int32_t* next = nullptr) const;
    // The first child with that tag, or a new node with that tag appended. Null only
    // when memory runs out.
    EDescription* GetOrCreateChild(const char16_t* tag);
    // Sets the node's parent and appends it; the tree then owns it. False when
    // memory runs out, in which case the caller keeps the node.
    [[nodiscard]] bool AppendChild(EDescription* node);
    // Appends n nodes of `nodes` from index `first` (EDescription pointers) in one
    // go, setting their parents; the tree then owns them. False when memory runs
    // out, in which case the caller keeps them all.
    // With an allocator, the slots of a node's first children may come from its
    // shared blocks.
    [[nodiscard]] bool AppendChildren(const EPtrArray& nodes, std::uint32_t first, std::uint32_t n,
                                      NodeAllocator* from = nullptr);
    void DeleteAllChildren();
    void DeleteAllAttributes();

    // The text of a child's first child: for the child found by FindChildIndex from
    // 0 (this node when `tag` is null), a copy of its first child's contents when
    // that is a text node; otherwise (also without such a child) the default text
    // (null: empty).
    EWideString GetChildContents(const char16_t* tag, const char16_t* defaultText) const;

    // Attributes, in ascending order of their names' UTF-16 units.
    std::int32_t GetAttrCount() const { return static_cast<std::int32_t>(attributes_.GetCount()); }
    // The record at an index, or null when out of range.
    const Attribute* GetAttrAt(std::int32_t index) const;
    // Index of the attribute with exactly this name, or -1.
    std::int32_t FindAttrIndex(const char16_t* name) const;
    // The value of the named attribute, or null when missing or without value.
    const EWideString* FindAttrValue(const char16_t* name) const;

    // Typed queries; the name is narrow text (converted as ANSI text). A value that
    // is missing or is no number gives the default.
    std::int32_t GetAttrInteger(const char* name, std::int32_t defaultValue) const;
    double GetAttrReal(const char* name, double defaultValue) const;
    // A copy of the value, or of the default (null: empty).
    EWideString GetAttrString(const char* name, const char16_t* defaultValue) const;

    // Set or replace an attribute (an equal name replaces the value, destroying the
    // old one). Integers are written in decimal, reals with up to 9 fraction digits
    // without trailing zeros. False when memory runs out (nothing changes).
    [[nodiscard]] bool SetAttrInteger(const char* name, std::int32_t value);
    [[nodiscard]] bool SetAttrReal(const char* name, double value);
    [[nodiscard]] bool SetAttrString(const char* name, const char16_t* value);
    [[nodiscard]] bool SetAttrString(const char16_t* name, const char16_t* value);
    [[nodiscard]] bool SetAttrString(const EWideString& name, const EWideString& value);
    // Sets or replaces the attribute of `length` units at `name` with `value`, which
    // the node owns from then on (also when memory runs out and false is returned;
    // it is then destroyed). A null value makes an attribute that reads as missing.
    [[nodiscard]] bool AdoptAttribute(const char16_t* name, std::uint32_t length,
                                      EWideString* value);
    // Sets or replaces the attribute of `length` units at `name` with a value of
    // `valueLength` units at `valueText`, handing the new value to `decode` (which
    // may rewrite it in place, e.g. to resolve escapes) before it is stored. False
    // when memory runs out (nothing changes).
    [[nodiscard]] bool SetParsedAttribute(const char16_t* name, std::uint32_t length,
                                          const char16_t* valueText, std::uint32_t valueLength,
                                          void (*decode)(EWideString&));

    // Parses XML text from the stream's cursor into this node's children and
    // attributes, in escape mode 0 (entities) or 1 (backslashes) for attribute
    // values. Never fails on malformed text
    // (complaints go to platform::Trace); nesting depth is bounded only by memory. Returns 0, or
    // kbxErrorGeneral when memory runs out (what was read so far stays in the tree).
    [[nodiscard]] KBXError ParseContents(EStreamWideString& stream, int mode);

    // Takes every byte of the buffer, decodes it with the encoding (0 ANSI code
    // page, 1 UTF-8, 2 ISO-2022-JP), deletes this node's attributes and children and
    // parses the text with the XML text stream. Hostile bytes are safe. Returns 0,
    // the encoding's error (the node is then unchanged) or kbxErrorGeneral when
    // memory runs out.
    [[nodiscard]] KBXError ReadFromBuffer(EStreamBuffer& buffer, int mode, int encoding);

    // Writes this node and its subtree to the file at the indent level, attribute
    // values escaped per mode, text in the encoding. Returns 0, the encoding's error
    // for an unknown encoding (nothing written), or kbxErrorGeneral when the file
    // takes fewer bytes than given or memory runs out.
    [[nodiscard]] KBXError Write(KBXFileObject* file, int level, int mode, int encoding) const;

private:
    // A node in a shared block of a NodeAllocator.
    class Shared;
    EDescription(char16_t* room, const char16_t* tag, std::uint32_t length, void** slots,
                 std::uint32_t slotCount);
    // Sets or replaces; takes ownership of `value` in every case.
    bool SetAttribute(const EWideString& name, EWideString* value) {
        return AdoptAttribute(name.GetText(), name.GetLength(), value);
    }
    // Binary search: index of an equal name, or -(insertion index) - 1.
    std::int32_t SearchAttr(const char16_t* name, std::uint32_t length) const;

    EDescription* parent_ = nullptr;
    EInlineWideString tag_; // in the node's own block when made by NewElement
    EWideString contents_;
    EInlinePtrArray attributes_; // Attribute*, owned
    // Owned; the slots may live in a shared block of a NodeAllocator, which the
    // node then holds until it is destroyed.
    EInlinePtrArray children_;
};
