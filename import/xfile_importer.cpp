/*
 * Runs a text X file import in two stages. While the text is read, the vertices, normals and
 * polygons of the whole file gather in flat lists, whereas surfaces, textures and parts go
 * straight into the model. Once reading has succeeded, Finish copies the lists into the model and
 * flips the axes. An open frame is only a matrix and a pair of start positions in those lists, so
 * closing it transforms their tail. Reset empties the lists before reading, so no run sees
 * leftovers of an earlier one.
 */
#include "import/xfile_importer.h"

#include "foundation/raw_file.h"
#include "import/xfile_stream.h"

#include <cstring>
#include <limits>

namespace {

bool IsSingle(const EWideString& token, std::int32_t kind, char16_t c) {
    return kind == EStreamWideString::kTokenSingle && token.GetLength() == 1 && token.GetAt(0) == c;
}

// Frees a list's storage, not only its elements: an import of a large file should
// not leave its work lists behind.
template <class T> void Release(std::vector<T>& list) {
    // clear() would keep the capacity; the temporary takes over the buffer and frees it at the end
    // of the statement.
    std::vector<T>().swap(list);
}

} // namespace

EXFileImporter::EXFileImporter(E3DModelObject* model, bool importFrames)
    : EModelImporter(model), importFrames_(importFrames) {}

EXFileImporter::~EXFileImporter() = default;

// Puts the importer back to its starting state, so generated names begin again at #100 in the next
// import. message_ must stay untouched here: the error Import is about to return may be the
// address of its text.
void EXFileImporter::Reset() {
    Release(vertices_);
    Release(normals_);
    Release(faces_);
    Release(entries_);
    Release(meshIndices_);
    Release(meshNormalIndices_);
    Release(meshFaces_);
    Release(meshUv_);
    meshHasUv_ = false;
    nextSuffix_.clear();
    materialCounter_ = 100;
    meshCounter_ = 100;
}

KBXError EXFileImporter::Import(KBXFileObject* file) {
    // The old contents go first, so even a null file or a load error leaves the model emptied.
    model_->DeleteContents();
    Reset();
    message_ = "";
    if (file == nullptr) {
        return kbxErrorGeneral;
    }
    // The inner block ends the stream's life before Finish makes the model's own arrays.
    KBXError result;
    {
        EXFileStream stream;
        result = stream.LoadTextFile(file);
        if (result != kbxErrorSuccess) {
            return result;
        }
        auto* raw = static_cast<ERawFile*>(file->DynamicCast("ERawFile"));
        // A file that is no ERawFile offers no path; directory_ is then empty and relative texture
        // names start from the working folder.
        directory_ = raw != nullptr ? raw->GetPath().GetDirectory() : EString();
        result = ReadObjects(stream);
    }
    if (result == kbxErrorSuccess) {
        result = Finish();
    }
    Reset();
    return result;
}

KBXError EXFileImporter::ReadObjects(EXFileStream& stream) {
    // Open frames, innermost last: a list rather than recursion, so any nesting
    // depth is safe.
    std::vector<Frame> frames;
    for (;;) {
        std::int32_t kind;
        const EWideString token = stream.GetObjectToken(&kind);
        if (kind == EStreamWideString::kTokenEnd) {
            break;
        }
        KBXError result = kbxErrorSuccess;
        if (!frames.empty() && IsSingle(token, kind, u'}')) {
            CloseFrame(frames.back());
            frames.pop_back();
        } else if (IsSingle(token, kind, u'{')) {
            result = stream.SkipObjectBody();
        } else if (XFileTokenIs(token, u"Material")) {
            result = ReadAndRegisterMaterial(stream, nullptr);
        } else if (XFileTokenIs(token, u"Mesh")) {
            result = ReadMesh(stream);
        } else if (importFrames_ && XFileTokenIs(token, u"Frame")) {
            result = stream.OpenObject(nullptr);
            Frame frame{};
            // Geometry read from here until the frame closes lands at or after these positions,
            // that of nested frames included.
            frame.firstVertex = static_cast<std::uint32_t>(vertices_.size());
            frame.firstNormal = static_cast<std::uint32_t>(normals_.size());
            frames.push_back(frame);
        } else if (!frames.empty() && XFileTokenIs(token, u"FrameTransformMatrix")) {
            result = ReadFrameMatrix(stream, frames.back());
        } else {
            result = stream.SkipDataObject();
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    // Frames still open at the end of the text end there.
    while (!frames.empty()) {
        CloseFrame(frames.back());
        frames.pop_back();
    }
    return kbxErrorSuccess;
}

KBXError EXFileImporter::ReadFrameMatrix(EXFileStream& stream, Frame& frame) {
    KBXError result = stream.OpenObject(nullptr);
    if (result != kbxErrorSuccess) {
        return result;
    }
    // Sixteen numbers row by row, separated by ',' (some exporters write ';'),
    // the last followed by ";;".
    double m[4][4];
    bool end = false;
    // Number i goes to row i / 4, column i % 4, so i = 13 lands in m[3][1], the y translation that
    // CloseFrame adds.
    for (int i = 0; i < 16; ++i) {
        result = stream.ReadNumber(&m[i / 4][i % 4]);
        if (result == kbxErrorSuccess) {
            result = stream.ReadSeparator(&end);
        }
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    stream.TestChar(u";");
    for (;;) {
        std::int32_t kind;
        const EWideString token = stream.GetObjectToken(&kind);
        if (kind == EStreamWideString::kTokenEnd || IsSingle(token, kind, u'}')) {
            break;
        }
        result = IsSingle(token, kind, u'{') ? stream.SkipObjectBody() : stream.SkipDataObject();
        if (result != kbxErrorSuccess) {
            return result;
        }
    }
    if (!frame.transformed) {
        std::memcpy(frame.matrix, m, sizeof(m));
        frame.transformed = true;
        return kbxErrorSuccess;
    }
    // A second matrix in one frame applies after the first: p M1 M2.
    double product[4][4];
    // The result needs its own array, since a row of the old matrix is still being read while the
    // new row is computed.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                sum += frame.matrix[r][k] * m[k][c];
            }
            product[r][c] = sum;
        }
    }
    std::memcpy(frame.matrix, product, sizeof(product));
    return kbxErrorSuccess;
}

// Applies the frame's matrix to the geometry read since it opened. This waits for the close, so a
// matrix that follows its mesh in the text still counts. With an outer frame starting at vertex 0
// and an inner one at 4, vertices from 4 on get the inner matrix first, and then the outer close
// covers everything from 0 on.
void EXFileImporter::CloseFrame(const Frame& frame) {
    if (!frame.transformed) {
        return;
    }
    // Row vectors: p' = (x, y, z, 1) M for points, (x, y, z, 0) M for normals. A
    // frame closes after the frames inside it, so their matrices came first.
    const auto& m = frame.matrix;
    for (std::size_t i = frame.firstVertex; i < vertices_.size(); ++i) {
        E3DVector& p = vertices_[i];
        // Copies, because p.x is overwritten before the y and z lines need its old value.
        const double x = p.x;
        const double y = p.y;
        const double z = p.z;
        p.x = static_cast<float>(x * m[0][0] + y * m[1][0] + z * m[2][0] + m[3][0]);
        p.y = static_cast<float>(x * m[0][1] + y * m[1][1] + z * m[2][1] + m[3][1]);
        p.z = static_cast<float>(x * m[0][2] + y * m[1][2] + z * m[2][2] + m[3][2]);
    }
    for (std::size_t i = frame.firstNormal; i < normals_.size(); ++i) {
        E3DVector& n = normals_[i];
        const double x = n.x;
        const double y = n.y;
        const double z = n.z;
        n.x = static_cast<float>(x * m[0][0] + y * m[1][0] + z * m[2][0]);
        n.y = static_cast<float>(x * m[0][1] + y * m[1][1] + z * m[2][1]);
        n.z = static_cast<float>(x * m[0][2] + y * m[1][2] + z * m[2][2]);
    }
}

KBXError EXFileImporter::Finish() {
    const std::size_t vertexCount = vertices_.size();
    const std::size_t normalCount = normals_.size();
    if (vertexCount > std::numeric_limits<std::uint32_t>::max() ||
        normalCount > std::numeric_limits<std::uint32_t>::max()) {
        return kbxErrorGeneral;
    }
    if (vertexCount > 0) {
        if (!model_->SetVertexCount(static_cast<std::uint32_t>(vertexCount))) {
            return kbxErrorGeneral;
        }
        std::memcpy(model_->GetVertices(), vertices_.data(), vertexCount * sizeof(E3DVector));
        std::memcpy(model_->GetRestVertices(), vertices_.data(), vertexCount * sizeof(E3DVector));
    }
    if (normalCount > 0) {
        if (!model_->SetNormalCount(static_cast<std::uint32_t>(normalCount))) {
            return kbxErrorGeneral;
        }
        std::memcpy(model_->GetNormals(), normals_.data(), normalCount * sizeof(E3DVector));
        std::memcpy(model_->GetRestNormals(), normals_.data(), normalCount * sizeof(E3DVector));
    }
    // Faces are added in the order of faces_, because the parts made by FinishMesh name their
    // polygons by position in that list.
    for (const Face& face : faces_) {
        if (!model_->AddPolygon(face.kind, face.surface, face.count,
                                entries_.data() + face.first)) {
            return kbxErrorGeneral;
        }
    }
    Reset();
    EModelImporter::ScaleModel(1, -1, -1);
    return kbxErrorSuccess;
}
