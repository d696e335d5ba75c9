/*
 * Builds model files byte by byte, reads them into a model and checks the resulting content or the
 * exact error, then writes models and compares the bytes. Small append helpers produce record
 * data, FileParts collects the records of a valid file so that a test can spoil one of them, and
 * BuildFile wraps them in a container. Read and Write pass the bytes through a memory file to the
 * model. Corrupt input and failed writes run as tables of cases, while the round trip ties both
 * directions together by writing, reading and writing again.
 */
#include "model/model_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "codec/nlc_file.h"
#include "foundation/memory_file.h"
#include "graphics/image.h"
#include "model/model_messages.h"
#include "model/model_object.h"

namespace {

namespace msg = model_messages;
using Bytes = std::vector<std::uint8_t>;

// ---- building files -------------------------------------------------------------

void Word(Bytes& out, std::uint32_t v) {
    // The low byte goes first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

void Float(Bytes& out, float f) {
    std::uint32_t v;
    // Copying the bits keeps the float's exact pattern, so 1.0f goes out as 00 00 80 3F.
    std::memcpy(&v, &f, 4);
    Word(out, v);
}

// Writes the bare UTF-16 units, low byte first, with neither a length nor an ending zero. Callers
// add whichever of the two their record needs.
void Units(Bytes& out, const std::u16string& s) {
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
}

void Counted(Bytes& out, const std::u16string& s) {
    // The count is in 16-bit units, not bytes: u"ab" gives a 2 followed by four bytes of text.
    Word(out, static_cast<std::uint32_t>(s.size()));
    Units(out, s);
}

Bytes NameList(const std::vector<std::u16string>& names) {
    Bytes out;
    Word(out, static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names) {
        Counted(out, n);
    }
    return out;
}

// One container record to be written: its own data comes first, then its children nested inside
// it. An id has eight characters, padded with spaces where the word is shorter.
struct Rec {
    std::string id;
    Bytes data;
    std::vector<Rec> children;
};

void WriteRec(NLCFile& file, const Rec& rec) {
    ASSERT_EQ(file.EnterRecord(rec.id.c_str()), 0);
    // A record without data is still entered and left, so it exists in the file with length 0.
    // That is how an empty "vertexes" record differs from a missing one.
    if (!rec.data.empty()) {
        ASSERT_EQ(file.Write(rec.data.data(), static_cast<std::uint32_t>(rec.data.size())),
                  rec.data.size());
    }
    for (const Rec& child : rec.children) {
        WriteRec(file, child);
    }
    ASSERT_EQ(file.LeaveRecord(), 0);
}

// Returns the bytes of a complete container with the given top level records. EXPECT is used
// instead of ASSERT because ASSERT can only return from a void function.
Bytes BuildFile(const std::vector<Rec>& top) {
    EMemoryFile memory;
    EXPECT_EQ(memory.Create(0), 0);
    std::uint8_t header[64];
    NLCFile::MakeFileHeader(header, NLCFile::kKindModelObject, nullptr);
    NLCFile file;
    EXPECT_EQ(file.Open(&memory, header), 0);
    for (const Rec& rec : top) {
        WriteRec(file, rec);
    }
    // The container is closed before the bytes are taken, and they are copied out because the
    // memory file ends with this function.
    file.Close();
    return Bytes(memory.GetData(), memory.GetData() + memory.GetLength());
}

// One primitive entry of "primitiv": S, then the data.
void Primitive(Bytes& out, const Bytes& data) {
    // The size S counts the data alone, not its own four bytes, so a reader finds the next entry S
    // bytes after this word.
    Word(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

// Polygon data: kind, surface offset, n, 0, entries, then the surface name.
Bytes PolygonData(std::uint32_t kind, std::vector<std::uint32_t> vertices, std::uint32_t normal = 0,
                  const std::u16string& surface = u"s") {
    Bytes out;
    const auto n = static_cast<std::uint32_t>(vertices.size());
    Word(out, kind);
    // The header takes 16 bytes and each entry another 16, so the surface name starts at (n + 1) *
    // 16. With 3 vertices that is 64, and the data with the name "s" and its zero unit is 68 bytes
    // long.
    Word(out, (n + 1) * 16);
    Word(out, n);
    Word(out, 0);
    for (std::uint32_t v : vertices) {
        // An entry is the vertex index, the normal index, u and v. Every entry gets the same
        // normal, so one argument is enough to put the normals out of range.
        Word(out, v);
        Word(out, normal);
        Float(out, 1.5f);
        Float(out, 2.5f);
    }
    Units(out, surface);
    Units(out, std::u16string(1, u'\0'));
    return out;
}

// A valid file of one surface "s", 3 vertices, 1 normal and the given primitives.
struct FileParts {
    Bytes textureNames = NameList({});
    std::vector<Rec> textureImages;
    // Ten bytes: 4 for the count, 4 for the length and 2 for the one unit. SurfaceNamesCut keeps 9
    // of them, which splits the unit.
    Bytes surfaceNames = NameList({u"s"});
    // A surface record has 72 fixed bytes. Texture names, where there are any, follow from offset
    // 72.
    std::vector<Bytes> surfaceData = {Bytes(72, 0)};
    // Table entries are 16 bytes, so 48 bytes are 3 vertices and the 16 below are 1 normal. Valid
    // indices are therefore 0 to 2 and 0, which the out of range cases rely on.
    Bytes vertexes = Bytes(48, 0);
    Bytes normals = Bytes(16, 0);
    Bytes primitives;
    bool withTextureNames = true, withSurfaceNames = true;
    bool withVertexes = true, withNormals = true, withPrimitives = true;
    std::vector<Rec> extra;

    // A valid primitive list needs at least its count. Tests that add primitives clear this word
    // first and write their own count.
    FileParts() { Word(primitives, 0); }

    // Assembles the records from the fields as they stand and checks nothing, so a spoilt field
    // reaches the reader unchanged. The with flags drop a whole record, which is a different
    // failure from a record with bad data.
    Bytes Build() const {
        Rec texture{"texture ", {}, {}};
        if (withTextureNames) {
            texture.children.push_back({"txt_name", textureNames, {}});
        }
        for (const Rec& r : textureImages) {
            texture.children.push_back(r);
        }
        Rec surface{"surface ", {}, {}};
        if (withSurfaceNames) {
            surface.children.push_back({"surfname", surfaceNames, {}});
        }
        for (const Bytes& d : surfaceData) {
            surface.children.push_back({"surfattr", d, {}});
        }
        Rec model{"model   ", {}, {}};
        if (withVertexes) {
            model.children.push_back({"vertexes", vertexes, {}});
        }
        if (withNormals) {
            model.children.push_back({"normals ", normals, {}});
        }
        if (withPrimitives) {
            model.children.push_back({"primitiv", primitives, {}});
        }
        // This is the order in which WriteModelFile puts its records. Extras go last, where bones
        // and parts have their place.
        std::vector<Rec> top = {texture, surface, model};
        top.insert(top.end(), extra.begin(), extra.end());
        return BuildFile(top);
    }
};

KBXError Read(E3DPolygonModel& model, const Bytes& bytes) {
    // A fresh block of exactly the file's size, so overreads show under ASan.
    std::vector<std::uint8_t> copy(bytes);
    // The block and the file end with this call, so whatever a test checks afterwards has to be
    // held by the model itself.
    EMemoryFile file;
    file.Attach(copy.data(), static_cast<std::uint32_t>(copy.size()));
    return model.ReadModelFile(&file);
}

// Without a result pointer the write has to succeed. A test that expects a failure passes one and
// compares the code itself; the bytes written up to then are still returned.
Bytes Write(E3DPolygonModel& model, KBXError* result = nullptr) {
    EMemoryFile file;
    EXPECT_EQ(file.Create(0), 0);
    const KBXError r = model.WriteModelFile(&file);
    if (result != nullptr) {
        *result = r;
    } else {
        EXPECT_EQ(r, 0) << kbxGetErrorMessage(r);
    }
    return Bytes(file.GetData(), file.GetData() + file.GetLength());
}

// ---- corrupt files: one message each -------------------------------------------

struct CorruptCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*corrupt)(FileParts&);
    const char* message; // null: kbxErrorGeneral
};

const CorruptCase kCorruptCases[] = {
    {"NoTextureNames", [](FileParts& f) { f.withTextureNames = false; }, msg::kTextureNamesMissing},
    {"TextureCountCut",
     [](FileParts& f) {
         // Two bytes cannot hold the four byte count.
         f.textureNames = Bytes{1, 0};
     },
     msg::kTextureNamesInvalid},
    {"TextureNameCut",
     [](FileParts& f) {
         f.textureNames.clear();
         Word(f.textureNames, 1);
         // The name claims 3 units but only 2 follow.
         Word(f.textureNames, 3);
         Units(f.textureNames, u"ab");
     },
     msg::kTextureNamesInvalid},
    {"TextureLengthMissing",
     [](FileParts& f) {
         f.textureNames.clear();
         // Two names are announced and the record ends after the first, where the second length
         // should stand.
         Word(f.textureNames, 2);
         Counted(f.textureNames, u"a");
     },
     msg::kTextureNamesInvalid},
    {"TextureImageMissing", [](FileParts& f) { f.textureNames = NameList({u"t"}); },
     msg::kTextureImageMissing},
    {"TextureImageUnreadable",
     [](FileParts& f) {
         f.textureNames = NameList({u"t"});
         // With the name present and a picture record there, the reader gets as far as the picture
         // itself, and 20 equal bytes are not one. Without the record the case above applies,
         // which has its own message.
         f.textureImages.push_back({"txtimage", Bytes(20, 0x55), {}});
     },
     msg::kTextureImageUnreadable},
    {"NoSurfaceNames", [](FileParts& f) { f.withSurfaceNames = false; }, msg::kSurfaceNamesMissing},
    {"SurfaceNamesCut", [](FileParts& f) { f.surfaceNames.resize(9); }, msg::kSurfaceNamesInvalid},
    {"SurfaceDataMissing", [](FileParts& f) { f.surfaceData.clear(); }, msg::kSurfaceDataMissing},
    {"NoVertexes", [](FileParts& f) { f.withVertexes = false; }, msg::kVertexTableMissing},
    {"NoNormals", [](FileParts& f) { f.withNormals = false; }, msg::kNormalTableMissing},
    {"NoPrimitives", [](FileParts& f) { f.withPrimitives = false; }, msg::kPrimitivesMissing},
    {"PrimitiveCountCut",
     [](FileParts& f) {
         f.primitives = Bytes{1, 0, 0};
     },
     msg::kPrimitivesInvalid},
    {"PrimitiveSizeCut",
     [](FileParts& f) {
         f.primitives.clear();
         Word(f.primitives, 1);
         // One byte stands where the four byte size S belongs.
         f.primitives.push_back(80);
     },
     msg::kPrimitivesInvalid},
    {"PrimitiveDataCut",
     [](FileParts& f) {
         f.primitives.clear();
         Word(f.primitives, 1);
         // S promises 64 bytes and the record ends after 63, so this fails one byte short of the
         // limit.
         Word(f.primitives, 64);
         f.primitives.resize(f.primitives.size() + 63);
     },
     msg::kPrimitivesInvalid},
    {"PolygonLongerThanItsData",
     [](FileParts& f) {
         // Kind 3 with n = 5 needs 96 bytes, S is 80.
         Bytes data = PolygonData(3, {0, 1, 2, 0, 1});
         // The uncut data would be 100 bytes: 16 for the header, 80 for the entries and 4 for the
         // name. At 80 the last entry and the name are gone, though S agrees with what is there.
         data.resize(80);
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data);
     },
     msg::kPrimitivesInvalid},
    {"PolygonCountOverflows",
     [](FileParts& f) {
         Bytes data = PolygonData(0, {0, 1, 2});
         // In 32 bits (n + 1) * 16 becomes 0 for this count, so a length check done that way would
         // let it through.
         data[8] = data[9] = data[10] = data[11] = 0xFF; // n = 2^32 - 1
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data);
     },
     msg::kPrimitivesInvalid},
    {"VertexIndexOutOfRange",
     [](FileParts& f) {
         f.primitives.clear();
         Word(f.primitives, 1);
         // Index 3 is the first one past the 3 vertices.
         Primitive(f.primitives, PolygonData(0, {0, 1, 3}));
     },
     msg::kPrimitivesInvalid},
    {"NormalIndexOutOfRange",
     [](FileParts& f) {
         f.primitives.clear();
         Word(f.primitives, 1);
         // The kind has to include normals here, and index 1 is the first one past the single
         // normal.
         Primitive(f.primitives, PolygonData(E3D_PRIM_NORMALS, {0, 1, 2}, 1));
     },
     msg::kPrimitivesInvalid},
    {"UnknownSurface",
     [](FileParts& f) {
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, PolygonData(0, {0, 1, 2}, 0, u"x"));
     },
     msg::kPrimitivesInvalid},
    {"SurfaceOffsetBeyondData",
     [](FileParts& f) {
         Bytes data = PolygonData(0, {0, 1, 2});
         // The data has 68 bytes, so the offset becomes 69. It fits in one byte, and the other
         // three bytes of the word are already 0.
         data[4] = static_cast<std::uint8_t>(data.size() + 1);
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data);
     },
     msg::kPrimitivesInvalid},
    {"UnknownKind",
     [](FileParts& f) {
         Bytes data = PolygonData(0, {0, 1, 2});
         // Kinds 0 to 7 are the polygons, as combinations of three flag bits. 8 is the first value
         // that is neither a polygon nor one of the other kinds used here.
         data[0] = 8;
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data);
     },
     msg::kPrimitivesInvalid},
    {"ShorterThanAHeader",
     [](FileParts& f) {
         f.primitives.clear();
         Word(f.primitives, 1);
         // Eight bytes are half of the 16 byte header, so there is not even a vertex count to
         // read.
         Primitive(f.primitives, Bytes{0, 0, 0, 0, 0, 0, 0, 0});
     },
     msg::kPrimitivesInvalid},
    {"PlaneTooShort",
     [](FileParts& f) {
         // A plane has 36 fixed bytes: the 16 byte header, three indices and two floats. Here the
         // two floats are left out.
         Bytes data;
         Word(data, E3D_PRIM_PLANE);
         Word(data, 32);
         Word(data, 0);
         Word(data, 0);
         Word(data, 0);
         Word(data, 0);
         Word(data, 0);
         Units(data, u"s");
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data); // 34 bytes
     },
     msg::kPrimitivesInvalid},
    {"PlaneDirectionOutOfRange",
     [](FileParts& f) {
         Bytes data;
         Word(data, E3D_PRIM_PLANE);
         Word(data, 36);
         Word(data, 0);
         Word(data, 0);
         // Origin 2 is a valid vertex and the first direction 0 a valid normal, so only the second
         // direction can cause the failure.
         Word(data, 2); // origin
         Word(data, 0);
         Word(data, 1); // second direction: only 1 normal
         Float(data, 0);
         Float(data, 0);
         Units(data, u"s");
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data);
     },
     msg::kPrimitivesInvalid},
    {"SpriteTooShort",
     [](FileParts& f) {
         Bytes data;
         // Ten words are one short of the eleven that make up the 44 fixed bytes of a sprite. The
         // name brings the data to 42 bytes, still under that size.
         for (std::uint32_t w : {256u, 40u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) {
             Word(data, w);
         }
         Units(data, u"s"); // 42 bytes
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data);
     },
     msg::kPrimitivesInvalid},
    {"SpriteSizeOutOfRange",
     [](FileParts& f) {
         Bytes data;
         // The sixth word is the size index. Its value 1 would be a valid vertex but is past the
         // single normal, so the case also shows which table it is checked against.
         for (std::uint32_t w : {256u, 44u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, 0u, 0u}) {
             Word(data, w);
         }
         Units(data, u"s");
         f.primitives.clear();
         Word(f.primitives, 1);
         Primitive(f.primitives, data);
     },
     msg::kPrimitivesInvalid},
    {"BoneCountCut",
     [](FileParts& f) {
         f.extra.push_back({"bonjoint", Bytes{1, 0}, {}});
     },
     nullptr},
    {"BoneWeightsBeyondRecord",
     [](FileParts& f) {
         Bytes bones;
         Word(bones, 1);
         Counted(bones, u"b");
         Float(bones, 0);
         Float(bones, 0);
         Float(bones, 0);
         Word(bones, 0);
         // Four bytes per weight make 2^32 bytes, which is 0 in 32 bits. The count has to be held
         // against what is left in the record without that wrap.
         Word(bones, 0x40000000); // vertex weights that cannot be there
         f.extra.push_back({"bonjoint", bones, {}});
     },
     nullptr},
    {"PartCountCut",
     [](FileParts& f) {
         f.extra.push_back({"portion ", Bytes{5}, {}});
     },
     nullptr},
};

class CorruptModelFile : public testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptModelFile, FailsWithItsMessage) {
    FileParts parts;
    // Every case starts from a fresh valid set of parts and changes one thing, so the expected
    // message can be traced to that change.
    GetParam().corrupt(parts);
    E3DModelObject model;
    const KBXError expected =
        GetParam().message != nullptr ? kbxErrorFromMessage(GetParam().message) : kbxErrorGeneral;
    EXPECT_EQ(Read(model, parts.Build()), expected);
}

INSTANTIATE_TEST_SUITE_P(Model, CorruptModelFile, testing::ValuesIn(kCorruptCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ModelFile, NotAContainerIsRefused) {
    E3DModelObject model;
    // Neither 100 bytes of 7 nor an empty file has a container header, and both give the same
    // message.
    EXPECT_EQ(Read(model, Bytes(100, 7)), kbxErrorFromMessage(msg::kNotModelFile));
    EXPECT_EQ(Read(model, Bytes{}), kbxErrorFromMessage(msg::kNotModelFile));
}

// The counterpart to the corrupt cases: a file from the same helpers with one intact polygon is
// accepted, so their failures come from the damage and not from the builder.
TEST(ModelFile, ValidBaseFileReads) {
    FileParts parts;
    parts.primitives.clear();
    Word(parts.primitives, 1);
    Primitive(parts.primitives, PolygonData(E3D_PRIM_NORMALS, {0, 1, 2}));
    E3DModelObject model;
    ASSERT_EQ(Read(model, parts.Build()), 0);
    EXPECT_EQ(model.GetVertexCount(), 3u);
    EXPECT_EQ(model.GetNormalCount(), 1u);
    ASSERT_EQ(model.GetPrimitiveCount(), 1u);
    // The primitive points at the very record in the library. The name in the file serves only to
    // find it.
    EXPECT_EQ(model.GetPrimitive(0)->surface, model.GetSurfaceLibrary().FindSurface(u"s", false));
    EXPECT_EQ(E3DPolygonVertices(model.GetPrimitive(0))[2].u, 1.5f);
}

TEST(ModelFile, EveryPrefixFailsCleanly) {
    FileParts parts;
    parts.primitives.clear();
    Word(parts.primitives, 1);
    Primitive(parts.primitives, PolygonData(E3D_PRIM_NORMALS, {0, 1, 2}));
    Bytes bones;
    Word(bones, 1);
    Counted(bones, u"b");
    for (int i = 0; i < 3; ++i) {
        Float(bones, 0);
    }
    Word(bones, 0);
    // One vertex weight, so that cuts also fall inside a weight list. The three zero words after
    // it are the normal range, which is empty, and the child count.
    Word(bones, 1);
    Float(bones, 1);
    Word(bones, 0);
    Word(bones, 0);
    Word(bones, 0);
    parts.extra.push_back({"bonjoint", bones, {}});
    const Bytes file = parts.Build();
    // The result is not checked here. The loop starts with the empty file and includes cuts inside
    // the header; what counts is that reading ends without a crash or an overread.
    for (std::size_t n = 0; n < file.size(); ++n) {
        E3DModelObject model;
        (void)Read(model, Bytes(file.begin(), file.begin() + n));
    }
    E3DModelObject model;
    EXPECT_EQ(Read(model, file), 0);
    EXPECT_EQ(model.GetBoneCount(), 1u);
}

// A file cut anywhere behind its header lost records, which is a failure, never
// a smaller model read successfully.
TEST(ModelFile, EveryCutFileIsRefused) {
    FileParts parts;
    parts.primitives.clear();
    Word(parts.primitives, 1);
    Primitive(parts.primitives, PolygonData(E3D_PRIM_NORMALS, {0, 1, 2}));
    const Bytes file = parts.Build();
    // 64 is the size of the header. Every cut from there on must return an error, which the loop
    // in the test above does not ask for.
    for (std::size_t n = 64; n < file.size(); ++n) {
        E3DModelObject model;
        EXPECT_NE(Read(model, Bytes(file.begin(), file.begin() + n)), kbxErrorSuccess)
            << "cut at " << n << " of " << file.size();
    }
}

// Surfaces named so that one is a prefix of another, for runs of primitives that
// switch between them.
FileParts PrefixNamedSurfaces() {
    FileParts parts;
    parts.surfaceNames = NameList({u"a", u"ab", u"b"});
    parts.surfaceData = {Bytes(72, 0), Bytes(72, 0), Bytes(72, 0)};
    // The count word is gone after this, so the caller has to write its own count before the first
    // primitive.
    parts.primitives.clear();
    return parts;
}

// The same names in the same order as in PrefixNamedSurfaces, so an index from surfaceOf picks a
// name that exists.
const char16_t* const kPrefixNames[] = {u"a", u"ab", u"b"};

TEST(ModelFile, LongPrimitiveListKeepsEveryEntry) {
    // Enough entries to span many reads of the record, runs of equal surfaces
    // broken by names that are prefixes of each other, and one polygon larger than
    // any read ahead in the middle.
    FileParts parts = PrefixNamedSurfaces();
    constexpr std::uint32_t kCount = 30000;
    constexpr std::uint32_t kHuge = 15000;
    constexpr std::uint32_t kHugeVertices = 40000;
    Word(parts.primitives, kCount);
    // The result changes at each multiple of 3 or 5, so runs are one to three entries long: a a a
    // ab ab b a for i = 0 to 6. Repeated names and switches are both covered.
    auto surfaceOf = [](std::uint32_t i) { return (i / 5 + i / 3) % 3; };
    for (std::uint32_t i = 0; i < kCount; ++i) {
        const std::u16string name = kPrefixNames[surfaceOf(i)];
        if (i == kHuge) {
            // 40000 entries of 16 bytes and the header make 640016 bytes before the name. All
            // entries use vertex 1, which is valid.
            Primitive(parts.primitives,
                      PolygonData(0, std::vector<std::uint32_t>(kHugeVertices, 1), 0, name));
        } else if (i % 11 == 0) {
            Bytes plane;
            // The origin depends on i, and so does the second float below. An entry that is lost,
            // doubled or read from the wrong place would show up in the comparison.
            for (std::uint32_t w : {std::uint32_t{E3D_PRIM_PLANE}, 36u, 0u, 0u, i % 3, 0u, 0u})
                Word(plane, w);
            Float(plane, 0.25f);
            Float(plane, static_cast<float>(i));
            Units(plane, name);
            Primitive(parts.primitives, plane);
        } else {
            Primitive(parts.primitives, PolygonData(E3D_PRIM_NORMALS, {i % 3, 2, 1}, 0, name));
        }
    }
    E3DModelObject model;
    ASSERT_EQ(Read(model, parts.Build()), 0);
    ASSERT_EQ(model.GetPrimitiveCount(), kCount);
    const E3DSurfaceLibrary& surfaces = model.GetSurfaceLibrary();
    // The loop derives the expected values from i with the same rules as the builder. ASSERT stops
    // at the first wrong entry, since one shift would make all later ones fail too.
    for (std::uint32_t i = 0; i < kCount; ++i) {
        const E3DPrimitive* p = model.GetPrimitive(i);
        ASSERT_EQ(p->surface, surfaces.FindSurface(kPrefixNames[surfaceOf(i)], false)) << i;
        if (i == kHuge) {
            ASSERT_EQ(p->vertexCount, kHugeVertices);
            EXPECT_EQ(E3DPolygonVertices(p)[kHugeVertices - 1].vertex, 1u);
        } else if (i % 11 == 0) {
            ASSERT_EQ(p->kind, E3D_PRIM_PLANE) << i;
            const auto* plane = static_cast<const E3DPlanePrimitive*>(p);
            EXPECT_EQ(plane->origin, i % 3) << i;
            EXPECT_EQ(plane->value[1], static_cast<float>(i)) << i;
        } else {
            ASSERT_EQ(p->vertexCount, 3u) << i;
            EXPECT_EQ(E3DPolygonVertices(p)[0].vertex, i % 3) << i;
            EXPECT_EQ(E3DPolygonVertices(p)[2].v, 2.5f) << i;
        }
    }
}

TEST(ModelFile, SurfaceNamesEndedByTheDataMatchLikeTerminatedOnes) {
    // Names without their zero unit end with the data (two zero bytes follow it).
    auto unterminated = [](const char16_t* name) {
        Bytes data = PolygonData(0, {0, 1, 2}, 0, name);
        // Takes off the zero unit that PolygonData appends. Primitive then writes the shorter
        // size, so S is what ends the name.
        data.resize(data.size() - 2);
        return data;
    };
    FileParts parts = PrefixNamedSurfaces();
    Word(parts.primitives, 5);
    // The order puts both spellings of "ab" next to each other in either direction, then "a"
    // straight after "ab". A comparison with the previous name must look at its whole length to
    // get these right.
    Primitive(parts.primitives, PolygonData(0, {0, 1, 2}, 0, u"ab"));
    Primitive(parts.primitives, unterminated(u"ab"));
    Primitive(parts.primitives, PolygonData(0, {0, 1, 2}, 0, u"ab"));
    Primitive(parts.primitives, unterminated(u"a"));
    Primitive(parts.primitives, unterminated(u"ab"));
    E3DModelObject model;
    ASSERT_EQ(Read(model, parts.Build()), 0);
    const E3DSurfaceLibrary& surfaces = model.GetSurfaceLibrary();
    const char16_t* const expected[] = {u"ab", u"ab", u"ab", u"a", u"ab"};
    ASSERT_EQ(model.GetPrimitiveCount(), 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(model.GetPrimitive(i)->surface, surfaces.FindSurface(expected[i], false)) << i;
    }
}

TEST(ModelFile, UnknownSurfaceBehindKnownOnesFailsAndKeepsTheEntriesBefore) {
    // Each unknown name differs from the surface just used only behind its end, or
    // only in its last unit.
    const std::pair<const char16_t*, const char16_t*> kCases[] = {
        {u"ab", u"abc"}, {u"ab", u"aa"}, {u"b", u"bb"}, {u"ab", u"b\u00FF"}};
    // The known name comes right before the unknown one, so a reader that compares with the last
    // surface only in part would accept the third primitive.
    for (const auto& [known, unknown] : kCases) {
        FileParts parts = PrefixNamedSurfaces();
        Word(parts.primitives, 3);
        Primitive(parts.primitives, PolygonData(0, {0, 1, 2}, 0, u"a"));
        Primitive(parts.primitives, PolygonData(0, {0, 1, 2}, 0, known));
        Primitive(parts.primitives, PolygonData(0, {0, 1, 2}, 0, unknown));
        E3DModelObject model;
        EXPECT_EQ(Read(model, parts.Build()), kbxErrorFromMessage(msg::kPrimitivesInvalid))
            << static_cast<int>(unknown[1]);
        // A failed read does not empty the model: the two primitives before the bad one stay.
        EXPECT_EQ(model.GetPrimitiveCount(), 2u);
    }
}

TEST(ModelFile, HeaderOnlyIsAnEmptyModel) {
    E3DModelObject model;
    // The model starts with four vertices, so the count of 0 below shows that reading discards the
    // old content even when the file has no records.
    ASSERT_TRUE(model.SetVertexCount(4));
    EXPECT_EQ(Read(model, BuildFile({})), 0);
    EXPECT_EQ(model.GetVertexCount(), 0u);
    EXPECT_EQ(model.GetPrimitiveCount(), 0u);
}

TEST(ModelFile, EmptyModelWritesEveryRecordAndReadsBack) {
    E3DModelObject model;
    const Bytes file = Write(model);
    // texture(txt_name N=0) surface(surfname M=0) model(vertexes, normals, primitiv P=0)
    // bonjoint(J=0) portion(Q=0).
    Bytes zero;
    Word(zero, 0);
    // The expected file is put together by hand, which pins the record order and shows that empty
    // tables are written as records without data. Reading the model back alone could not tell
    // that.
    const Bytes expected = BuildFile(
        {{"texture ", {}, {{"txt_name", zero, {}}}},
         {"surface ", {}, {{"surfname", zero, {}}}},
         {"model   ", {}, {{"vertexes", {}, {}}, {"normals ", {}, {}}, {"primitiv", zero, {}}}},
         {"bonjoint", zero, {}},
         {"portion ", zero, {}}});
    EXPECT_EQ(file, expected);
    E3DModelObject back;
    EXPECT_EQ(Read(back, file), 0);
    EXPECT_EQ(back.GetPrimitiveCount(), 0u);
}

TEST(ModelFile, TableRecordsTakeWholeEntriesOnly) {
    FileParts parts;
    // 40 bytes are two entries of 16 and half of a third. The half is dropped without an error.
    parts.vertexes = Bytes(40, 0);
    parts.vertexes[18] = 0x80;
    parts.vertexes[19] = 0x3F; // vertex 1 x = 1.0
    E3DModelObject model;
    ASSERT_EQ(Read(model, parts.Build()), 0);
    EXPECT_EQ(model.GetVertexCount(), 2u);
    EXPECT_EQ(model.GetVertices()[1].x, 1.0f);
    EXPECT_EQ(model.GetRestVertices()[1].x, 1.0f) << "the rest pose is what was read";
}

TEST(ModelFile, ShortSurfaceRecordIsZeroFilled) {
    FileParts parts;
    Bytes data;
    // Five words are 20 of the 72 bytes. They reach just into slot[0] at offset 16, which gets
    // 0x77; all fields behind it are absent from the file.
    for (std::uint32_t w : {0x2u, 0x11u, 0xABCDEFu, 0x123456u, 0x77u}) {
        Word(data, w);
    }
    parts.surfaceData = {data};
    E3DModelObject model;
    ASSERT_EQ(Read(model, parts.Build()), 0);
    const E3DSurfaceAttribute* record = model.GetSurfaceLibrary().FindSurface(u"s", false);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->flags, 2u);
    EXPECT_EQ(record->reserved1, 0x11u);
    EXPECT_EQ(record->multiplyColour, 0xABCDEFu);
    EXPECT_EQ(record->addColour, 0x123456u);
    EXPECT_EQ(record->slot[0], 0u) << "no texture names without bits 12 to 14";
    EXPECT_EQ(record->slot[1], 0u);
    EXPECT_EQ(record->transparencyDepth, 0);
}

// A model whose own texture library is empty but whose parent holds "wood", so
// surface texture names resolve (and are written) without picture records.
class ParentTextures : public testing::Test {
protected:
    void SetUp() override {
        // The tests compare against this image's info by address, so a match means the name led to
        // this very picture.
        wood_ = new ZEKImage;
        ASSERT_EQ(wood_->CreateImage(kZEKColourRGB, 8, 4, 32, 0), 0);
        ASSERT_TRUE(parent_.InsertTexture(u"wood", wood_));
    }
    // Has to come before Read, because the names in a surface record are looked up while the file
    // is read. The parent is a fixture member and so outlives the models declared in the test
    // bodies.
    void Bind(E3DModelObject& model) { model.GetTextureLibrary().SetParent(&parent_); }

    E3DTextureLibrary parent_;
    ZEKImage* wood_ = nullptr;
};

TEST_F(ParentTextures, SlotOffsetsResolveOnlyInsideTheData) {
    FileParts parts;
    Bytes data(72, 0);
    // The second byte of the flags word, so this sets bit 12. In this layout slots 0, 1, 4 and 5
    // hold name offsets, while slot 2 is a number.
    data[1] = 0x10; // texture mapping
    Units(data, u"wood");
    Units(data, std::u16string(1, u'\0'));
    Units(data, u"none");
    // 72 fixed bytes, 10 for "wood" with its zero and 8 for "none" without one give 90. The reader
    // appends two zero bytes, at 90 and 91, so offset 91 is the last valid position and 92 is
    // outside.
    const std::uint32_t d = static_cast<std::uint32_t>(data.size());
    auto put = [&](int slot, std::uint32_t v) { std::memcpy(&data[16 + 4 * slot], &v, 4); };
    put(0, 72);     // "wood"
    put(1, 82);     // "none": unknown -> no texture
    put(4, d + 2);  // at the end of the data + 2: no texture
    put(5, d + 1);  // the last appended zero byte: an empty name, no texture
    put(2, 0x4000); // switch distance, kept as it is
    parts.surfaceData = {data};
    E3DModelObject model;
    Bind(model);
    ASSERT_EQ(Read(model, parts.Build()), 0);
    const E3DSurfaceAttribute* record = model.GetSurfaceLibrary().FindSurface(u"s", false);
    EXPECT_EQ(record->GetTexture(0), wood_->GetInfo());
    EXPECT_EQ(record->slot[1], 0u);
    EXPECT_EQ(record->slot[4], 0u);
    EXPECT_EQ(record->slot[5], 0u);
    EXPECT_EQ(record->slot[2], 0x4000u);
}

TEST_F(ParentTextures, NameAtTheVeryEndIsTerminatedByTheAppendedZeros) {
    FileParts parts;
    Bytes data(72, 0);
    data[1] = 0x20; // reflection mapping: all six slots are textures
    // No zero unit is written, so the name runs up to the end of the 80 byte data and only the two
    // appended bytes stop it.
    Units(data, u"wood");
    const std::uint32_t offset = 72;
    std::memcpy(&data[16 + 4 * 3], &offset, 4);
    parts.surfaceData = {data};
    E3DModelObject model;
    Bind(model);
    ASSERT_EQ(Read(model, parts.Build()), 0);
    EXPECT_EQ(model.GetSurfaceLibrary().FindSurface(u"s", false)->GetTexture(3), wood_->GetInfo());
}

// Builds a model with every primitive kind, both surface layouts, bones and parts.
void BuildRichModel(E3DModelObject& model, const ZEKImageInfo* wood) {
    ASSERT_TRUE(model.SetVertexCount(5));
    ASSERT_TRUE(model.SetNormalCount(4));
    for (std::uint32_t i = 0; i < 5; ++i) {
        // The squares divided by 3 have no exact float, and the fourth float is set as well, so
        // the later byte comparison covers full bit patterns and all 16 bytes.
        model.GetRestVertices()[i] = E3DVector{float(i), float(i * i) / 3, -float(i), 0.25f};
    }
    for (std::uint32_t i = 0; i < 4; ++i) {
        model.GetRestNormals()[i] = E3DVector{0, float(i) - 1.5f, 1, 0};
    }
    E3DSurfaceAttribute* mapped = E3DNewSurfaceAttribute();
    mapped->flags = kSurfaceTextureMapping | kSurfaceTiling | 2;
    mapped->reserved1 = 0xDEADBEEF;
    mapped->multiplyColour = 0xFFEEDD;
    mapped->SetTexture(0, wood);
    mapped->SetTexture(4, wood);
    mapped->SetSwitchDistance(2500.0f);
    mapped->SetReductionScale(2);
    mapped->emissionWeight = 128;
    mapped->ambient = -300;
    mapped->diffuse = 1024;
    mapped->specular = -7;
    mapped->transparency = 20;
    mapped->transparencyDepth = -1000;
    E3DSurfaceAttribute* six = E3DNewSurfaceAttribute();
    six->flags = kSurfaceReflectionMap | kSurfaceOneSided;
    for (int s = 0; s < 6; ++s) {
        // Every second slot stays empty, so a texture that moved to a neighbouring slot would be
        // noticed.
        six->SetTexture(s, s % 2 == 0 ? wood : nullptr);
    }
    E3DSurfaceAttribute* plain = E3DNewSurfaceAttribute();
    plain->flags = 0;
    plain->SetTexture(1, wood); // kept in memory, not stored without bits 12 to 14
    // Unlike the texture in slot 1, this plain number is expected to come back from the file.
    plain->slot[3] = 0x12345;
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(u"mapped", mapped));
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(u"six", six));
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(u"plain", plain));

    // All eight flag combinations occur, with the three surfaces in turn. Even kinds use the first
    // 3 entries and odd kinds all 4.
    for (std::uint32_t kind = 0; kind < 8; ++kind) {
        E3DPolygonVertex entries[4] = {
            {0, 1, 0.5f, 1.5f}, {1, 2, 10.25f, 3}, {2, 3, 7, 0}, {3, 0, -1, 64}};
        if (kind & E3D_PRIM_VERTEX_COLORS) {
            entries[0].SetColours(0x00FF8040, 0x00010203);
        }
        E3DSurfaceAttribute* surface = kind % 3 == 0 ? mapped : kind % 3 == 1 ? six : plain;
        ASSERT_TRUE(model.AddPolygon(kind, surface, 3 + kind % 2, entries));
    }
    E3DPlanePrimitive plane{};
    plane.kind = E3D_PRIM_PLANE;
    plane.surface = plain;
    // Vertex 4 and normal 3 are the last valid indices, so the limits are tested from the accepted
    // side too.
    plane.origin = 4;
    plane.direction1 = 2;
    plane.direction2 = 3;
    plane.value[0] = 0.125f;
    plane.value[1] = -9;
    E3DSpritePrimitive sprite{};
    sprite.kind = E3D_PRIM_SPRITE;
    sprite.surface = mapped;
    sprite.position = 3;
    sprite.size = 1;
    sprite.value[0] = 16;
    sprite.value[1] = 8;
    sprite.value[3] = 1.25f;
    sprite.texture = const_cast<ZEKImageInfo*>(wood);
    // The same sprite once with and once without a texture, since the reader has to tell the two
    // apart.
    E3DSpritePrimitive bare = sprite;
    bare.texture = nullptr;
    // The three primitives are locals of this function and the tests look at them after it has
    // returned, so the model has to keep copies.
    const E3DPrimitive* others[] = {&plane, &sprite, &bare};
    ASSERT_TRUE(model.AddPrimitives(3, others));

    auto* root = new E3DBoneJoint;
    root->name = u"root";
    root->pivot = E3DVector3{1, 2, 3};
    // The range comes before the weights because it sets their number. They are counted from its
    // start: with start 1 and count 3, weight [2] belongs to vertex 3.
    ASSERT_TRUE(root->SetVertexRange(1, 3));
    root->GetVertexWeights()[0] = 1;
    root->GetVertexWeights()[2] = 0.5f;
    ASSERT_TRUE(root->SetNormalRange(0, 2));
    root->GetNormalWeights()[1] = 1;
    auto* child = new E3DBoneJoint;
    child->name = u"child";
    ASSERT_TRUE(child->SetVertexRange(4, 1));
    child->GetVertexWeights()[0] = 0.75f;
    // The child makes the bone list a tree, while "second" below is another root without any
    // weights.
    ASSERT_TRUE(root->AddChild(child));
    ASSERT_TRUE(model.AddBone(root));
    auto* second = new E3DBoneJoint;
    second->name = u"second";
    ASSERT_TRUE(model.AddBone(second));

    // Inserted in the wrong order on purpose to be read back with "body", which starts at 0, in
    // front of "legs", which starts at 4. The end of "legs", 4 + 7 = 11, is the number of
    // primitives added above.
    ASSERT_TRUE(model.InsertPart(u"legs", 4, 7));
    ASSERT_TRUE(model.InsertPart(u"body", 0, 4));
    model.UpdatePose();
}

TEST_F(ParentTextures, RoundTripKeepsEveryRecordByteForByte) {
    E3DModelObject model;
    Bind(model);
    BuildRichModel(model, wood_->GetInfo());
    const Bytes first = Write(model);

    E3DModelObject back;
    // Both models share the parent library, so texture pointers can be compared directly between
    // them.
    Bind(back);
    ASSERT_EQ(Read(back, first), 0);
    // Tables.
    ASSERT_EQ(back.GetVertexCount(), 5u);
    ASSERT_EQ(back.GetNormalCount(), 4u);
    EXPECT_EQ(std::memcmp(back.GetRestVertices(), model.GetRestVertices(), 5 * 16), 0);
    EXPECT_EQ(std::memcmp(back.GetRestNormals(), model.GetRestNormals(), 4 * 16), 0);
    // Surfaces in both layouts.
    const E3DSurfaceAttribute* mapped = back.GetSurfaceLibrary().FindSurface(u"mapped", false);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->GetTexture(0), wood_->GetInfo());
    EXPECT_EQ(mapped->GetTexture(4), wood_->GetInfo());
    EXPECT_EQ(mapped->slot[1], 0u);
    EXPECT_EQ(mapped->GetSwitchDistance(), 2500.0f);
    EXPECT_EQ(mapped->GetReductionScale(), 2);
    EXPECT_EQ(mapped->reserved1, 0xDEADBEEFu);
    EXPECT_EQ(mapped->transparencyDepth, -1000);
    const E3DSurfaceAttribute* six = back.GetSurfaceLibrary().FindSurface(u"six", false);
    for (int s = 0; s < 6; ++s) {
        EXPECT_EQ(six->GetTexture(s), s % 2 == 0 ? wood_->GetInfo() : nullptr) << "slot " << s;
    }
    const E3DSurfaceAttribute* plain = back.GetSurfaceLibrary().FindSurface(u"plain", false);
    EXPECT_EQ(plain->slot[1], 0u) << "not stored without bits 12 to 14";
    EXPECT_EQ(plain->slot[3], 0x12345u);
    // Primitives.
    ASSERT_EQ(back.GetPrimitiveCount(), model.GetPrimitiveCount());
    for (std::uint32_t i = 0; i < back.GetPrimitiveCount(); ++i) {
        const E3DPrimitive* a = model.GetPrimitive(i);
        const E3DPrimitive* b = back.GetPrimitive(i);
        ASSERT_EQ(a->kind, b->kind) << i;
        EXPECT_EQ(a->vertexCount, b->vertexCount) << i;
        EWideString an, bn;
        // Each model has its own surface records, so the pointers differ even when all is well.
        // Only the names can be compared.
        ASSERT_EQ(model.GetSurfaceLibrary().GetSurfaceName(a->surface, an, false), 0);
        ASSERT_EQ(back.GetSurfaceLibrary().GetSurfaceName(b->surface, bn, false), 0);
        EXPECT_EQ(an.Compare(bn.GetText()), 0) << i;
        const std::uint32_t size = E3DPolygonModel::GetPrimitiveSize(a);
        if (a->kind == E3D_PRIM_SPRITE) {
            // These 24 bytes are the position, the size and the four values. The texture follows
            // as a pointer and is compared by itself below.
            EXPECT_EQ(std::memcmp(&static_cast<const E3DSpritePrimitive*>(a)->position,
                                  &static_cast<const E3DSpritePrimitive*>(b)->position, 24),
                      0);
            EXPECT_EQ(static_cast<const E3DSpritePrimitive*>(a)->texture,
                      static_cast<const E3DSpritePrimitive*>(b)->texture);
        } else {
            // The first 16 bytes hold the surface pointer, which belongs to each model. Behind
            // them a plane has 20 bytes, three indices and two floats, and a polygon has its
            // entries.
            EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(a) + 16,
                                  reinterpret_cast<const char*>(b) + 16,
                                  a->kind == E3D_PRIM_PLANE ? 20 : size - 16),
                      0)
                << i;
        }
    }
    // Bones.
    ASSERT_EQ(back.GetBoneCount(), 2u);
    const E3DBoneJoint* root = back.GetBone(0);
    EXPECT_EQ(root->name.Compare(u"root"), 0);
    EXPECT_EQ(root->pivot.z, 3.0f);
    EXPECT_EQ(root->GetVertexStart(), 1u);
    ASSERT_EQ(root->GetVertexCount(), 3u);
    EXPECT_EQ(root->GetVertexWeights()[2], 0.5f);
    EXPECT_EQ(root->GetNormalWeights()[1], 1.0f);
    ASSERT_EQ(root->children.GetCount(), 1u);
    // The file nests children inside their bone and holds no parent link, so the reader has to set
    // it.
    EXPECT_EQ(root->GetChild(0)->parent, root);
    EXPECT_EQ(root->GetChild(0)->GetVertexWeights()[0], 0.75f);
    EXPECT_EQ(back.GetBone(1)->name.Compare(u"second"), 0);
    // Parts.
    ASSERT_EQ(back.GetPartCount(), 2u);
    EXPECT_EQ(back.GetPart(0)->name.Compare(u"body"), 0);
    EXPECT_EQ(back.GetPart(1)->first, 4u);
    EXPECT_EQ(back.GetPart(1)->count, 7u);

    // Written again, the file is the same byte for byte.
    EXPECT_EQ(Write(back), first);
}

TEST(ModelFile, ATextureWithoutPictureFailsWithTheTextureDataMessage) {
    E3DModelObject model;
    // The image is never given a picture through CreateImage, so there is a name to write but no
    // data for it.
    ASSERT_TRUE(model.GetTextureLibrary().InsertTexture(u"t", new ZEKImage));
    KBXError result = 0;
    (void)Write(model, &result);
    EXPECT_EQ(result, kbxErrorFromMessage(msg::kTextureImageDataWriteFailed));
}

struct WriteFailureCase {
    const char* name;
    // Gets a valid model with one polygon and damages it in place.
    void (*spoil)(E3DModelObject&);
    const char* message;
};

const WriteFailureCase kWriteFailures[] = {
    {"UndefinedPrimitive", [](E3DModelObject& m) { m.GetPrimitive(0)->kind = 9; },
     msg::kUndefinedPrimitive},
    {"SurfaceNotInTheLibrary",
     [](E3DModelObject& m) {
         // It is static because the model keeps the pointer after the lambda has returned. The
         // library does not know the record, so there is no name to write for it.
         static E3DSurfaceAttribute stranger{};
         m.GetPrimitive(0)->surface = &stranger;
     },
     msg::kSurfaceNotFound},
};

class ModelFileWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(ModelFileWriteFailure, ReturnsItsMessage) {
    E3DModelObject model;
    E3DSurfaceAttribute* surface = E3DNewSurfaceAttribute();
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(u"s", surface));
    ASSERT_TRUE(model.SetVertexCount(3));
    const E3DPolygonVertex entries[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    ASSERT_TRUE(model.AddPolygon(0, surface, 3, entries));
    // The damage comes after the valid model is complete, so the setup calls succeed and the error
    // can only come from the write.
    GetParam().spoil(model);
    KBXError result = 0;
    (void)Write(model, &result);
    EXPECT_EQ(result, kbxErrorFromMessage(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(Model, ModelFileWriteFailure, testing::ValuesIn(kWriteFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ModelFile, WritingToAReadOnlyFileFailsWithTheHeaderMessage) {
    E3DModelObject model;
    const std::uint8_t bytes[4] = {};
    EMemoryFile file;
    // Attaching constant bytes gives a file that cannot be written. The header is the first thing
    // to go out, so its message is the one returned.
    file.Attach(bytes, 4);
    EXPECT_EQ(model.WriteModelFile(&file), kbxErrorFromMessage(msg::kHeaderWriteFailed));
}

TEST(ModelFile, ExtraRecordsAreSkippedByThePlainModel) {
    FileParts parts;
    parts.extra.push_back({"bonjoint", Bytes{1, 0}, {}}); // would be corrupt for bones
    parts.extra.push_back({"whatever", Bytes(5, 1), {}});
    // The same two byte bone record makes an E3DModelObject fail in BoneCountCut. This model takes
    // no part in reading bones, so the record is passed over like the unknown one.
    E3DPolygonModel model;
    EXPECT_EQ(Read(model, parts.Build()), 0);
}

TEST(ModelFile, BoneTreeCutOffKeepsTheBonesBefore) {
    FileParts parts;
    Bytes bones;
    Word(bones, 2);
    for (const char16_t* name : {u"a", u"b"}) {
        Counted(bones, name);
        for (int i = 0; i < 3; ++i) {
            Float(bones, 0);
        }
        // With both ranges empty there are no weights between these words, so all five are 0 and
        // the bone ends after them.
        for (int i = 0; i < 5; ++i) {
            Word(bones, 0); // ranges and the child count
        }
    }
    bones.resize(bones.size() - 2); // the second bone's child count is cut
    parts.extra.push_back({"bonjoint", bones, {}});
    E3DModelObject model;
    // The read reports the failure, yet the first bone was complete and stays in the model.
    EXPECT_EQ(Read(model, parts.Build()), kbxErrorGeneral);
    ASSERT_EQ(model.GetBoneCount(), 1u);
    EXPECT_EQ(model.GetBone(0)->name.Compare(u"a"), 0);
}

TEST(ModelFile, PartListCutInsideTheThirdPartKeepsTwo) {
    FileParts parts;
    Bytes list;
    Word(list, 3);
    for (const char16_t* name : {u"one", u"two", u"three"}) {
        Counted(list, name);
        Word(list, 1);
        Word(list, 2);
    }
    // Takes off the last word of "three" and one byte of the word before it, so its name is whole
    // but its numbers are not.
    list.resize(list.size() - 5);
    parts.extra.push_back({"portion ", list, {}});
    E3DModelObject model;
    // A list that ends inside a part is accepted with the parts before it, unlike a cut bone list.
    // Only a cut count, as in PartCountCut, is an error.
    EXPECT_EQ(Read(model, parts.Build()), 0);
    ASSERT_EQ(model.GetPartCount(), 2u);
    EXPECT_EQ(model.GetPart(0)->name.Compare(u"one"), 0);
    EXPECT_EQ(model.GetPart(1)->name.Compare(u"two"), 0);
}

} // namespace
