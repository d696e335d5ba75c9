#pragma once
// NLCFile: the record container under every binary file of the system (raster
// images, model files, surface attribute files).
//
// File header, 64 bytes at offset 0, little-endian:
//
//   0          8          12         16                                    64
//   +----------+----------+----------+-------------------------------------+
//   | "Tarvo"  | file     | reserved | description, NUL-padded text         |
//   | 1A 00 00 | kind u32 | u32 = 0  | (bytes 48..63: see the root below)   |
//   +----------+----------+----------+-------------------------------------+
//
// Record, 16-byte header followed by its data (which may hold further records):
//
//   0                    8                   16
//   +--------------------+-------------------+--------------------------+
//   | identifier, 8 raw  | length u64: data  | data (length bytes)      |
//   | bytes, blank-padded| bytes that follow | ...                      |
//   +--------------------+-------------------+--------------------------+
//
//   length FF FF FF FF FF FF FF FF: unknown, the data runs to the end of the file.
//   Lengths of 2^32 or more are not supported.
//
// The data behind the file header is the data of an implicit root record whose
// "header" occupies bytes 48..63 of the file header: a container written here ends
// with 8 zero bytes and the 64-bit root length there, so only 32 characters of a
// written description stay readable.
//
// Once open, Read, Write, Seek, GetPosition and GetLength work inside the current
// record only. The container works on a file object it does not own (an ERawFile,
// an EMemoryFile or another NLCFile positioned inside a record, which embeds a
// whole container in a record of another). One container serves one thread at a
// time; Duplicate gives a second one that moves independently.
#include <cstdint>

#include "foundation/error.h"
#include "foundation/file_object.h"

// One open record: the stack of these, innermost first, is the container's state.
struct NLCRecordFrame {
    NLCRecordFrame* parent;  // enclosing record; null for the root
    std::uint32_t writeFlag; // 1 while the record is written, 0 while read
    std::uint64_t dataStart; // underlying position of the first data byte (< 2^32)
    char identifier[8];      // raw bytes; 8 zero bytes for the root
    std::uint64_t length;    // data bytes; in write mode the furthest position reached
};

class NLCFile : public KBXFileObject {
    KBX_DECLARE_CLASS("NLCFile", KBXFileObject)

public:
    // Size of the file header and of a record header.
    static constexpr std::uint32_t kFileHeaderSize = 64;
    static constexpr std::uint32_t kRecordHeaderSize = 16;
    // The record length that stands for "up to the end of the file".
    static constexpr std::uint64_t kUnknownLength = ~std::uint64_t{0};
    // File kinds the system knows (the text MakeFileHeader uses when none is given).
    static constexpr std::uint32_t kKindArchive = 0x02000400;     // "KAPRA-Archive file"
    static constexpr std::uint32_t kKindRasterImage = 0x03000100; // "Tarvo Rasterized Image format"
    static constexpr std::uint32_t kKindSurfaceAttribute =
        0x03001100;                                               // "ZEK-3D surface attribute file"
    static constexpr std::uint32_t kKindModelObject = 0x03001200; // "ZEK-3D model object file"

    NLCFile();
    // Runs Close.
    ~NLCFile() override;
    NLCFile(const NLCFile&) = delete;
    NLCFile& operator=(const NLCFile&) = delete;

    // Closes, then opens a container on `file` (borrowed; it must outlive the
    // container or its Close). Write mode when the file's access word has bit 0
    // (created new) and `header` (64 bytes) is given: the header is written at the
    // file's position. Otherwise read mode: 64 header bytes are read and checked
    // (magic and reserved word only; the file kind is not looked at). The root
    // record starts behind the header. Returns kbxErrorSuccess, or kbxErrorGeneral
    // with a complaint on the trace hook (short header, bad magic or reserved word);
    // a null file gives kbxErrorGeneral. Hostile input is refused, never trusted.
    [[nodiscard]] virtual KBXError Open(KBXFileObject* file, const void* header = nullptr);
    // Leaves every open record (so a writer's lengths land in their headers, the
    // root's over bytes 48..63), frees the frames and forgets the file object.
    virtual void Close();
    // Read mode: searches forward from the current position, inside the current
    // record, for the next record with the 8-byte `identifier` (any record when
    // null) and makes it current. A record claiming more bytes than its parent has
    // left, or 2^32 bytes or more, fails the search; an unknown-length record runs
    // to the end of its parent. On failure the stack is unchanged but the position
    // may lie at or beyond the end of the current record.
    // Write mode: writes a record header with length 0 at the current position and
    // makes the new record current (an identifier is required).
    // Returns kbxErrorSuccess or kbxErrorGeneral.
    [[nodiscard]] virtual KBXError EnterRecord(const char* identifier);
    // Finishes the current record (write mode: its header gets the final length)
    // and makes its parent current, positioned just behind it. No open record:
    // does nothing. Returns kbxErrorSuccess, or kbxErrorGeneral when the final
    // record header could not be written.
    virtual KBXError LeaveRecord();

    // Reads at most up to the end of the current record; returns the bytes read.
    std::uint32_t Read(void* buffer, std::uint32_t n) override;
    // Write mode: unbounded (the record grows). Read mode: at most up to the end of
    // the current record. Returns the bytes written.
    std::uint32_t Write(const void* buffer, std::uint32_t n) override;
    // Lower 32 bits of the current record's length (in write mode, the furthest
    // position reached by the last Seek, LeaveRecord of a child or SetEndOfFile).
    std::uint32_t GetLength() override;
    // Positions relative to the current record's data: method 0 from its start, 1
    // from the current position, 2 from its end. Read mode: a target beyond the end
    // (negative ones included) lands on the end. Write mode: a target beyond the end
    // extends the record; a negative target lands on the start. Returns the new
    // relative position.
    std::uint32_t Seek(std::int32_t offset, std::int32_t method) override;
    // The underlying position minus the current record's data start.
    std::uint32_t GetPosition() override;
    // Makes the current position the current record's length and cuts the
    // underlying file there; returns the file object's result (1 when closed).
    [[nodiscard]] KBXError SetEndOfFile() override;
    // A second container on the same data: the underlying file object's Duplicate,
    // moved to the same position, with this container's access word, file header
    // and stack of records. The new container owns that duplicated file object and
    // deletes it on Close. Null when duplicating or memory fails. The caller owns
    // the result.
    KBXFileObject* Duplicate() override;

    // Fills a 64-byte file header: magic, `kind`, reserved 0, and the description
    // (at most 41 characters of it, the rest of the 48-byte field zero). Without a
    // description the kind's own text is used ("undefined NLC file" for unknown
    // kinds).
    static void MakeFileHeader(void* header, std::uint32_t kind, const char* description);

    // The file object worked on (null when closed).
    KBXFileObject* GetFileObject() const { return file_; }
    // The 64 bytes of the file header read by Open (or written, in write mode).
    const std::uint8_t* GetFileHeader() const { return header_; }
    // The current record (the root right after Open), or null when closed.
    const NLCRecordFrame* GetCurrentRecord() const { return top_; }
    // True when the current record is being written.
    bool IsWriting() const { return top_ != nullptr && top_->writeFlag != 0; }

private:
    std::int64_t RelativePosition();
    std::uint32_t MoveUnderlying(std::uint64_t absolute);
    std::uint32_t BoundedCount(std::uint32_t n);
    [[nodiscard]] bool PushFrame(std::uint32_t writeFlag, const char* identifier,
                                 std::uint64_t length);
    void PopFrame();
    KBXError EnterForReading(const char* identifier);

    KBXFileObject* file_ = nullptr; // borrowed, unless ownsFile_
    NLCRecordFrame* top_ = nullptr;
    std::uint8_t header_[kFileHeaderSize] = {};
    bool ownsFile_ = false; // only a Duplicate owns its file object
};
