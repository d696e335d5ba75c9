#pragma once
// The cosine factors of the lossy image transform, computed once per library start
// rather than once per picture.
#include <cstdint>

// Computes the factor tables. Called by the graphics library on its first start
// (rtwInitializeLibrary), on the thread that starts it, before any decoder runs.
// Never fails; owns no heap memory. Computing them again writes the same values.
void kapraInitializeCosineTables();

// How many times the tables have been computed in this process: once per
// transition of the library from stopped to started. Lets tests see that a nested
// library start leaves the tables alone. The lossy decoder refuses to start while it
// is 0.
std::uint32_t kapraCosineTablesComputeCount();

// 64 doubles, entry [m * 8 + j] = cos((2m + 1) j pi / 16): the reference inverse DCT's
// factors. Valid once kapraInitializeCosineTables has run; never freed.
const double* kapraCosineFactors();

// 64 values, entry [n * 8 + k] = round(16384 cos((2n + 1) k pi / 16)) (16384 for
// k = 0): the fixed-point inverse DCT's factors. Same lifetime as above.
const std::int16_t* kapraFixedCosineFactors();
