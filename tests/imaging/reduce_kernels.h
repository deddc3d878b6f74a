#pragma once

// The four reduction kernels as a table, for the tests and the benchmark that
// run each of them alike.

#include "imaging/reduce.h"

#include <cstdint>

using reduce_kernel_function = void (*)(const vek::pixel_view&, int32_t, int32_t, int32_t, int32_t,
                                        const vek::pixel_view&, uint32_t, uint32_t);

struct reduce_kernel {
    const char* name;
    reduce_kernel_function run;
    int source_bytes;
    int destination_bytes;
    // Only a source with alpha is blended over what the destination holds.
    bool blends() const { return source_bytes == 4; }
};

inline const reduce_kernel reduce_kernels[] = {
    {"bgra_to_bgra", vek::reduce_bgra_to_bgra, 4, 4},
    {"bgr_to_bgra", vek::reduce_bgr_to_bgra, 3, 4},
    {"bgra_to_bgr", vek::reduce_bgra_to_bgr, 4, 3},
    {"bgr_to_bgr", vek::reduce_bgr_to_bgr, 3, 3},
};
