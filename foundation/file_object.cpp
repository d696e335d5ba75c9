#include "foundation/file_object.h"

// Out of line, so that the interface's virtual table has one home in the library.
KBXFileObject::~KBXFileObject() = default;
