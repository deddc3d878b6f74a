#pragma once

#include "archive/archive_entry.h"
#include "imaging/decode_account.h"
#include "job/picture_extensions.h"
#include "stream/linked_ptr.h"

namespace job {

// How the job decodes a member it tries: with the platform's codecs in the
// handler, with a stand-in where there are none. The job decides which
// members a step sees, in what order and how many; the step only decodes.
class decode_step {
public:
    virtual ~decode_step() = default;

    // The extensions of the decoders at hand, which tell the members worth a
    // decode past the first try from the rest; null while they cannot be
    // had.
    virtual const picture_extensions* picture_names() = 0;

    // Decodes the entry: true when it is a picture and gives the thumbnail,
    // which the step keeps for whoever runs the job. The member's stream
    // charges its bytes to the thumbnail's work account as they are read;
    // what its codec will hold is charged to codecs before the codec is
    // made, and a picture the account refuses gives no thumbnail.
    virtual bool decode(const vek::linked_ptr<vek::archive_entry>& entry, vek::decode_account& codecs) = 0;

    // After a decode that gave no thumbnail: the name of the member's format
    // when its header says it is a picture no installed decoder reads
    // ("AVIF"), else null.
    virtual const char* missing_decoder() const { return nullptr; }
};

}  // namespace job
