/*
 * Turns the trace of one finished job into English. explanation builds the whole listing and takes
 * the steps in turn: the book's declared cover, then the pages in page order, then the walk in
 * archive order. It returns early when the book's cover was shown, or when the page order did not
 * fall back. why_none gives the closing sentence for a job without a thumbnail, and can be called
 * alone. Both reach walk_error and plain_words for failure codes, and the walk_told flag keeps the
 * same error from being printed twice. The trace is only read.
 */
#include "tools/explanation.h"

#include "job/cover_look.h"
#include "job/first_picture_rule.h"
#include "job/member_tries.h"
#include "tools/messages.h"

#include <cstdint>
#include <cstdio>

namespace {

using verdict = job::thumbnail_trace::verdict;
using ending = job::thumbnail_trace::ending;

// Named because why_none also passes it to plain_words, to borrow that sentence for a walk that
// ended without this error.
constexpr uint32_t no_more_items = 0x80070103u;

// What a walk's HRESULT means, in the words a user would look for.
const char* plain_words(uint32_t code)
{
    // page_lines uses these words for a single page's error too, so a sentence here has to read
    // well in both places. A code without a case gets the general sentence.
    switch (code) {
    case 0x80070032u: return "a member needs a feature this reader does not support";
    case 0x8007006Fu: return "a member name is longer than 1024 bytes";
    case 0x8007000Du: return "unrecognised record or a compression method other than stored (0) and deflate (8)";
    case 0x8007001Eu: return "a record or member name is cut short (truncated archive)";
    case no_more_items: return "the archive holds no member other than housekeeping files and macOS metadata";
    case 0x8007000Eu: return "out of memory";
    case 0x80070019u: return "a member runs past the end of the archive";
    default: return "the archive could not be read";
    }
}

// The walk's error in words, and which member stopped it when the walk
// said so.
std::string walk_error(const explain_trace& trace, int32_t code)
{
    // libarchive's own words say what it could not read.
    if (!trace.library().empty() && !trace.refusal().empty())
        return (uint32_t(code) == 0x8007000Eu ? std::string("out of memory") : std::string("the archive could not be read")) +
               ": " + trace.refusal();
    // Reached when the trace names no library or holds no refusal, so the words come from the code
    // alone. With 0x80070019 and the refusal "a.jpg" the result is "a member runs past the end of
    // the archive: a.jpg, and the archive has no sound central directory to read it through".
    std::string words = plain_words(uint32_t(code));
    if (!trace.refusal().empty()) {
        words += ": " + trace.refusal();
        // A central directory takes over from these, when there is one.
        if (uint32_t(code) != 0x8007006Fu)
            words += ", and the archive has no sound central directory to read it through";
    }
    return words;
}

// Whether the job raised before any member was tried: its walk failed, or
// held nothing to try.
bool raised(const explain_trace& trace)
{
    // The ending alone does not settle it: a walk can also fail, or reach the end of the archive,
    // after members were tried, and why_none words those cases differently.
    return trace.ended() && trace.tried() == 0 &&
           (trace.how() == ending::walk_failed || trace.how() == ending::end_of_archive);
}

std::string entries(size_t count)
{
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

std::string size_words(int64_t size)
{
    // unknown_size is a marker, not a length, so it is caught before it could be printed as a
    // number.
    return size == explain_trace::unknown_size ? "size unknown" : std::to_string(size) + " bytes";
}

// A member another entry already named: the job does not decode it again.
const char* const tried_already = "tried already, through another entry";

// How the job judged an entry; empty for the member the thumbnail is made
// from.
std::string note_of(const explain_trace::decision& d)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a verdict is added.
    switch (d.what) {
    // rule may be null, and appending a null pointer to a std::string is undefined, hence the
    // empty text in its place.
    case verdict::housekeeping: return std::string("skipped: housekeeping file ") + (d.rule != nullptr ? d.rule : "");
    case verdict::macos_metadata: return "skipped: macOS metadata";
    case verdict::no_picture_name: return "passed over: not named like a picture";
    case verdict::no_picture:
        // A known format without a decoder explains the failure better than unfinished does, so it
        // is told first and unfinished is then left out.
        if (!d.format.empty())
            return "tried: " + explain_trace::no_decoder_words(d.format);
        return d.unfinished.empty() ? "tried: no picture" : "tried: no picture, " + d.unfinished;
    case verdict::decoded_before: return tried_already;
    case verdict::not_cover_like:
        return "passed over: its header shows no cover, under " + std::to_string(job::min_cover_side) +
               " pixels on a side or longer than " + std::to_string(job::max_cover_aspect) + ":1";
    case verdict::thumbnail: break;
    }
    return std::string();
}

// One line of the listing: "(size; note)", or "(size)  <- ..." for the
// member the thumbnail is made from.
std::string entry_line(size_t number, const explain_trace::decision& d)
{
    // The prefix is eight characters wide up to number 9999, the same as the indent explanation
    // gives route lines, so both line up with the names. Number 7 becomes five spaces, "7" and two
    // spaces. Sixteen bytes hold eleven digits and the terminator; snprintf would cut anything
    // longer.
    char place[16];
    std::snprintf(place, sizeof place, "  %4zu  ", number);
    // An empty name marks the file itself tried as one picture. why_none relies on the same
    // convention.
    const std::string name = d.name.empty() ? "(the whole file, not a ZIP archive)" : d.name;
    const std::string note = note_of(d);
    // note_of is empty for this verdict, so the general form below would end in a bare "; )".
    if (d.what == verdict::thumbnail)
        return place + name + "  (" + size_words(d.size) + ")  <- the thumbnail is made from this member";
    return place + name + "  (" + size_words(d.size) + "; " + note + ")";
}

// Where and why the job stopped, after the entries it met.
std::string end_line(const explain_trace& trace, size_t count)
{
    // made and ended are asked first, so how() is consulted only for a job that ended without a
    // thumbnail.
    if (trace.made())
        return entries(count) + "; the job stopped at the member its thumbnail is made from, and read nothing after it";
    if (!trace.ended())
        return entries(count) + "; the job stopped there without a verdict (out of memory, or no imaging component)";
    switch (trace.how()) {
    case ending::walk_failed:
        // The code is given as a number and in words: two entries, 0x8007000E and no refusal give
        // "the walk stops after 2 entries: 0x8007000E, out of memory".
        return "the walk stops after " + entries(count) + ": " + hex_code(uint32_t(trace.code())) + ", " +
               walk_error(trace, trace.code());
    case ending::tries_spent:
        return entries(count) + "; the job stopped there, with the " + std::to_string(job::member_tries::max_decodes) +
               " decodes a thumbnail may make spent";
    case ending::no_decoder_list:
        return entries(count) + "; the job stopped there: WIC could not list its decoders";
    case ending::looks_spent:
        return entries(count) + "; the job stopped there, with the " +
               std::to_string(job::first_picture_rule::max_cover_looks) + " headers a book's walk may read spent";
    case ending::end_of_archive: break;
    }
    return entries(count) + "; " + trace.job_end();
}

// What the comic rule did: the pages it tried in page order and, when none
// became the cover, why the first-picture rule follows.
void page_lines(const explain_trace& trace, std::vector<std::string>& lines)
{
    const std::vector<explain_trace::page_try>& pages = trace.pages();
    // The heading is left out only when no page was tried and the rule fell back; the fallback
    // line at the end then stands alone.
    if (!pages.empty() || !trace.fell_back())
        lines.push_back("cover in page order: " + std::to_string(trace.pictures()) +
                        (trace.pictures() == 1 ? " picture" : " pictures") + ", first by name");
    size_t number = 0;
    // The first flag that holds decides the wording, so the order of the tests matters: a page
    // that could not be read shows its error even if a format is set.
    for (const explain_trace::page_try& p : pages) {
        char place[16];
        std::snprintf(place, sizeof place, "  %4zu  ", ++number);
        if (p.cover)
            lines.push_back(place + p.name + "  <- the thumbnail is made from this page");
        else if (p.unreadable)
            lines.push_back(place + p.name + "  (tried: cannot be read, " + hex_code(uint32_t(p.code)) + ", " +
                            plain_words(uint32_t(p.code)) + ")");
        else if (p.repeat)
            lines.push_back(place + p.name + "  (" + tried_already + ")");
        else if (!p.format.empty())
            lines.push_back(place + p.name + "  (tried: " + explain_trace::no_decoder_words(p.format) + ")");
        else if (p.unfinished.empty())
            lines.push_back(place + p.name + "  (tried: no picture)");
        else
            lines.push_back(place + p.name + "  (tried: no picture, " + p.unfinished + ")");
    }
    if (trace.fell_back())
        lines.push_back("no cover in page order: " + trace.fallback_reason() +
                        "; the first member in archive order instead");
}

}  // namespace

std::string why_none(const explain_trace& trace, bool walk_told)
{
    const std::vector<explain_trace::decision>& met = trace.decisions();
    if (!trace.ended())
        return "the job ended without a verdict (out of memory, or no imaging component)";
    // Must come before the raised test, which would also match a walk that reached the end with
    // nothing tried and would blame the archive's contents instead of the book's pictures.
    if (trace.book_tried() && trace.tried() == 0 && trace.how() != ending::walk_failed)
        return "no picture in the book looks like a cover";
    if (raised(trace)) {
        if (trace.how() == ending::walk_failed)
            return "the walk stopped before any member could be tried" +
                   (walk_told ? std::string() : ": " + walk_error(trace, trace.code()));
        // A bound that cut the walk short is the reason to give, as the archive may hold more than
        // was met. The inflated_bytes bound is left to the sentences below.
        if (trace.job_bound() != vek::walk_bound::none && trace.job_bound() != vek::walk_bound::inflated_bytes)
            return trace.job_end() + ", before any member could be tried";
        if (met.empty() && !trace.first_unread().empty())
            return "the archive holds no member that can be read: " + trace.first_unread();
        // No entry at all and entries met but none tried are told apart here.
        return met.empty() ? "the archive holds no member with data" : plain_words(no_more_items);
    }
    const size_t tried = trace.tried();
    if (met.size() == 1 && met[0].name.empty())
        return met[0].format.empty() ? "the file is neither a ZIP archive nor a picture"
                                     : "the file is " + explain_trace::no_decoder_words(met[0].format);
    std::string first, first_format;
    // Only a member that was decoded without success can be quoted, so skipped and passed-over
    // entries are stepped over. After a housekeeping file, "a.jpg" and "b.jpg", both no picture,
    // the sentence starts "2 members were tried, "a.jpg" first".
    for (const explain_trace::decision& d : met)
        if (d.what == verdict::no_picture) {
            first = d.name;
            first_format = d.format;
            break;
        }
    std::string why = tried != 1            ? std::to_string(tried) + " members were tried, \"" + first +
                                                  "\" first, and none is a picture"
                      : first_format.empty() ? "\"" + first + "\" was tried and is no picture"
                                             : "\"" + first + "\" was tried: " +
                                                   explain_trace::no_decoder_words(first_format);
    // Adds why the job did not go on to another member; the first branch that fits wins. The last
    // one is for a single tried member, and several members with none of these reasons get no
    // addition.
    if (trace.how() == ending::tries_spent)
        why += "; a thumbnail decodes at most " + std::to_string(job::member_tries::max_decodes) + " members";
    else if (trace.how() == ending::walk_failed)
        why += "; then the walk stopped" + (walk_told ? std::string() : ": " + walk_error(trace, trace.code()));
    else if (trace.how() == ending::no_decoder_list)
        why += "; WIC could not list its decoders, so no later member was tried";
    else if (trace.job_bound() != vek::walk_bound::none && trace.job_bound() != vek::walk_bound::inflated_bytes)
        why += "; then " + trace.job_end();
    else if (tried == 1)
        why += ", and no later member is named like a picture";
    return why;
}

std::vector<std::string> explanation(const explain_trace& trace)
{
    std::vector<std::string> lines;
    if (trace.book_tried()) {
        // The steps of the book rule; the walk follows when its cover gave way.
        lines.push_back("cover the book declares:");
        for (const std::string& step : trace.book_steps())
            lines.push_back("  " + step);
        // The cover came from the book itself, so there is no walk to list.
        if (trace.book_cover_shown())
            return lines;
    }
    if (trace.page_order_tried()) {
        page_lines(trace, lines);
        if (!trace.fell_back())
            return lines;
    }
    lines.push_back(trace.route_header());
    const std::vector<explain_trace::decision>& met = trace.decisions();
    // Runs one step past the last entry: route lines are filed under the entry they precede, and
    // those at index met.size() follow the last one. With two entries, i = 2 prints route lines
    // only.
    for (size_t i = 0; i <= met.size(); ++i) {
        for (const std::string& line : trace.route_lines(i))
            lines.push_back("        " + line);
        if (i < met.size())
            lines.push_back(entry_line(i + 1, met[i]));
    }
    lines.push_back(end_line(trace, met.size()));
    // end_line has just printed the error of a failed walk, so why_none is told to leave it out.
    if (!trace.made())
        lines.push_back("no thumbnail: " + why_none(trace, trace.ended() && trace.how() == ending::walk_failed));
    return lines;
}
