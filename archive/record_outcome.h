#pragma once

#include "stream/linked_array.h"
#include "stream/linked_ptr.h"

namespace vek {

class zip_reader;

// What one record step of a zip_reader found.
struct record_outcome {
    enum kind_type {
        record_consumed,  // a record was read and passed over
        member_opened,    // member holds the reader of a member with data
        stream_ended,     // no byte where the next record would begin
        not_an_archive,   // the stream holds no ZIP record at its start; it was rewound
    };

    kind_type kind;
    linked_ptr<zip_reader> member;  // only with member_opened

    // With record_consumed: a member with data that cannot be read
    // (encrypted, another compression method), passed over by its known
    // size; why says which in words. Null otherwise.
    const char* passed_over = nullptr;
    linked_array<char> passed_name = linked_array<char>();  // its full name
};

}  // namespace vek
