// The model file's one call into the raster image writer.
#include "graphics/image.h"
#include "model/model_file.h"

KBXError E3DWriteTextureImage(KBXFileObject* file, ZEKImage* image) {
    // Gamma code, bottom row first, no encoder parameters: what model files carry.
    return image != nullptr ? image->WriteImageFile(file, 0, 0, nullptr) : kbxErrorGeneral;
}
