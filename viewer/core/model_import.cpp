/*
 * Binds a stack-allocated importer to the caller's model for a single Import call and passes that
 * call's result back unchanged.
 */
#include "viewer/core/model_import.h"

#include "import/shade_text_importer.h"
#include "import/xfile_importer.h"

KBXError ImportShadeText(E3DModelObject& model, KBXFileObject* file) {
    EShadeTextImporter importer(&model);
    return importer.Import(file);
}

KBXError ImportXFile(E3DModelObject& model, KBXFileObject* file, bool frames) {
    EXFileImporter importer(&model, frames);
    return importer.Import(file);
}
