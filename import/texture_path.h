#pragma once
// Finding the picture files that model files name, when those files were made on
// Windows: names there use '\' separators, may carry a drive letter ("C:\..."),
// and their case need not match the files on a case-sensitive file system (nor
// need their encoding: a file name in Shift_JIS bytes is matched by its decoded
// text). Paths here are UTF-8.
#include "foundation/string.h"

// The path a texture name stands for: '\' separators become '/'; a name with a
// drive (any ':') or a leading separator is kept as it is, any other is put
// behind `directory` (the model's folder with its final separator, or empty for
// the working folder).
EString MakeTexturePath(const char* directory, const char* name);

// Looks for the existing regular file a texture name means, in this order:
//   1. the path of MakeTexturePath, unless the name has a drive;
//   2. the same path with every component of the name (all components for an
//      absolute name) matched in its folder ignoring the case of A-Z;
//   3. the name's last component in `directory`, exactly and then ignoring case.
// Among several case-insensitive matches the smallest name (bytewise) is taken.
// Returns true and sets `found`; false (found unchanged) when nothing is found.
// Names may be hostile: nothing but lookups happens, each component once.
bool FindTextureFile(const char* directory, const char* name, EString& found);
