// ZEKImage::ReadFile belongs to the media loader, which decodes raster image files;
// until it is linked in, reading reports that the feature is missing.
#include "graphics/image.h"

KBXError ZEKImage::ReadFile(KBXFileObject*) {
    return kbxErrorNotImplemented;
}
