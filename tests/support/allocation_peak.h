#pragma once

#include <cstddef>

// The most bytes held through operator new at once since the last reset,
// for tests that bound what a job allocates. The program that links
// allocation_peak.cpp gets a replaced operator new.
void reset_allocation_peak();
size_t allocation_peak();
