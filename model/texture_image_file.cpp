// The model file's one call into the raster image writer.
#include "model/model_file.h"

KBXError E3DWriteTextureImage(KBXFileObject*, ZEKImage*) {
    // The raster image writer (ZEKImage::WriteImageFile of the media loader) is not
    // part of this build; a model with textures then fails to save with the texture
    // data message instead of writing a record nobody can read.
    return kbxErrorNotImplemented;
}
