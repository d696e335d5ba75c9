#include "viewer/core/model_import.h"

KBXError ImportShadeText(E3DModelObject&, KBXFileObject*) {
    return kbxErrorNotImplemented;
}

KBXError ImportXFile(E3DModelObject&, KBXFileObject*, bool) {
    return kbxErrorNotImplemented;
}
