/*
 * Collects the events of one thumbnail job as they are reported and turns them into words for
 * printing afterwards. met() is the centre: flags set by earlier calls decide whether an entry
 * goes to the book steps, the comic pages or the decisions of the plain walk, and details reported
 * just before it are attached to that entry. Route changes and notes are stored with the number of
 * decisions so far, which lets route_lines() place them between entries later. The order of the
 * calls therefore carries meaning, and an object serves one job, as nothing resets it.
 */
#include "tools/explain_trace.h"

#include "archive/zip_archive_iterator.h"
#include "stream/exception.h"
#include "tools/messages.h"

#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

std::string text_of(const vek::linked_array<char>& name)
{
    return name.size() == 0 ? std::string() : std::string(name.data(), size_t(name.size()));
}

// What the entry's records declare: a stored member's length, a deflated
// one's declared size within what the walk may still inflate. The bound
// reads nothing.
int64_t declared_size(const vek::linked_ptr<vek::archive_entry>& entry)
{
    // An entry without a stream, a negative bound, a bound of INT64_MAX and a vek::exception from
    // the stream all come out as unknown_size, so a caller has one value to test for.
    if (entry->stream.empty())
        return explain_trace::unknown_size;
    try {
        const int64_t bound = entry->stream->size_bound();
        return bound >= 0 && bound < INT64_MAX ? bound : explain_trace::unknown_size;
    } catch (const vek::exception&) {
        return explain_trace::unknown_size;
    }
}

}  // namespace

// Files one entry under the rule being followed. The book flag is tested first and covers a single
// entry; the pages flag stays up until page_order_fell_back() lowers it, after which entries count
// as decisions of the walk.
void explain_trace::met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char* rule)
{
    // Swapping takes the pending details out and leaves the members empty, so what was said of
    // this entry cannot stick to the next one. That happens before the branches, whichever of them
    // files the entry.
    std::string unfinished;
    unfinished.swap(unfinished_);
    std::string format;
    format.swap(no_decoder_);
    // A missing decoder explains only a no_picture verdict; with another verdict the format is
    // dropped.
    if (v != verdict::no_picture)
        format.clear();
    if (in_book_) {
        in_book_ = false;
        book_cover_shown_ = v == verdict::thumbnail;
        // One remark is chosen, in order of precedence: the thumbnail itself, then a missing
        // decoder, then an unfinished decode, then plain "no picture".
        book_steps_.push_back(text_of(entry->name) +
                              (book_cover_shown_  ? "  <- the thumbnail is made from this member"
                               : !format.empty()  ? "  (decoded: " + no_decoder_words(format) + ")"
                               : unfinished.empty() ? "  (decoded: no picture)"
                                                    : "  (decoded: no picture, " + unfinished + ")"));
    } else if (in_pages_)
        pages_.push_back({text_of(entry->name), v == verdict::thumbnail, false, 0, v == verdict::decoded_before,
                          unfinished, format});
    else
        decisions_.push_back({text_of(entry->name), v, rule, declared_size(entry), unfinished, format});
}

// Must come before the met() of the same entry, which picks the words up. The unit of limit
// depends on why: milliseconds for the deadline, bytes for the memory cap, the exit code for a
// crash. A deadline of 1500 reads "1.5 s", and a cap of 268435456 bytes reads "256.0 MiB".
void explain_trace::decode_unfinished(const vek::linked_ptr<vek::archive_entry>&, unfinished_decode why,
                                      uint64_t limit)
{
    char words[128];
    switch (why) {
    case unfinished_decode::deadline:
        std::snprintf(words, sizeof words, "the decode worker was ended at its deadline of %.1f s",
                      double(limit) / 1000.0);
        break;
    case unfinished_decode::memory:
        std::snprintf(words, sizeof words, "the decode worker was ended at its memory cap of %.1f MiB",
                      double(limit) / double(1 << 20));
        break;
    case unfinished_decode::crash:
        std::snprintf(words, sizeof words, "the decode worker crashed (exit code 0x%08llX)",
                      static_cast<unsigned long long>(limit));
        break;
    }
    unfinished_ = words;
}

// Keeps the code of the first report; later ones change nothing.
void explain_trace::decoded_in_process(int32_t code)
{
    if (in_process_)
        return;
    in_process_ = true;
    in_process_code_ = code;
}

void explain_trace::worker_peak(uint64_t bytes)
{
    if (bytes > worker_peak_)
        worker_peak_ = bytes;
}

void explain_trace::no_decoder(const char* format)
{
    no_decoder_ = format != nullptr ? format : "";
}

std::string explain_trace::no_decoder_words(const std::string& format)
{
    // "an AVIF", "a HEIF": the article as the letters are said.
    const bool vowel = !format.empty() && (format[0] == 'A' || format[0] == 'E' || format[0] == 'I' ||
                                           format[0] == 'O' || format[0] == 'U');
    return std::string(vowel ? "an " : "a ") + format + " picture; no " + format + " decoder is installed";
}

void explain_trace::pages_listed(uint64_t pictures)
{
    page_order_tried_ = true;
    in_pages_ = true;
    pictures_ = pictures;
}

// Such a page is recorded here directly, without a call of met(). The braces zero the other
// fields, so it is neither a cover nor a repeat.
void explain_trace::page_unreadable(const char* name, int32_t code)
{
    page_try page{};
    page.name = name != nullptr ? name : "";
    page.unreadable = true;
    page.code = code;
    pages_.push_back(page);
}

// Sets page_order_tried_ itself, so that a fallback reported without pages_listed() still shows
// that the rule was followed. Lowering in_pages_ sends the entries met from here on to decisions_;
// the pages already tried are kept.
void explain_trace::page_order_fell_back(page_order_fallback why, int32_t code)
{
    page_order_tried_ = true;
    in_pages_ = false;
    fell_back_ = true;
    fallback_ = why;
    fallback_code_ = code;
}

void explain_trace::book_package_found(const char* document)
{
    book_tried_ = true;
    book_steps_.push_back(std::string("package document: ") + document);
}

// A found picture ends the line in a colon, leading into the step added next. The spine has
// sentences of its own and returns early, because its pictures are judged by whether they look
// like a cover; the other ways share the ending below the switch.
void explain_trace::book_cover_page(job::package_cover::way how, const char* page, bool picture_found)
{
    std::string line;
    switch (how) {
    case job::package_cover::way::cover_image: line = "the manifest's cover-image is the page "; break;
    case job::package_cover::way::meta_cover: line = "<meta name=\"cover\"> names the page "; break;
    case job::package_cover::way::spine:
        book_steps_.push_back(std::string("the spine's page ") + page +
                              (picture_found ? "; its first picture that looks like a cover:"
                                             : " shows no picture that looks like a cover"));
        return;
    default: line = "the guide's cover is the page "; break;
    }
    book_steps_.push_back(line + page + (picture_found ? "; its first picture:" : ", which shows no picture"));
}

// Adds the step naming the member and raises in_book_, so the next met() is taken as the verdict
// on this very member and added as the step after it.
void explain_trace::book_cover_named(job::package_cover::way how, const char* member)
{
    const char* words = "";
    switch (how) {
    case job::package_cover::way::none: break;
    case job::package_cover::way::cover_image: words = "the manifest item with the property cover-image"; break;
    case job::package_cover::way::meta_cover: words = "<meta name=\"cover\">"; break;
    case job::package_cover::way::guide: words = "the guide's reference of type cover"; break;
    case job::package_cover::way::manifest_name: words = "a manifest picture with \"cover\" in its id or file name"; break;
    case job::package_cover::way::spine: words = "the spine's first pages"; break;
    }
    book_steps_.push_back(std::string("cover named by ") + words + ": " + member);
    in_book_ = true;
}

// Lowers in_book_ so that a cover named but never met does not claim the next entry, which belongs
// to the search that follows. A code of 0 means there is no error to show, and the parenthesis is
// left out.
void explain_trace::book_fell_back(book_fallback why, int32_t code)
{
    book_tried_ = true;
    in_book_ = false;
    book_fell_back_ = true;
    const char* words = "";
    switch (why) {
    case book_fallback::no_directory: words = "the archive has no sound central directory to find members by"; break;
    case book_fallback::no_container: words = "there is no META-INF/container.xml"; break;
    case book_fallback::container_unread: words = "META-INF/container.xml is too large, unreadable or no XML"; break;
    case book_fallback::no_package_named: words = "META-INF/container.xml names no package document"; break;
    case book_fallback::no_package: words = "the package document it names is not in the archive"; break;
    case book_fallback::package_unread: words = "the package document is too large, unreadable or no XML"; break;
    case book_fallback::no_cover_declared: words = "the package document declares no cover, and its first pages show none"; break;
    case book_fallback::cover_missing: words = "the member named as the cover is not in the archive"; break;
    case book_fallback::cover_no_picture: words = "the member named as the cover is no picture"; break;
    case book_fallback::bound_reached: words = "it spent the share of the thumbnail's work it may take"; break;
    }
    std::string line = std::string("no declared cover: ") + words;
    if (code != 0)
        line += " (" + hex_code(uint32_t(code)) + ")";
    book_steps_.push_back(line + "; the first picture in archive order that looks like a cover instead");
}

// Meaningful once fell_back() is true; before that, fallback_ holds just its initial value. An
// archive read through libarchive gets other words for damaged_directory, which do not speak of a
// central directory.
std::string explain_trace::fallback_reason() const
{
    switch (fallback_) {
    case page_order_fallback::no_directory: return "the archive has no central directory to list its pages";
    case page_order_fallback::damaged_directory:
        if (!library_.empty())
            return "its members could not all be listed (" + hex_code(uint32_t(fallback_code_)) + ")";
        return "its central directory is damaged (" + hex_code(uint32_t(fallback_code_)) + ")";
    case page_order_fallback::no_pictures: return "no member at its top level is named like a picture";
    case page_order_fallback::no_decoder_list: return "WIC could not list its decoders";
    case page_order_fallback::no_page_decoded:
        return pages_.size() == 1 ? "the page tried is no picture" : "none of the pages tried is a picture";
    }
    return std::string();
}

void explain_trace::stopped(ending how, int32_t code)
{
    ended_ = true;
    how_ = how;
    code_ = code;
}

// The number of decisions so far is the index the next entry of the walk will get: after three
// entries the change is stored with 3 and printed before decisions_[3]. Pages and book covers do
// not move this index, as they are filed elsewhere.
void explain_trace::central_directory_route(const vek::linked_array<char>& archive, const char* reason)
{
    routes_.push_back({decisions_.size(), text_of(archive), reason != nullptr ? reason : ""});
}

// The first format reported stays; later calls are ignored.
void explain_trace::read_by_library(const char* format)
{
    if (library_.empty() && format != nullptr)
        library_ = format;
}

void explain_trace::walk_refused(const vek::linked_array<char>& archive, const char* reason)
{
    const std::string where = text_of(archive);
    refusal_ = (where.empty() ? "" : where + ": ") + (reason != nullptr ? reason : "");
}

// The nesting bound concerns one member and does not end the walk, so it becomes a note at the
// current position and leaves job_bound_ alone. Any other bound is stored as the job's, replacing
// one stored before.
void explain_trace::bound_reached(vek::walk_bound which, const vek::linked_array<char>& where)
{
    if (which == vek::walk_bound::nesting) {
        notes_.emplace_back(decisions_.size(), text_of(where) + ": not walked as an archive: archives nest at most " +
                                                   std::to_string(vek::zip_archive_iterator::max_nesting) + " levels");
        return;
    }
    job_bound_.which = which;
    job_bound_.where = text_of(where);
}

// Each such member gets a note at its place in the walk, while first_unread_ keeps the first
// alone, as a summary.
void explain_trace::passed_over(const vek::linked_array<char>& member, const char* why)
{
    const std::string line = "\"" + text_of(member) + "\" is " + (why != nullptr ? why : "unreadable");
    if (first_unread_.empty())
        first_unread_ = line;
    notes_.emplace_back(decisions_.size(), text_of(member) + ": passed over unread: " + (why != nullptr ? why : ""));
}

// Cases that break get the nested archive's name appended when there is one; those that return are
// complete sentences already. Shifting by 20 turns bytes into whole MiB.
std::string explain_trace::job_end() const
{
    const bound_met& b = job_bound_;
    std::string words;
    switch (b.which) {
    case vek::walk_bound::none: return "the walk reached the end of the archive";
    case vek::walk_bound::records:
        words = "the walk stopped at the bound of " + std::to_string(vek::work_account::max_steps) + " records";
        break;
    case vek::walk_bound::inflated_bytes:
        // The data was cut short there; the walk went on to what it could
        // still read.
        return "the walk reached the end of what " + std::to_string(vek::work_account::max_inflated >> 20) +
               " MiB inflated let it read";
    case vek::walk_bound::idle_input:
        words = "the walk stopped at the bound of " + std::to_string(vek::work_account::max_idle_input >> 20) +
                " MiB of deflate input that inflates to nothing";
        break;
    case vek::walk_bound::record_bytes:
        words = "the walk stopped at the bound of " + std::to_string(vek::work_account::max_record_bytes >> 20) +
                " MiB of record bytes read";
        break;
    case vek::walk_bound::search_share:
        words = "the search for a later picture stopped at its share of the work";
        break;
    // bound_reached() does not store this value in job_bound_; the case completes the switch and
    // reads like none.
    case vek::walk_bound::nesting: return "the walk reached the end of the archive";
    }
    if (!b.where.empty())
        words += ", in " + b.where;
    return words;
}

// Looking at the last decision is enough as long as the job meets no further entry after the one
// it uses. A book's cover is in neither list; book_cover_shown() tells of that one.
bool explain_trace::made() const
{
    for (const page_try& p : pages_)
        if (p.cover)
            return true;
    return !decisions_.empty() && decisions_.back().what == verdict::thumbnail;
}

// Counts just the two verdicts that follow a decode in the walk; entries turned down for another
// reason, and pages, are left out.
size_t explain_trace::tried() const
{
    size_t n = 0;
    for (const decision& d : decisions_)
        if (d.what == verdict::no_picture || d.what == verdict::thumbnail)
            ++n;
    return n;
}

// A change stored with index 0 and no archive name means the outer archive was read through its
// directory from the start. It takes precedence over the library's format.
std::string explain_trace::route_header() const
{
    for (const route_change& r : routes_)
        if (r.before_entry == 0 && r.archive.empty())
            return "read through the central directory, because " + r.reason;
    if (!library_.empty())
        return "read through libarchive as a " + library_ + " archive, members in stored order";
    return "read from the first byte";
}

// Route changes come first, then notes, each in the order reported. Whatever was reported after
// the last entry has the index decisions().size(), so a caller must ask for that one too or those
// lines are lost.
std::vector<std::string> explain_trace::route_lines(size_t before_entry) const
{
    std::vector<std::string> lines;
    for (const route_change& r : routes_) {
        // The outer archive's change before entry 0 is what route_header() prints, so it is
        // skipped here. A nested archive's change at index 0 is still listed.
        if (r.before_entry != before_entry || (before_entry == 0 && r.archive.empty()))
            continue;
        lines.push_back((r.archive.empty() ? std::string("from here") : r.archive + ":") +
                        " read through the central directory, because " + r.reason);
    }
    for (const auto& n : notes_)
        if (n.first == before_entry)
            lines.push_back(n.second);
    return lines;
}
