#pragma once

#include "archive/archive_entry.h"
#include "imaging/byte_source.h"
#include "imaging/decode_account.h"
#include "imaging/picture_header.h"
#include "job/decode_step.h"

#include <string>
#include <vector>

// What a codec made for the member would hold, charged to codecs before any
// codec is made: false, and nothing charged, when the header states no frame
// the header readers accept or the account refuses what it would hold.
// header receives what was read.
bool admit_by_header(const vek::archive_entry& entry, vek::byte_source& bytes, vek::decode_account& codecs,
                     vek::picture_header& header);

// Stands in for the platform's codecs where there are none (natively, in the
// fuzzer): a member is admitted by its header as the handler admits it, then
// read to its end as a codec may read it, through the member's own stream
// and so charged to the work account. It is a picture when it was admitted
// and its bytes end as its format ends them (a PNG's IEND chunk, a JPEG's
// end marker, a GIF's trailer; a BMP or TIFF whatever its end): a picture
// cut short is none, as to a codec.
class header_step : public job::decode_step {
public:
    header_step();

    // The extensions of the codecs the handler finds installed under Wine.
    const job::picture_extensions* picture_names() override { return names_given ? &names : nullptr; }
    bool decode(const vek::linked_ptr<vek::archive_entry>& entry, vek::decode_account& codecs) override;

    // Whether picture_names gives the list, as when the platform lists its
    // decoders.
    bool names_given = true;
    // The name of each entry decoded, in order.
    std::vector<std::string> decoded;
    // Whether a decode gave the thumbnail, and the name of its entry (empty
    // too for a stream that is no archive).
    bool gave = false;
    std::string thumbnail;

private:
    job::picture_extensions names;
};
