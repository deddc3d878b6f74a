#pragma once

#include "stream/readable.h"
#include "stream/seekable.h"
#include "stream/writable.h"

namespace vek {

// Every concrete stream derives from this and is shared through
// linked_ptr<stream>.
class stream : public readable, public writable, public seekable {
public:
    // Seek-based: never copies data. What happens at the end is the
    // concrete class's seek rule.
    uint64_t skip(uint64_t count) override;
};

}  // namespace vek
