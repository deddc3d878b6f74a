#pragma once

#include "shell/thumbnail_trace.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Keeps what a thumbnail job told its trace, to be printed after the job:
// each entry's name and verdict, and where the walk changed its route.
class explain_trace : public thumbnail_trace {
public:
    struct decision {
        std::string name;
        verdict what;
        const char* rule;  // the housekeeping name matched, or null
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
    };

    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char* rule) override;
    void stopped(ending how, int32_t code) override;
    void central_directory_route(const vek::linked_array<char>& archive, const char* reason) override;
    void bound_reached(vek::walk_bound which, const vek::linked_array<char>& where) override;
    void passed_over(const vek::linked_array<char>& member, const char* why) override;
    void pages_listed(uint64_t pictures) override;
    void page_unreadable(const char* name, int32_t code) override;
    void page_order_fell_back(page_order_fallback why, int32_t code) override;
    void book_package_found(const char* document) override;
    void book_guide_page(const char* page, bool picture_found) override;
    void book_cover_named(package_cover::way how, const char* member) override;
    void book_fell_back(book_fallback why, int32_t code) override;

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

    // After the job a walk of the tool's own lists what the job left; it
    // reports only route changes past the job's entries. listed is how many
    // entries that walk has handed out.
    void listing(size_t listed) { listed_ = listed; replaying_ = true; }

    const std::vector<decision>& decisions() const { return decisions_; }
    const std::vector<route_change>& routes() const { return routes_; }

    // How the outer archive is read from its start, in words.
    std::string route_header() const;
    // The changes of route met before the entry with this index, one line
    // each, beyond what route_header says.
    std::vector<std::string> route_lines(size_t before_entry) const;
    bool ended() const { return ended_; }
    ending how() const { return how_; }
    int32_t code() const { return code_; }
    // Members the job decoded.
    size_t tried() const;
    // The first member passed over unread, "name: why", or empty.
    const std::string& first_unread() const { return first_unread_; }

    // The bound that ended the job's walk, and the one that ended the
    // listing walk; none when the walk reached the end of the archive.
    vek::walk_bound job_bound() const { return job_bound_.which; }
    vek::walk_bound listing_bound() const { return listing_bound_.which; }
    // How the job's walk or the listing walk ended, in words: "the walk
    // reached the end of the archive", or which bound stopped it and where.
    std::string job_end() const { return end_words(job_bound_); }
    std::string listing_end() const { return end_words(listing_bound_); }

private:
    struct bound_met {
        vek::walk_bound which = vek::walk_bound::none;
        std::string where;
    };
    static std::string end_words(const bound_met& b);

    std::vector<decision> decisions_;
    bound_met job_bound_;
    bound_met listing_bound_;
    std::string first_unread_;
    // Lines said before the entry with the index: members passed over
    // unread, members the nesting bound kept from being walked as archives.
    std::vector<std::pair<size_t, std::string>> notes_;
    void note(std::string line);
    std::vector<route_change> routes_;
    bool ended_ = false;
    ending how_ = ending::end_of_archive;
    int32_t code_ = 0;
    bool replaying_ = false;
    size_t listed_ = 0;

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
