#pragma once

#include "archive/work_account.h"
#include "job/cover_finder.h"

#include <cstddef>
#include <cstdint>

// What an e-book's documents may weigh: no real book comes near these, and
// the XML reader gets nothing larger.
constexpr uint64_t max_container_bytes = uint64_t(64) << 10;
constexpr uint64_t max_package_bytes = uint64_t(4) << 20;
constexpr uint64_t max_guide_page_bytes = uint64_t(1) << 20;
// The book rule lists the directory once for each document and once for
// the cover; it gives way once the thumbnail's record bytes are down to
// this, so that the first-picture rule after it is left as much as a walk
// from the first byte through the largest directory reads.
constexpr uint64_t book_record_bytes_kept = vek::work_account::max_record_bytes / 2;
// The longest comment a document may hold. Wine's XmlLite reads past its
// buffer on a comment of some 390 KB; real documents hold a few lines.
constexpr size_t max_comment_bytes = size_t(64) << 10;

// The cover an EPUB declares: META-INF/container.xml names the package
// document (its first rootfile), and the package document names the cover
// (package_cover says how). Members are found by name through the central
// directory, the exact name first, else one equal ignoring ASCII case; the
// cover is decoded through the thumbnail's tries, as any member is. The
// documents are read by XmlLite with DTDs prohibited, each within its bound;
// their listings and bytes are charged to the thumbnail's work account.
//
// No cover when there is none declared or it is no picture: the job then
// goes on by the first-picture rule, so a book never gets less than an
// archive would.
class book_rule : public job::cover_finder {
public:
    bool find(const vek::linked_ptr<vek::stream>& archive, job::member_tries& tries) override;
};
