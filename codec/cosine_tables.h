#pragma once
// The cosine factors of the lossy image transform, computed once per library start
// rather than once per picture.
#include <cstdint>

// Computes the factor tables. Called by the graphics library on its first start
// (rtwInitializeLibrary), on the thread that starts it, before any decoder runs.
// Never fails; owns no heap memory.
void kapraInitializeCosineTables();

// How many times the tables have been computed in this process: once per
// transition of the library from stopped to started. Lets tests see that a nested
// library start leaves the tables alone.
std::uint32_t kapraCosineTablesComputeCount();
