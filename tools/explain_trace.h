#pragma once

#include "job/thumbnail_trace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Keeps what one thumbnail job told its trace, to be printed after the job:
// each entry's name, the size its records declare and the job's verdict,
// where the walk changed its route, and how the job ended. It reads nothing
// of the archive itself: a member's size is its stream's bound, which pulls
// no data.
class explain_trace : public job::thumbnail_trace {
public:
    // Said of a size no stream could bound.
    static constexpr int64_t unknown_size = -1;

    struct decision {
        std::string name;
        verdict what;
        const char* rule;  // the housekeeping name matched, or null
        int64_t size;      // as the records declare it, or unknown_size
        std::string unfinished;  // why the decode worker did not finish its decode, in words
        std::string format;      // no_picture: a picture of this format no installed decoder reads
    };

    // A change of route, met before the entry with this index (0-based).
    struct route_change {
        size_t before_entry;
        std::string archive;  // empty: the outer archive
        std::string reason;
    };

    // A page the comic rule tried, in page order.
    struct page_try {
        std::string name;
        bool cover;       // the thumbnail is made from it
        bool unreadable;  // its member could not be opened (code); else no picture
        int32_t code;
        bool repeat;  // another entry named its member, already tried: not decoded again
        std::string unfinished;  // why the decode worker did not finish its decode, in words
        std::string format;      // no picture: one of this format no installed decoder reads
    };

    // What is said of a member whose header is a picture of the format no
    // installed decoder reads: "an AVIF picture; no AVIF decoder is
    // installed".
    static std::string no_decoder_words(const std::string& format);

    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char* rule) override;
    void no_decoder(const char* format) override;
    void stopped(ending how, int32_t code) override;
    void central_directory_route(const vek::linked_array<char>& archive, const char* reason) override;
    void read_by_library(const char* format) override;
    void walk_refused(const vek::linked_array<char>& archive, const char* reason) override;
    void bound_reached(vek::walk_bound which, const vek::linked_array<char>& where) override;
    void passed_over(const vek::linked_array<char>& member, const char* why) override;
    void pages_listed(uint64_t pictures) override;
    void page_unreadable(const char* name, int32_t code) override;
    void page_order_fell_back(page_order_fallback why, int32_t code) override;
    void book_package_found(const char* document) override;
    void book_cover_page(job::package_cover::way how, const char* page, bool picture_found) override;
    void book_cover_named(job::package_cover::way how, const char* member) override;
    void book_fell_back(book_fallback why, int32_t code) override;
    void decode_unfinished(const vek::linked_ptr<vek::archive_entry>& entry, unfinished_decode why,
                           uint64_t limit) override;
    void decoded_in_process(int32_t code) override;
    void worker_peak(uint64_t bytes) override;

    // Whether a member was decoded in the handler's process because no
    // decode worker could start, and why not.
    bool in_process() const { return in_process_; }
    int32_t in_process_code() const { return in_process_code_; }
    // The decode worker's largest peak working set over the job; 0 when no
    // worker decoded.
    uint64_t worker_peak() const { return worker_peak_; }

    // What the book rule did, when the job followed it: its steps in words,
    // whether its cover became the thumbnail, or why it gave way.
    bool book_tried() const { return book_tried_; }
    const std::vector<std::string>& book_steps() const { return book_steps_; }
    bool book_cover_shown() const { return book_cover_shown_; }
    bool book_fell_back() const { return book_fell_back_; }

    // What the comic rule did, when the job followed it.
    bool page_order_tried() const { return page_order_tried_; }
    uint64_t pictures() const { return pictures_; }
    const std::vector<page_try>& pages() const { return pages_; }
    bool fell_back() const { return fell_back_; }
    // Why the comic rule gave no cover, in words.
    std::string fallback_reason() const;

    // The entries of the walk, in the order the job met them.
    const std::vector<decision>& decisions() const { return decisions_; }
    const std::vector<route_change>& routes() const { return routes_; }
    // The format libarchive read the archive as; empty for a ZIP archive.
    const std::string& library() const { return library_; }

    // How the outer archive is read from its start, in words.
    std::string route_header() const;
    // The changes of route and the notes met before the entry with this
    // index, one line each, beyond what route_header says.
    std::vector<std::string> route_lines(size_t before_entry) const;

    // Whether the job said it stopped without a thumbnail, how, and with
    // which error when its walk failed.
    bool ended() const { return ended_; }
    ending how() const { return how_; }
    int32_t code() const { return code_; }
    // Whether the thumbnail is made from a member the walk met, or from a
    // page.
    bool made() const;
    // Members the walk decoded.
    size_t tried() const;
    // The first member passed over unread, "name: why", or empty.
    const std::string& first_unread() const { return first_unread_; }
    // Which member stopped the walk from the first byte where no central
    // directory took over, in words, with the archive named when it is a
    // nested one; empty when none did.
    const std::string& refusal() const { return refusal_; }

    // The bound that ended the job's walk; none when the walk reached the
    // end of the archive.
    vek::walk_bound job_bound() const { return job_bound_.which; }
    // How the job's walk ended, in words: "the walk reached the end of the
    // archive", or which bound stopped it and where.
    std::string job_end() const;

private:
    struct bound_met {
        vek::walk_bound which = vek::walk_bound::none;
        std::string where;
    };

    std::vector<decision> decisions_;
    std::string no_decoder_;  // told of the member met() hears of next
    bound_met job_bound_;
    std::string first_unread_;
    std::string refusal_;
    // Lines said before the entry with the index: members passed over
    // unread, members the nesting bound kept from being walked as archives.
    std::vector<std::pair<size_t, std::string>> notes_;
    std::vector<route_change> routes_;
    std::string library_;  // the format libarchive read, if it read the archive
    bool ended_ = false;
    ending how_ = ending::end_of_archive;
    int32_t code_ = 0;

    std::string unfinished_;  // said of the next entry met
    bool in_process_ = false;
    int32_t in_process_code_ = 0;
    uint64_t worker_peak_ = 0;

    bool book_tried_ = false;
    bool in_book_ = false;  // met() hears of the declared cover
    bool book_cover_shown_ = false;
    bool book_fell_back_ = false;
    std::vector<std::string> book_steps_;

    bool page_order_tried_ = false;
    bool in_pages_ = false;  // met() hears of pages, not of the walk
    uint64_t pictures_ = 0;
    std::vector<page_try> pages_;
    bool fell_back_ = false;
    page_order_fallback fallback_ = page_order_fallback::no_directory;
    int32_t fallback_code_ = 0;
};
