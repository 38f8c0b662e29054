// The degree-7 Lagrange table by columns, for the routines that compute a frame's eight weights
// side by side. Plain arrays in an unnamed namespace: the AVX2 translation unit includes this
// too, and no inline function or template built there may be shared with baseline code.
#pragma once

#include <cstddef>

namespace {
namespace degree7 {

constexpr std::size_t kTaps = 8;
constexpr float kScale = 1.0f / 5040.0f;

// kColumns[p][k] = Degree7Kernel::kTable[k][p]: the coefficient of t^p in the basis polynomial of
// point k, times 5040.
alignas(32) constexpr float kColumns[kTaps][kTaps] = {
    {0, 0, 0, 5040, 0, 0, 0, 0},
    {-48, 504, -3024, -1260, 5040, -1512, 336, -36},
    {28, -378, 3780, -6860, 3780, -378, 28, 0},
    {56, -497, 336, 1715, -3080, 1869, -448, 49},
    {-35, 420, -1365, 1960, -1365, 420, -35, 0},
    {-7, -14, 189, -490, 595, -378, 119, -14},
    {7, -42, 105, -140, 105, -42, 7, 0},
    {-1, 7, -21, 35, -35, 21, -7, 1},
};

}  // namespace degree7
}  // namespace
