#pragma once
// The two foreign model formats, imported into the viewer's model through their
// importers bound to it. Each returns 0 or the importer's error, whose message
// kbxGetErrorMessage gives; the model keeps what was built so far on failure.
#include "foundation/error.h"

class E3DModelObject;
class KBXFileObject;

// A Shade text export (the file object is borrowed and read from its position).
[[nodiscard]] KBXError ImportShadeText(E3DModelObject& model, KBXFileObject* file);
// A DirectX text file; `frames` also imports meshes nested in "Frame" objects.
[[nodiscard]] KBXError ImportXFile(E3DModelObject& model, KBXFileObject* file, bool frames);
