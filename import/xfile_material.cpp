// Materials of X files: reading them into surface records, loading their textures
// and registering both under unique names.
#include "foundation/heap.h"
#include "graphics/media_loader.h"
#include "import/texture_path.h"
#include "import/xfile_importer.h"
#include "import/xfile_messages.h"
#include "import/xfile_stream.h"
#include "platform/user_interface.h"

#include <climits>
#include <cmath>

// Guards what a half-read material owns: an early return while reading frees the record and the
// loaded picture. RegisterMaterial sets each pointer to null as it hands the object over, so
// nothing is freed twice. Copying is forbidden because two copies would free the same pointers.
struct EXFileImporter::Material {
    Material() = default;
    ~Material() {
        kbxHeapFree(nullptr, record, 0);
        delete loader;
    }
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    EWideString name;
    E3DSurfaceAttribute* record = nullptr; // owned until registered
    ZEKMediaLoader* loader = nullptr;      // the loaded texture, owned until registered
    EWideString textureName;               // empty: no texture
};

namespace {

// Surface records made from materials: shaded and one-sided.
constexpr std::uint32_t kMaterialFlags = 0x10002;
constexpr std::int32_t kFullIntensity = 256;
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Textured surfaces: texture mapping and interpolation.
constexpr std::uint32_t kTextureFlags = kSurfaceTextureMapping | kSurfaceInterpolation;

// The nearest integer, held within the 32-bit range; NaN gives 0.
std::int32_t RoundToInt(double x) {
    // NaN fails both comparisons below and would reach the conversion, so it has to be caught
    // first.
    if (std::isnan(x)) {
        return 0;
    }
    // The bounds come before lround, whose long result may be only 32 bits wide.
    if (x <= static_cast<double>(INT_MIN)) {
        return INT_MIN;
    }
    if (x >= static_cast<double>(INT_MAX)) {
        return INT_MAX;
    }
    return static_cast<std::int32_t>(std::lround(x));
}

// A colour value 0..1 as a byte: times 255, rounded, held within 0..255.
std::uint32_t ColourByte(double value) {
    // 0.5 gives 127.5, which rounds to 128; 1.2 gives 306 and is cut to 255; a negative value or
    // NaN gives 0.
    const std::int32_t byte = RoundToInt(value * 255.0);
    return static_cast<std::uint32_t>(byte < 0 ? 0 : byte > 255 ? 255 : byte);
}

bool IsSingle(const EWideString& token, std::int32_t kind, char16_t c) {
    return kind == EStreamWideString::kTokenSingle && token.GetLength() == 1 && token.GetAt(0) == c;
}

// Reads `count` reals ended by one more ';'.
KBXError ReadRealGroup(EXFileImporter::EXFileStream& stream, float* values, int count) {
    for (int i = 0; i < count; ++i) {
        const KBXError result = stream.ReadReal(&values[i]);
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    return stream.ExpectSemicolon();
}

} // namespace

KBXError EXFileImporter::ReadMaterial(EXFileStream& stream, Material& material) {
    material.record = E3DNewSurfaceAttribute();
    if (material.record == nullptr) {
        return kbxErrorGeneral;
    }
    KBXError result = stream.OpenObject(&material.name);
    if (result != kbxErrorSuccess) {
        return result;
    }
    stream.SkipOptionalIdentifier();
    float colour[4];
    float power;
    float specular[3];
    float emissive[3];
    // The order is that of the text: four colour values, the power, then two groups of three. Each
    // step runs only if the one before succeeded, so the first error is the one returned. The
    // power is a lone real without the extra ';' that ends a group.
    result = ReadRealGroup(stream, colour, 4);
    if (result == kbxErrorSuccess) {
        result = stream.ReadReal(&power);
    }
    if (result == kbxErrorSuccess) {
        result = ReadRealGroup(stream, specular, 3);
    }
    if (result == kbxErrorSuccess) {
        result = ReadRealGroup(stream, emissive, 3);
    }
    if (result != kbxErrorSuccess) {
        return result;
    }

    E3DSurfaceAttribute& record = *material.record;
    const double alpha = colour[3];
    record.flags = kMaterialFlags;
    // The colour is stored as 0xRRGGBB already weighted by alpha, and multiplyColour holds 255
    // minus the alpha byte in each of its three bytes. An opaque (1, 0.5, 0) gives add 0xFF8000
    // and multiply 0; with alpha 0.5 it gives add 0x804000 and multiply 0x7F7F7F.
    record.addColour = ColourByte(colour[0] * alpha) << 16 | ColourByte(colour[1] * alpha) << 8 |
                       ColourByte(colour[2] * alpha);
    record.multiplyColour = (255 - ColourByte(alpha)) * 0x010101u;
    record.diffuse = kFullIntensity;
    // Fixed point with 256 as 1.0: a power of 20 becomes 5120, and a huge one stops at the integer
    // limit.
    record.specular = RoundToInt(static_cast<double>(power) * 256.0);
    // The three emissive parts are averaged: 0.5, 0.25 and 0.75 give 128.
    record.ambient = RoundToInt((static_cast<double>(emissive[0]) + emissive[1] + emissive[2]) *
                                0.33333333333 * 256.0);

    for (;;) {
        std::int32_t kind;
        const EWideString token = stream.GetObjectToken(&kind);
        if (kind == EStreamWideString::kTokenEnd || IsSingle(token, kind, u'}')) {
            return kbxErrorSuccess;
        }
        if (IsSingle(token, kind, u'{')) {
            result = stream.SkipObjectBody();
        } else if (XFileTokenIs(token, u"TextureFilename") &&
                   material.record->GetTexture(0) == nullptr) {
            // Taken only while slot 0 is empty: the first texture that works wins and later ones
            // are skipped, but after a failed load the next TextureFilename gets its chance.
            result = ReadTextureFilename(stream, material);
        } else {
            result = stream.SkipDataObject();
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
}

KBXError EXFileImporter::ReadTextureFilename(EXFileStream& stream, Material& material) {
    EWideString objectName;
    EWideString fileName;
    KBXError result = stream.OpenObject(&objectName);
    if (result == kbxErrorSuccess) {
        result = stream.ReadQuoted(&fileName);
    }
    if (result == kbxErrorSuccess) {
        result = stream.ExpectSemicolon();
    }
    if (result == kbxErrorSuccess) {
        result = stream.SkipObjectBody();
    }
    if (result != kbxErrorSuccess) {
        return result;
    }

    // This is the key in the texture library. A picture already stored under it is shared, and its
    // file is not opened again.
    material.textureName = objectName.IsEmpty() ? fileName : objectName;
    E3DTextureLibrary& textures = model_->GetTextureLibrary();
    ZEKImageInfo* picture = textures.FindTexture(material.textureName.GetText(), true);
    if (picture == nullptr) {
        delete material.loader;
        material.loader = LoadTexture(EString(fileName.GetText()));
        if (material.loader == nullptr) {
            // A texture that fails is no error: the plain colours set by ReadMaterial stay in
            // force, and the empty name means there is nothing to register.
            material.textureName.Empty();
            return kbxErrorSuccess;
        }
        picture = material.loader->GetInfo();
    }
    E3DSurfaceAttribute& record = *material.record;
    // These replace the values ReadMaterial derived from the face colour, so a textured surface no
    // longer carries the material's colour or alpha.
    record.multiplyColour = kWhite;
    record.addColour = 0;
    record.flags |= kTextureFlags;
    record.SetTexture(0, picture);
    record.SetTexture(4, picture);
    return kbxErrorSuccess;
}

// Returns a loader the caller owns, or null once the user answers with anything but Retry. Each
// Retry searches again, so a file put in place meanwhile is found. The message shows the plain
// MakeTexturePath result, which can differ in case or folder from the file FindTextureFile picks.
ZEKMediaLoader* EXFileImporter::LoadTexture(const EString& name) {
    const EString shown = MakeTexturePath(directory_.GetText(), name.GetText());
    for (;;) {
        // Only regular files are opened: a name in a hostile file may point at a
        // device or a pipe, whose reading would never end.
        EString path;
        if (FindTextureFile(directory_.GetText(), name.GetText(), path)) {
            auto* loader = new ZEKMediaLoader;
            if (loader == nullptr) {
                return nullptr;
            }
            // A load without image information counts as failed too, because ReadTextureFilename
            // puts that pointer straight into the record.
            if (loader->LoadFile(path.GetText(), 0, 32) == kbxErrorSuccess &&
                loader->GetInfo() != nullptr) {
                return loader;
            }
            delete loader;
        }
        platform::MessageRequest request;
        request.text = std::string(shown.GetText()) + xfile_messages::kTextureOpenFailedSuffix;
        request.caption = xfile_messages::kCaption;
        request.buttons = platform::MessageButtons::RetryCancel;
        request.icon = platform::MessageIcon::Question;
        if (platform::ShowMessage(request) != platform::MessageAnswer::Retry) {
            return nullptr;
        }
    }
}

KBXError EXFileImporter::RegisterMaterial(Material& material, E3DSurfaceAttribute** record) {
    E3DTextureLibrary& textures = model_->GetTextureLibrary();
    if (material.loader != nullptr && !material.textureName.IsEmpty() &&
        textures.FindTexture(material.textureName.GetText(), true) == nullptr) {
        ZEKMediaLoader* loader = material.loader;
        material.loader = nullptr;
        // The library takes the image even when it fails (and destroys it then).
        if (!textures.InsertTexture(material.textureName, loader)) {
            return kbxErrorGeneral;
        }
    } else {
        delete material.loader;
        material.loader = nullptr;
    }

    const E3DSurfaceLibrary& surfaces = model_->GetSurfaceLibrary();
    EWideString name = material.name;
    if (name.IsEmpty()) {
        // Unnamed materials become #100, #101 and so on, passing over names already taken. The
        // counter steps as unsigned because signed overflow is undefined.
        do {
            name = EWideString(u"#") + EWideString(materialCounter_, 0);
            materialCounter_ =
                static_cast<std::int32_t>(static_cast<std::uint32_t>(materialCounter_) + 1);
        } while (surfaces.FindSurface(name.GetText(), true) != nullptr);
    } else if (surfaces.FindSurface(name.GetText(), true) != nullptr) {
        const std::u16string key(name.GetText(), name.GetLength());
        // The first clash starts at 0: a second "Steel" becomes Steel0 and a third Steel1, unless
        // those names are taken. The first one keeps its name, so a later reference to Steel still
        // reaches it.
        std::uint32_t k = nextSuffix_[key];
        EWideString candidate;
        for (;; ++k) {
            candidate = name + EWideString(static_cast<std::int32_t>(k), 0);
            if (surfaces.FindSurface(candidate.GetText(), true) == nullptr) {
                break;
            }
        }
        nextSuffix_[key] = k + 1;
        name = candidate;
    }

    // Cleared before the insert, so that ~Material cannot free a record the library holds.
    E3DSurfaceAttribute* made = material.record;
    material.record = nullptr;
    if (!model_->GetSurfaceLibrary().InsertSurface(name, made)) {
        return kbxErrorGeneral;
    }
    if (record != nullptr) {
        *record = made;
    }
    return kbxErrorSuccess;
}

KBXError EXFileImporter::ReadAndRegisterMaterial(EXFileStream& stream,
                                                 E3DSurfaceAttribute** record) {
    Material material;
    // If reading fails, the destructor of `material` frees the half-made record and picture, and
    // neither library has been changed.
    const KBXError result = ReadMaterial(stream, material);
    return result != kbxErrorSuccess ? result : RegisterMaterial(material, record);
}

// Looked up by name, so it is made on first need and shared afterwards; a material the file itself
// calls #default serves as well. When this returns null, FinishMesh leaves the face out.
E3DSurfaceAttribute* EXFileImporter::DefaultSurface() {
    E3DSurfaceLibrary& surfaces = model_->GetSurfaceLibrary();
    if (E3DSurfaceAttribute* found = surfaces.FindSurface(u"#default", true)) {
        return found;
    }
    E3DSurfaceAttribute* record = E3DNewSurfaceAttribute();
    if (record == nullptr) {
        return nullptr;
    }
    record->flags = kMaterialFlags;
    // Opaque white, the same two values ReadMaterial computes for a white colour with alpha 1.
    record->multiplyColour = 0;
    record->addColour = kWhite;
    record->diffuse = kFullIntensity;
    return surfaces.InsertSurface(EWideString(u"#default"), record) ? record : nullptr;
}
