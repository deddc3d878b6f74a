#pragma once

#include "archive/work_account.h"
#include "job/cover_finder.h"

#include <cstddef>
#include <cstdint>

namespace job {

// What an e-book's documents may weigh: no real book comes near these, and
// the XML reader gets nothing larger.
constexpr uint64_t max_container_bytes = uint64_t(64) << 10;
constexpr uint64_t max_package_bytes = uint64_t(4) << 20;
constexpr uint64_t max_page_bytes = uint64_t(1) << 20;
// The book rule lists the directory once for each step and once for each
// cover it tries; it gives way once the thumbnail's record bytes are down
// to this, so that the walk after it is left as much as a walk from the
// first byte through the largest directory reads.
constexpr uint64_t book_record_bytes_kept = vek::work_account::max_record_bytes / 2;
// The longest comment a document may hold: real documents hold a few lines.
constexpr size_t max_comment_bytes = size_t(64) << 10;
// Pictures of the spine's pages whose headers are read, in all.
constexpr uint32_t max_spine_pictures = 16;

// The cover an EPUB declares or shows. META-INF/container.xml names the
// package document (its first rootfile), and the package document names
// the cover (package_cover says how); a way that names a page gives the
// page's first picture. When no way names a cover that is a picture, the
// spine's first pages (package_cover::max_spine of them) are looked into
// in spine order, and the first picture they show that looks like a cover
// (cover_look.h; at most max_spine_pictures headers read) is the cover.
//
// Members are found by name through the central directory, the exact name
// first, else one equal ignoring ASCII case; a cover is decoded through the
// thumbnail's tries, as any member is. The documents are read by
// xml_reader, each within its bound; their listings and bytes are charged
// to the thumbnail's work account.
//
// When this gives no cover, the job walks the book in archive order for the
// first picture that looks like a cover (first_picture_rule, covers only);
// a book with none gets no thumbnail.
class book_rule : public cover_finder {
public:
    bool find(const vek::linked_ptr<vek::stream>& archive, member_tries& tries) override;
};

}  // namespace job
