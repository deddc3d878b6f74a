#pragma once

// Makes the program's next operator new fail with std::bad_alloc, to reach
// the paths that turn an allocation failure into an error of their own. The
// program that links allocation_failure.cpp gets a replaced operator new.
void fail_next_allocation();
