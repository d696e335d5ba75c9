// The model file's one call into the raster image writer.
#include "model/model_file.h"

KBXError E3DWriteTextureImage(KBXFileObject*, ZEKImage*) {
    // The raster image writer (media loader) is not part of this build yet; a model
    // with textures then fails to save with the texture data message instead of
    // writing an unreadable record.
    return kbxErrorNotImplemented;
}
