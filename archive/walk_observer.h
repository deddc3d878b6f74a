#pragma once

#include "stream/linked_array.h"

namespace vek {

// Told how a walk reads its archives, for tools that explain a walk. The
// walk works the same with or without one.
class walk_observer {
public:
    virtual ~walk_observer() = default;

    // The archive named archive (empty: the outer one) is read through its
    // central directory from here on; reason says in words why the walk
    // from the first byte could not go on ("member 3 uses a data
    // descriptor").
    virtual void central_directory_route(const linked_array<char>& archive, const char* reason) = 0;
};

}  // namespace vek
