#pragma once
// Small models for the view tests, built with the model library and saved as
// model files.
#include <string>

#include "model/model_file.h"
#include "model/model_object.h"

namespace viewtest {

// One untextured, shaded, two-sided triangle whose farthest vertex lies `reach`
// units from the origin, facing the eye. With `bones`, a root bone with one child
// over its vertices.
inline void BuildTriangle(E3DModelObject& model, float reach, bool bones = false) {
    E3DSurfaceAttribute* s = E3DNewSurfaceAttribute();
    s->flags = 2;
    s->addColour = 0xFFFFFF;
    s->diffuse = 256;
    ASSERT_TRUE(model.GetSurfaceLibrary().InsertSurface(EWideString(u"white"), s));
    ASSERT_TRUE(model.SetVertexCount(3));
    const E3DVector corners[3] = {{0.0f, -reach, 0.0f, 1.0f},
                                  {reach * 0.5f, reach * 0.5f, 0.0f, 1.0f},
                                  {-reach * 0.5f, reach * 0.5f, 0.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        model.GetVertices()[i] = corners[i];
        model.GetRestVertices()[i] = corners[i];
    }
    const E3DPolygonVertex v[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0, 0}};
    ASSERT_TRUE(model.AddPolygon(0, s, 3, v));
    if (bones) {
        auto* root = new E3DBoneJoint();
        root->name = u"root";
        auto* child = new E3DBoneJoint();
        child->name = u"child";
        ASSERT_TRUE(root->AddChild(child));
        ASSERT_TRUE(model.AddBone(root));
    }
}

inline void SaveTriangle(const std::string& path, float reach, bool bones = false) {
    E3DModelObject model;
    BuildTriangle(model, reach, bones);
    ASSERT_EQ(E3DSaveModelFile(model, path.c_str()), kbxErrorSuccess);
}

} // namespace viewtest
