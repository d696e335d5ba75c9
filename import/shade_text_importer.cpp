/*
 * Builds a model from the text of a Shade export by walking its tree of parts twice. PrePass
 * creates the bones and the master surfaces; MainPass then reads the meshes, gathers vertices,
 * normals and polygons in the importer, and binds them to those bones. The passes must run in this
 * order and meet joints in the same sequence, because a bone is found again by its position alone.
 * The current surface and part names are shared state that MainPass saves and restores around
 * meshes and child parts. Finish moves the gathered data into the model and turns it to the
 * model's axes.
 */
#include "import/shade_text_importer.h"

#include "foundation/description.h"
#include "foundation/file_object.h"
#include "foundation/heap.h"
#include "graphics/image.h"
#include "import/detail/shade_bone_ranges.h"
#include "import/shade_messages.h"
#include "import/shade_numbers.h"
#include "import/shade_surface.h"
#include "platform/imaging.h"

#include <cstring>
#include <vector>

namespace {

// Parts nest at most this deep. Bones follow the nesting of parts, and the model
// file reader accepts bone trees of this depth, so every imported model can be
// saved and read again; the passes recurse once per level.
constexpr std::uint32_t kMaxPartDepth = 1024;

// The text encoding of Shade exports (UTF-8).
constexpr int kShadeEncoding = 1;

bool TagIs(const EDescription& node, const char16_t* tag) {
    return node.GetTag().Compare(tag) == 0;
}

// The value of a node's "string" child, or empty.
EWideString NameOf(const EDescription& node) {
    const EDescription* string = node.FindChild(0, u"string");
    return string != nullptr ? string->GetAttrString("string", nullptr) : EWideString();
}

// "#" followed by the decimal number, which counts up.
EWideString NumberedName(std::int32_t& counter) {
    EWideString name(u"#");
    name += EWideString(counter, 0);
    // Counting in unsigned arithmetic makes the counter wrap after INT32_MAX instead of
    // overflowing a signed value.
    counter = static_cast<std::int32_t>(static_cast<std::uint32_t>(counter) + 1);
    return name;
}

// Copies the text into a standard string so that it can serve as a key in the hashed containers.
std::u16string Key(const EWideString& name) {
    return std::u16string(name.GetText(), name.GetLength());
}

// `name` followed by the decimal k.
EWideString WithSuffix(const EWideString& name, std::uint32_t k) {
    EWideString result(name);
    // Ten units hold the longest 32-bit number, 4294967295. The digits are produced last one first
    // and appended in reverse.
    char16_t digits[10];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + k % 10);
        k /= 10;
    } while (k != 0);
    while (n > 0) {
        result += digits[--n];
    }
    return result;
}

// The first free name of `name`, `name`1, `name`2, ..., searching the suffixes from
// the one remembered for `name` (see UniqueSurfaceName).
template <class Taken>
void MakeUnique(EWideString& name, std::unordered_map<std::u16string, std::uint32_t>& memo,
                Taken taken) {
    if (!taken(name)) {
        return;
    }
    // The reference writes the suffix back into the memo, so a name repeated many times does not
    // search from 1 again. If "a" is taken, the first call gives "a1" and remembers 1; the next
    // finds "a1" taken and gives "a2". A fresh entry is 0 and starts at 1.
    std::uint32_t& k = memo[Key(name)];
    if (k == 0) {
        k = 1;
    }
    for (;; ++k) {
        EWideString candidate = WithSuffix(name, k);
        if (!taken(candidate)) {
            name = candidate;
            return;
        }
    }
}

// The pivot of a joint: the mean of its first point, or of its first two points
// when its type is 3 or 10; points without three numbers end the collection.
E3DVector3 JointPivot(const EDescription& joint) {
    double type = 0.0;
    const bool pair = ReadShadeAttribute(joint.FindChild(0, u"type"), u"int", &type, 1) == 1 &&
                      (ShadeTruncate(type) == 3 || ShadeTruncate(type) == 10);
    const std::uint32_t wanted = pair ? 2 : 1;
    double sum[3] = {0.0, 0.0, 0.0};
    std::uint32_t read = 0;
    if (const EDescription* points = joint.FindChild(0, u"points")) {
        std::int32_t next = 0;
        while (read < wanted) {
            const EDescription* point = points->FindChild(next, u"point", &next);
            double p[3];
            if (point == nullptr || ReadShadeAttribute(point, u"vec3", p, 3) != 3) {
                break;
            }
            for (int i = 0; i < 3; ++i) {
                sum[i] += p[i];
            }
            ++read;
        }
    }
    if (read == 0) {
        return E3DVector3{0.0f, 0.0f, 0.0f};
    }
    // Divides by the points actually read, so a pair with one usable point gives that point.
    // Points (0, 2, 4) and (2, 4, 6) give (1, 3, 5).
    return E3DVector3{static_cast<float>(sum[0] / read), static_cast<float>(sum[1] / read),
                      static_cast<float>(sum[2] / read)};
}

// Applies a "transformation" element: with all sixteen numbers A (row by row),
// offset += matrix . (A[3][0], A[3][1], A[3][2]) and matrix := matrix . A^T (the
// 3 x 3 block).
void ApplyTransformation(const EDescription* element, E3DMatrix& matrix, E3DVector3& offset) {
    double a[16];
    // An absent or incomplete matrix leaves the enclosing placement unchanged.
    if (ReadShadeAttribute(element, u"mat4", a, 16) != 16) {
        return;
    }
    E3DVector3 t{static_cast<float>(a[12]), static_cast<float>(a[13]), static_cast<float>(a[14])};
    // The translation has to go through the matrix as the enclosing parts left it, so this must
    // come before the multiplication below.
    TransformVector(matrix, t);
    offset.x += t.x;
    offset.y += t.y;
    offset.z += t.z;
    E3DMatrix rotation{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Swapping the indices transposes the block: rotation.m[0][1] comes from a[4], the
            // first number of the second row.
            rotation.m[i][j] = static_cast<float>(a[4 * j + i]);
        }
    }
    MultiplyMatrix(matrix, rotation);
}

// Every bone of the model, parents before children.
std::vector<E3DBoneJoint*> AllBones(const E3DModelObject& model) {
    std::vector<E3DBoneJoint*> bones;
    for (std::uint32_t i = 0; i < model.GetBoneCount(); ++i) {
        bones.push_back(model.GetBone(i));
    }
    // The vector is both the result and the work queue: children are appended while it is walked.
    // Indexing is needed because push_back may move the storage and would invalidate iterators.
    for (std::size_t i = 0; i < bones.size(); ++i) {
        for (std::uint32_t c = 0; c < bones[i]->children.GetCount(); ++c) {
            bones.push_back(bones[i]->GetChild(c));
        }
    }
    return bones;
}

} // namespace

EShadeTextImporter::EShadeTextImporter(E3DModelObject* model) : EModelImporter(model) {}

EShadeTextImporter::~EShadeTextImporter() {
    for (std::uint32_t i = 0; i < polygons_.GetCount(); ++i) {
        kbxHeapFree(nullptr, polygons_.GetAt(i), 0);
    }
    polygons_.RemoveAll();
}

// Puts the importer back to its starting state, so that one object can import several files
// without names, counters or picture budget carrying over. The lists hold pointers, so their
// targets are released before the lists are emptied.
void EShadeTextImporter::Reset() {
    model_->DeleteContents();
    vertexStream_.Clear();
    normalStream_.Clear();
    for (std::uint32_t i = 0; i < polygons_.GetCount(); ++i) {
        kbxHeapFree(nullptr, polygons_.GetAt(i), 0);
    }
    polygons_.RemoveAll();
    for (std::uint32_t i = 0; i < masterSurfaces_.GetCount(); ++i) {
        delete masterSurfaces_.GetAt(i);
    }
    masterSurfaces_.RemoveAll();
    // Surfaces and joints count separately, so the first unnamed one of either kind is called
    // "#100".
    surfaceCounter_ = 100;
    jointCounter_ = 100;
    surfaceName_.Empty();
    partName_.Empty();
    pictureBudget_ = platform::kMaxPicturePixels;
    surfaceSuffix_.clear();
    textureSuffix_.clear();
    partSuffix_.clear();
    partNames_.clear();
}

KBXError EShadeTextImporter::Import(KBXFileObject* file) {
    // Runs before the parameter check, so a null file still leaves the model emptied.
    Reset();
    if (file == nullptr) {
        return kbxErrorInvalidParameter;
    }
    EStreamBuffer bytes;
    const std::uint32_t length = file->GetLength();
    file->Seek(0, KBXFileObject::kSeekBegin);
    if (length > 0) {
        void* buffer = bytes.GetWriteBuffer(length);
        if (buffer == nullptr) {
            return kbxErrorGeneral;
        }
        // Commits the number of bytes that Read returned, so a short read does not pass unfilled
        // buffer space to the parser.
        bytes.CommitWrite(file->Read(buffer, length));
    }
    EDescription document;
    KBXError result = document.ReadFromBuffer(bytes, kDescriptionEntityMode, kShadeEncoding);
    if (result != kbxErrorSuccess) {
        return result;
    }
    const EDescription* shade = document.FindChild(0, u"shade");
    if (shade == nullptr) {
        return kbxErrorFromMessage(shade_messages::kShadeTagMissing);
    }
    // One part is taken as the root and its siblings are not visited. A document without a part is
    // a valid, empty model.
    const EDescription* part = shade->FindChild(0, u"part");
    if (part == nullptr) {
        return kbxErrorSuccess;
    }
    // The whole tree is visited first because a part picks its master surface by counting back
    // from the last one, which needs the complete list.
    result = PrePass(*part, nullptr, 0);
    if (result != kbxErrorSuccess) {
        return result;
    }
    // PrePass leaves the name of the last master surface here. Without clearing it, a root part
    // that selects no surface would start with that one.
    surfaceName_.Empty();
    partName_.Empty();
    Placement placement{};
    // Scale factors of 1 make the identity matrix, and the offset starts at zero from the
    // initializer.
    SetScaleMatrix(placement.matrix, E3DVector3{1.0f, 1.0f, 1.0f});
    std::uint32_t slot = 0;
    result = MainPass(*part, placement, nullptr, slot);
    if (result != kbxErrorSuccess) {
        return result;
    }
    return Finish();
}

KBXError EShadeTextImporter::PrePass(const EDescription& part, E3DBoneJoint* enclosing,
                                     std::uint32_t depth) {
    // The root has depth 0, so 1024 levels pass. MainPass and AbsorbChildRanges recurse without a
    // check of their own and rely on this one.
    if (depth >= kMaxPartDepth) {
        return kbxErrorGeneral;
    }
    // A part without a joint hands the enclosing bone on, so bones below it attach to the nearest
    // ancestor that has one.
    E3DBoneJoint* bone = enclosing;
    if (const EDescription* joint = part.FindChild(0, u"joint")) {
        bone = new E3DBoneJoint;
        if (bone == nullptr) {
            return kbxErrorGeneral;
        }
        EWideString name = NameOf(part);
        bone->name = name.IsEmpty() ? NumberedName(jointCounter_) : name;
        bone->pivot = JointPivot(*joint);
        const bool added = enclosing != nullptr ? enclosing->AddChild(bone) : model_->AddBone(bone);
        if (!added) {
            return kbxErrorGeneral;
        }
    }
    // Children are taken in document order. MainPass counts its slots in that same order, so
    // changing one walk means changing the other.
    for (std::int32_t i = 0; i < part.GetChildCount(); ++i) {
        const EDescription& child = *part.GetChildAt(i);
        KBXError result = kbxErrorSuccess;
        if (TagIs(child, u"part")) {
            result = PrePass(child, bone, depth + 1);
        } else if (TagIs(child, u"master_surface")) {
            result = ReadMasterSurface(child);
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    return kbxErrorSuccess;
}

// Names a master surface and, if it has a "surface" element, adds it to the list that parts select
// from and to the surface library. One without that element gets no list entry, so it does not
// shift the index that ReadNameAndSurfaces computes.
KBXError EShadeTextImporter::ReadMasterSurface(const EDescription& master) {
    EWideString name = NameOf(master);
    if (name.IsEmpty()) {
        name = NumberedName(surfaceCounter_);
    }
    UniqueSurfaceName(name);
    surfaceName_ = name;
    partName_ = name;
    const EDescription* surface = master.FindChild(0, u"surface");
    if (surface == nullptr) {
        return kbxErrorSuccess;
    }
    // The list stores pointers, so it needs a string that outlives the local name.
    auto* copy = new EWideString(name);
    if (copy == nullptr || !masterSurfaces_.Add(copy)) {
        delete copy;
        return kbxErrorGeneral;
    }
    return InsertSurface(*surface, name);
}

// Makes a surface record under a name the caller has already made unique, and selects it as the
// current surface. If a picture fits the remaining budget, it becomes a texture of the record.
KBXError EShadeTextImporter::InsertSurface(const EDescription& surface, EWideString& name) {
    surfaceName_ = name;
    E3DSurfaceAttribute* record = E3DNewSurfaceAttribute();
    if (record == nullptr) {
        return kbxErrorGeneral;
    }
    ReadShadeSurface(surface, *record);
    ShadePictureSource source;
    if (FindShadePicture(surface, pictureBudget_, source)) {
        // FindShadePicture accepted the picture against this same budget, so the unsigned
        // subtraction cannot wrap. The pixels are charged even if decoding then fails.
        pictureBudget_ -= ShadePicturePixels(source);
        if (ZEKImage* image = DecodeShadePicture(source)) {
            ZEKImageInfo* picture = image->GetInfo();
            EWideString textureName(surfaceName_);
            UniqueTextureName(textureName);
            if (!model_->GetTextureLibrary().InsertTexture(textureName, image)) {
                kbxHeapFree(nullptr, record, 0);
                return kbxErrorGeneral;
            }
            // With a texture, the base colour moves from the additive to the multiplying colour,
            // so that it tints the picture instead of being added on top of it.
            record->multiplyColour = record->addColour;
            record->addColour = 0;
            record->flags |= kSurfaceTextureMapping | kSurfaceInterpolation;
            record->SetTexture(0, picture);
            record->SetTexture(4, picture);
            record->SetSwitchDistance(10000.0f);
            record->SetReductionScale(0);
        }
    }
    return model_->GetSurfaceLibrary().InsertSurface(name, record) ? kbxErrorSuccess
                                                                   : kbxErrorGeneral;
}

// Sets the current part name and surface from a node. The node's own "surface" element is handled
// last, so it wins over a master surface chosen by number; with neither, the surface inherited
// from outside stays current.
KBXError EShadeTextImporter::ReadNameAndSurfaces(const EDescription& node) {
    partName_ = NameOf(node);
    double k = 0.0;
    if (ReadShadeAttribute(node.FindChild(0, u"int"), u"int", &k, 1) == 1) {
        // k counts from the last master surface; anything else selects nothing.
        const std::int64_t index = std::int64_t{masterSurfaces_.GetCount()} - 1 - ShadeTruncate(k);
        // With three master surfaces, k = 0 gives index 2 and k = 2 gives index 0, while k = 3
        // gives -1 and k = -1 gives 3, both rejected. The 64-bit index keeps the subtraction from
        // overflowing for k = INT32_MIN.
        if (index >= 0 && index < std::int64_t{masterSurfaces_.GetCount()}) {
            surfaceName_ = *masterSurfaces_.GetAt(static_cast<std::uint32_t>(index));
        }
    }
    if (const EDescription* surface = node.FindChild(0, u"surface")) {
        EWideString name = partName_.IsEmpty() ? NumberedName(surfaceCounter_) : partName_;
        UniqueSurfaceName(name);
        return InsertSurface(*surface, name);
    }
    return kbxErrorSuccess;
}

// Reads a part's own meshes, then its child parts, and finally binds everything they added to the
// part's bone. The placement is passed by value, so this part's transformation reaches its
// descendants but not its siblings. The slot is passed by reference, so siblings continue the
// count.
KBXError EShadeTextImporter::MainPass(const EDescription& part, Placement placement,
                                      E3DBoneJoint* enclosing, std::uint32_t& slot) {
    // Taken before any mesh is read; together with the totals at the end they enclose the entries
    // of this part and of all parts below it.
    const std::uint32_t firstVertex = VertexTotal();
    const std::uint32_t firstNormal = NormalTotal();
    E3DBoneJoint* bone = nullptr;
    if (part.FindChild(0, u"joint") != nullptr) {
        // The pre-pass made the bones of one level in the order this pass meets them.
        const std::uint32_t count =
            enclosing != nullptr ? enclosing->children.GetCount() : model_->GetBoneCount();
        if (slot < count) {
            bone = enclosing != nullptr ? enclosing->GetChild(slot) : model_->GetBone(slot);
        }
        ++slot;
    }
    std::uint32_t ownSlot = 0;
    // A part with a bone starts a new count for its children, and one without a bone continues the
    // outer count. If joint parts A and D surround a plain part holding joint part C, then A, C
    // and D use slots 0, 1 and 2 of the same enclosing bone, as PrePass attached them.
    std::uint32_t& childSlot = bone != nullptr ? ownSlot : slot;
    E3DBoneJoint* childEnclosing = bone != nullptr ? bone : enclosing;

    KBXError result = ReadNameAndSurfaces(part);
    if (result != kbxErrorSuccess) {
        return result;
    }
    ApplyTransformation(part.FindChild(0, u"transformation"), placement.matrix, placement.offset);

    // Saved after the part's own name and surface are settled, so every mesh and child part starts
    // from this part's choice and not from what the previous one left.
    const EWideString savedSurface(surfaceName_);
    const EWideString savedPart(partName_);
    std::int32_t next = 0;
    // Meshes come before child parts whatever their order in the document, so a part's own entries
    // are numbered ahead of its children's.
    while (const EDescription* mesh = part.FindChild(next, u"polygon_mesh", &next)) {
        result = ReadMesh(*mesh, placement);
        if (result != kbxErrorSuccess) {
            return result;
        }
        surfaceName_ = savedSurface;
        partName_ = savedPart;
    }
    for (std::int32_t i = 0; i < part.GetChildCount(); ++i) {
        const EDescription& child = *part.GetChildAt(i);
        if (!TagIs(child, u"part")) {
            continue;
        }
        result = MainPass(child, placement, childEnclosing, childSlot);
        if (result != kbxErrorSuccess) {
            return result;
        }
        surfaceName_ = savedSurface;
        partName_ = savedPart;
    }
    if (bone != nullptr && !shade_detail::BindPartRange(*bone, firstVertex, VertexTotal(),
                                                        firstNormal, NormalTotal())) {
        return kbxErrorGeneral;
    }
    return kbxErrorSuccess;
}

// Falls back from the current name to a shared "#default" surface, which is created on first need
// and found by the second lookup afterwards. Null means that the record could not be made or
// inserted.
E3DSurfaceAttribute* EShadeTextImporter::CurrentSurface() {
    E3DSurfaceLibrary& library = model_->GetSurfaceLibrary();
    if (E3DSurfaceAttribute* found = library.FindSurface(surfaceName_.GetText(), true)) {
        return found;
    }
    if (E3DSurfaceAttribute* found = library.FindSurface(u"#default", true)) {
        return found;
    }
    E3DSurfaceAttribute* record = E3DNewSurfaceAttribute();
    if (record == nullptr) {
        return nullptr;
    }
    record->flags = kSurfaceOneSided | 2;
    record->multiplyColour = 0;
    record->addColour = 0xFFFFFF;
    record->ambient = 32;
    record->diffuse = 160;
    record->specular = 64;
    return library.InsertSurface(u"#default", record) ? record : nullptr;
}

bool EShadeTextImporter::InsertPart(const EWideString& meshName, std::uint32_t first,
                                    std::uint32_t count) {
    EWideString name = meshName.IsEmpty() ? EWideString(u"polygon_mesh") : meshName;
    MakeUnique(name, partSuffix_, [this](const EWideString& candidate) {
        return partNames_.count(Key(candidate)) != 0;
    });
    // Recorded at once, so that the next part of the same name gets a suffix.
    partNames_.insert(Key(name));
    return model_->InsertPart(name, first, count);
}

// Completes the model once both passes are done. Weights are passed up the bone trees, the arrays
// are sized before the streams are read into them, and scaling comes last because it works on the
// finished model.
KBXError EShadeTextImporter::Finish() {
    for (std::uint32_t i = 0; i < model_->GetBoneCount(); ++i) {
        if (!shade_detail::AbsorbChildRanges(*model_->GetBone(i))) {
            return kbxErrorGeneral;
        }
    }
    const std::uint32_t vertices = VertexTotal();
    const std::uint32_t normals = NormalTotal();
    if (!model_->SetVertexCount(vertices) || !model_->SetNormalCount(normals)) {
        return kbxErrorGeneral;
    }
    if (vertices > 0) {
        vertexStream_.Read(model_->GetVertices(), vertices * sizeof(E3DVector));
        // The rest positions start as a copy of the current ones, so the model begins in its rest
        // pose.
        std::memcpy(model_->GetRestVertices(), model_->GetVertices(), vertices * sizeof(E3DVector));
    }
    if (normals > 0) {
        normalStream_.Read(model_->GetNormals(), normals * sizeof(E3DVector));
        std::memcpy(model_->GetRestNormals(), model_->GetNormals(), normals * sizeof(E3DVector));
    }
    model_->ReplacePrimitives(polygons_);
    // Negating y and z turns (1, 2, 3) into (1, -2, -3). This is a half turn about the x axis and
    // not a mirroring, so the winding of the polygons keeps its sense.
    ScaleModel(1.0, -1.0, -1.0);
    return kbxErrorSuccess;
}

// Extends the base class's scaling to the bone pivots, which need the same factors to stay in
// place relative to the vertices. AllBones lists a bone once, so no pivot is scaled twice.
void EShadeTextImporter::ScaleModel(double sx, double sy, double sz) {
    EModelImporter::ScaleModel(sx, sy, sz);
    for (E3DBoneJoint* bone : AllBones(*model_)) {
        bone->pivot.x = static_cast<float>(bone->pivot.x * sx);
        bone->pivot.y = static_cast<float>(bone->pivot.y * sy);
        bone->pivot.z = static_cast<float>(bone->pivot.z * sz);
    }
}

// Tests against the surface library, so a name counts as taken only after its surface has been
// inserted.
void EShadeTextImporter::UniqueSurfaceName(EWideString& name) {
    const E3DSurfaceLibrary& library = model_->GetSurfaceLibrary();
    MakeUnique(name, surfaceSuffix_, [&library](const EWideString& candidate) {
        return library.FindSurface(candidate.GetText(), true) != nullptr;
    });
}

// Textures keep their own suffix memo, because a name taken among surfaces may still be free among
// textures.
void EShadeTextImporter::UniqueTextureName(EWideString& name) {
    const E3DTextureLibrary& library = model_->GetTextureLibrary();
    MakeUnique(name, textureSuffix_, [&library](const EWideString& candidate) {
        return library.FindTexture(candidate.GetText(), true) != nullptr;
    });
}
