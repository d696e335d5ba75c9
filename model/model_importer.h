#pragma once
// EModelImporter: the base of the model importers, bound to one E3DModelObject,
// and the holder of the model editing operations the viewer applies (scaling,
// triangle conversion, texture coordinate transforms, the radius, unique names and
// the normal operations). Geometry edits change the rest pose and then rebuild the
// current pose with UpdatePose. The model is borrowed. One thread at a time.
#include "foundation/error.h"
#include "foundation/wide_string.h"
#include "model/model_object.h"

class KBXFileObject;

class EModelImporter : public KBXObject {
    KBX_DECLARE_CLASS("EModelImporter", KBXObject)

public:
    // Binds to `model` (borrowed; must outlive the importer).
    explicit EModelImporter(E3DModelObject* model) : model_(model) {}
    ~EModelImporter() override = default;
    EModelImporter(const EModelImporter&) = delete;
    EModelImporter& operator=(const EModelImporter&) = delete;

    // Slot 4: imports the model file `file` (borrowed) into the bound model. The
    // base does nothing and returns 0.
    [[nodiscard]] virtual KBXError Import(KBXFileObject* file);
    // Slot 5: multiplies every rest vertex by (sx, sy, sz) and every rest normal too,
    // renormalising it; then UpdatePose.
    virtual void ScaleModel(double sx, double sy, double sz);
    // Slot 6: every polygon of more than 3 vertices becomes a fan of n - 2 triangles
    // (0, j - 1, j) around its first vertex; other primitives are kept. Every part
    // is removed (primitive indices change).
    virtual void ConvertToTriangles();
    // Slot 7: on the textured polygons of `surface`: u = eu + su u, v = ev + sv v, or
    // with `swap` (u, v) = (eu + sv v, ev + su u) with the scales corrected for the
    // diffuse texture's aspect; eu / ev are width - 1 / height - 1 for negative
    // scales when the surface has a diffuse texture, else 0.
    virtual void TransformTextureCoordinates(const E3DSurfaceAttribute* surface, double su,
                                             double sv, bool swap);
    // Slot 8: the largest distance of a current vertex from the origin, at least 100.
    virtual double GetModelRadius();

    // Leaves `name` alone when the texture library (with parents) has no such
    // texture; otherwise appends the first decimal k = 1, 2, ... that makes it
    // free.
    void MakeUniqueTextureName(EWideString& name) const;
    // The same against the surface library.
    void MakeUniqueSurfaceName(EWideString& name) const;

    // Negates the rest normals used (with E3D_PRIM_NORMALS) by the polygons of the
    // part's range, each once, then UpdatePose. When a polygon outside the range
    // shares one of them, asks "法線を共有しているので全ての法線の共有を解除します。"
    // (OK / Cancel) instead: OK un-shares every normal and updates the pose without
    // flipping; Cancel changes nothing. Indices beyond the primitive list are skipped.
    void FlipPartNormals(const E3DModelPart& part);
    void FlipPartNormals(std::uint32_t first, std::uint32_t count);
    // Negates every rest normal, then UpdatePose.
    void FlipAllNormals();
    // Gives every vertex entry of every polygon with normals its own copy of its
    // normal, in primitive and entry order. Planes and sprites keep their vectors:
    // their references are re-established to copies appended behind the polygons'.
    // The new table is both the normal and the rest normal table. No UpdatePose.
    void UnshareNormals();

    E3DModelObject* GetModel() const { return model_; }

protected:
    E3DModelObject* model_;
};
