// Runs the thumbnail job on the input by every rule, natively: the real
// choice of members (housekeeping and macOS names, the comic's page order,
// the book's documents through the XML parser, the walk and its search),
// the real bounds and counts, with a stand-in for the platform's codecs
// that admits each member by its header and reads it to its end. A slow input is a finding as much as a crash:
// scripts/fuzz runs this with a short per-input time limit.
//
// The job's work account has every usual bound but the record steps:
// 2^15 of them, not 2^20. A walk that reaches the bound steps every record
// through the caching and inflating streams, some 5 us each under the
// sanitizers and the fuzzer's instrumentation: 2^20 of them took 5 s a
// job here, four jobs for one input (both rules, traced and not) 20 s,
// where the per-input limit is 2 s. The unit tests take the real bound.
//
// After each job it checks what the job owes:
// - the work charged stays within what the accounts' constants promise
//   (work_account, decode_account), whatever the input:
//     record steps       <= the account's (2^15 here)
//     record bytes       <= max_record_bytes
//     inflated bytes     <= max_inflated + search_inflated (the walk after
//                           a rule has only what the first try left)
//     idle deflate input <= max_idle_input
//     decodes            <= max_decodes + 1 (the walk's first member)
//     codecs held, and a decode's caches beside them,
//                        <= max(floor, per_stored_byte x input size): each
//                           byte of the file counts once;
// - every byte the job read of the file outside decodes is paid for: no
//   more than the record bytes, the inflated bytes and the idle input
//   charged, and for each record step at most what opening a member costs
//   unpaid (the first block header inflate reads free, 512 bytes, one input
//   buffer of 4096 bytes read ahead, and the 4 bytes that tell an archive);
// - no member (by its place) is decoded twice, but for one the search's
//   share cut short, decoded last when nothing else gave the thumbnail;
// - the members decoded follow a small model of the rules: no housekeeping
//   or macOS name is decoded, the walk decodes past its first member only
//   names with a decoder's extension, a comic's pages come in page order
//   and are named like pictures, and nothing is met after the thumbnail.
// The input stream returns short reads, or fails part way, for some
// inputs; the trace is on for a third of them (by one rule), and then the
// job must decide as it does without one.

#include "archive/archive_format.h"
#include "archive/libarchive_reader.h"
#include "archive/work_account.h"
#include "imaging/decode_account.h"
#include "job/make_thumbnail.h"
#include "job/member_tries.h"
#include "stream/buffered_stream.h"
#include "stream/exception.h"
#include "stream/linked_ptr.h"
#include "tests/archive/view_stream.h"
#include "tests/job/header_step.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t record_steps = uint64_t(1) << 15;

// A broken promise names its line.
void require_at(bool holds, int line)
{
    if (!holds) {
        std::fprintf(stderr, "job_fuzzer: the check at line %d failed\n", line);
        std::abort();
    }
}
#define require(holds) require_at((holds), __LINE__)

// The file as the job reads it: counted, and for some inputs with reads
// cut short or failing from some point on.
class input_stream : public zip_testing::view_stream {
public:
    enum mode { whole, short_reads, failing };

    input_stream(const uint8_t* data, uint64_t size, mode how, uint64_t grain)
        : view_stream(data, size), how(how), grain(grain)
    {
    }

    uint64_t read(void* buffer, uint64_t count) override
    {
        if (how == failing && delivered >= grain)
            throw vek::read_fault_exception(vek::read_fault_code);
        if (how == short_reads && count > grain)
            count = grain;
        const uint64_t n = view_stream::read(buffer, count);
        delivered += n;
        return n;
    }

private:
    mode how;
    uint64_t grain;
    uint64_t delivered = 0;
};

// Counts what the job reads of the file, apart from what decodes read.
class counted_stream : public vek::stream {
public:
    explicit counted_stream(vek::linked_ptr<vek::stream> parent) : parent(parent) {}

    uint64_t read(void* buffer, uint64_t count) override
    {
        const uint64_t n = parent->read(buffer, count);
        (decoding ? in_decodes : outside) += n;
        return n;
    }
    uint64_t write(const void* buffer, uint64_t count) override { return parent->write(buffer, count); }
    int64_t seek(int64_t offset, int32_t origin) override { return parent->seek(offset, origin); }
    int64_t size() override { return parent->size(); }
    int64_t size_bound() override { return parent->size_bound(); }

    bool decoding = false;
    uint64_t outside = 0;
    uint64_t in_decodes = 0;

private:
    vek::linked_ptr<vek::stream> parent;
};

std::string lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The model of the skip rules and of the names worth a decode, written
// apart from the job's.
bool model_housekeeping(const std::string& name)
{
    const std::string n = lower(name);
    const size_t slash = n.rfind('/');
    const std::string last = slash == std::string::npos ? n : n.substr(slash + 1);
    return last == "desktop.ini" || last == "thumbs.db" || last == ".ds_store";
}

bool model_macos(const std::string& name)
{
    const std::string n = "/" + lower(name);
    if (n.find("/__macosx/") != std::string::npos)
        return true;
    const size_t slash = n.rfind('/');
    return n.compare(slash + 1, 2, "._") == 0;
}

bool model_skipped(const std::string& name) { return model_housekeeping(name) || model_macos(name); }

bool model_picture_name(const std::string& name)
{
    static const char* const extensions[] = {".bmp", ".dib",  ".rle", ".gif", ".ico", ".icon", ".jpeg", ".jpe",
                                             ".jpg", ".jfif", ".exif", ".png", ".tiff", ".tif", ".dds", ".tga"};
    const std::string n = lower(name);
    for (const char* e : extensions) {
        const size_t length = std::strlen(e);
        if (n.size() >= length && n.compare(n.size() - length, length, e) == 0)
            return true;
    }
    return false;
}

// Page order, of the model's own: whether b must come before a. Runs of
// digits compare by value (zeros in front of equal values are left to the
// job), other bytes by class (punctuation, digits, letters, beyond ASCII)
// and then by value, letters ignoring case.
bool model_page_before(const std::string& b, const std::string& a)
{
    const auto rank = [](unsigned char c) { return c >= 0x80 ? 3 : std::isdigit(c) ? 1 : std::isalpha(c) ? 2 : 0; };
    size_t i = 0, j = 0;
    while (i < b.size() && j < a.size()) {
        const unsigned char x = static_cast<unsigned char>(b[i]), y = static_cast<unsigned char>(a[j]);
        if (std::isdigit(x) && std::isdigit(y)) {
            size_t ie = i, je = j;
            while (ie < b.size() && std::isdigit(static_cast<unsigned char>(b[ie])))
                ++ie;
            while (je < a.size() && std::isdigit(static_cast<unsigned char>(a[je])))
                ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && b[is] == '0')
                ++is;
            while (js + 1 < je && a[js] == '0')
                ++js;
            if (ie - is != je - js)
                return ie - is < je - js;
            const int c = b.compare(is, ie - is, a, js, je - js);
            if (c != 0)
                return c < 0;
            i = ie;
            j = je;
            continue;
        }
        const int rx = rank(x), ry = rank(y);
        if (rx != ry)
            return rx < ry;
        const unsigned char lx = static_cast<unsigned char>(std::tolower(x)),
                            ly = static_cast<unsigned char>(std::tolower(y));
        if (lx != ly)
            return lx < ly;
        ++i;
        ++j;
    }
    return i == b.size() && j < a.size();
}

struct met_entry {
    std::string name;
    job::thumbnail_trace::verdict verdict;
    bool in_pages;  // met by the comic's rule, before the walk
};

// Hears the job, for the model.
struct model_trace : job::thumbnail_trace {
    std::vector<met_entry> met_list;
    bool pages = false;

    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char*) override
    {
        met_list.push_back({entry->name.size() > 0 ? entry->name.data() : "", v, pages});
    }
    void stopped(ending, int32_t) override {}
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    void pages_listed(uint64_t) override { pages = true; }
    void page_order_fell_back(page_order_fallback, int32_t) override { pages = false; }
};

// The stand-in step, telling which places it decoded and whether the
// search's share cut each short.
class watching_step : public header_step {
public:
    watching_step(counted_stream& file, uint64_t input_size) : file(file), input_size(input_size) {}

    bool decode(const vek::linked_ptr<vek::archive_entry>& entry, vek::decode_account& codecs) override
    {
        // The thumbnail's one account, whichever reader gave the entry.
        const vek::work_account* account = work;
        const bool searching = account != nullptr && account->searching();
        const bool ended_before = account != nullptr && account->ended() != vek::walk_bound::none;
        file.decoding = true;
        const bool picture = header_step::decode(entry, codecs);
        file.decoding = false;
        places.push_back(entry->place);
        search_cut.push_back(searching && !ended_before && account->ended() == vek::walk_bound::search_share);
        // What a decode holds, its caches included, fits what the file's
        // bytes allow, each counted once.
        const uint64_t most = std::max(vek::decode_account::floor, vek::decode_account::per_stored_byte * input_size);
        require(codecs.held() <= most && codecs.held() + codecs.cached_bytes() <= most);
        return picture;
    }

    std::vector<vek::linked_ptr<const vek::member_place>> places;
    std::vector<bool> search_cut;
    const vek::work_account* work = nullptr;

private:
    counted_stream& file;
    uint64_t input_size;
};

struct job_result {
    bool found = false;
    std::vector<std::string> decoded;
};

job_result run_job(const uint8_t* data, size_t size, job::cover_rule rule, input_stream::mode how, uint64_t grain,
                   model_trace* trace)
{
    vek::linked_ptr<vek::stream> input(new input_stream(data, size, how, grain));
    counted_stream* counted = new counted_stream(
        vek::linked_ptr<vek::stream>(new vek::buffered_stream(input, uint64_t(4096) << (size % 5))));
    const vek::linked_ptr<vek::stream> archive(counted);
    watching_step step(*counted, size);
    const vek::linked_ptr<vek::work_account> charged(new vek::work_account(vek::work_account::max_inflated, record_steps));
    step.work = charged.get();
    job::member_tries tries(step, trace, charged);
    bool found = false;
    try {
        found = make_thumbnail(archive, rule, tries);
    } catch (const vek::exception&) {
    }
    require(found == step.gave);

    // The accounts' bounds.
    const vek::work_account& work = *tries.work();
    using account = vek::work_account;
    const uint64_t steps = record_steps - work.steps_left();
    const uint64_t idle = account::max_idle_input - work.idle_input_left();
    require(steps <= record_steps);
    require(work.record_bytes_spent() <= account::max_record_bytes);
    require(work.inflated_spent() <= account::max_inflated + account::search_inflated);
    require(idle <= account::max_idle_input);
    require(step.decoded.size() <= job::member_tries::max_decodes + 1);
    require(tries.decodes_made() == step.decoded.size());

    // What the job read of the file outside decodes was paid for.
    // A member of an archive libarchive reads may also read the library's
    // allowance of input past what it delivers (its coder's headers, the
    // read-ahead), a look at whether it holds a ZIP archive among them.
    const bool by_library = vek::archive_format::of(*vek::linked_ptr<vek::stream>(
                                new input_stream(data, size, input_stream::whole, 1))).kind !=
                            vek::archive_format::zip_or_other;
    const uint64_t unpaid_per_step = 512 + 4096 + 4 + (by_library ? vek::libarchive_reader::data_allowance : 0);
    require(counted->outside <= work.record_bytes_spent() + work.inflated_spent() + idle + unpaid_per_step * steps +
                                     unpaid_per_step);

    // Each place once, but a search-cut one decoded last.
    const size_t decodes = step.places.size();
    for (size_t i = 0; i < decodes; ++i)
        for (size_t j = i + 1; j < decodes; ++j)
            if (vek::member_place::same(step.places[i], step.places[j]))
                require(step.search_cut[i] && j == decodes - 1);

    // The skip rules hold for every decode, traced or not.
    for (const std::string& name : step.decoded)
        require(!model_skipped(name));

    if (trace != nullptr) {
        const std::vector<met_entry>& met = trace->met_list;
        bool walk_tried = false;
        const met_entry* last_page = nullptr;
        size_t pages_tried = 0;
        for (size_t n = 0; n < met.size(); ++n) {
            const met_entry& e = met[n];
            using verdict = job::thumbnail_trace::verdict;
            // Nothing after the thumbnail.
            require(e.verdict != verdict::thumbnail || n + 1 == met.size());
            const bool decoded = e.verdict == verdict::no_picture || e.verdict == verdict::thumbnail;
            if (e.in_pages) {
                // Entries that name one member are met, and not decoded again.
                require((decoded || e.verdict == verdict::decoded_before) && !model_skipped(e.name) &&
                        model_picture_name(e.name));
                require(last_page == nullptr || !model_page_before(e.name, last_page->name));
                last_page = &e;
                // The pages share the count with the walk.
                require(++pages_tried <= job::member_tries::max_decodes);
                continue;
            }
            require((e.verdict == verdict::housekeeping) == model_housekeeping(e.name));
            require(e.verdict == verdict::housekeeping || (e.verdict == verdict::macos_metadata) == model_macos(e.name));
            // Past the walk's first member, only names like pictures are
            // decoded; the first one, whatever its name.
            if (decoded && walk_tried)
                require(model_picture_name(e.name) || n + 1 == met.size());
            if (e.verdict == verdict::no_picture_name)
                require(!model_picture_name(e.name));
            if (!model_skipped(e.name))
                walk_tried = true;
        }
    }
    return {found, step.decoded};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // How the input is read, and whether traced, from its size: the bytes
    // stay the archive's own.
    const input_stream::mode how = size % 7 == 5 ? input_stream::short_reads
                                   : size % 7 == 6 ? input_stream::failing
                                                   : input_stream::whole;
    const uint64_t grain = how == input_stream::short_reads ? 1 + size % 61 : size / 2 + size % 13;
    // A third of the inputs are traced too, by one of the rules: three jobs
    // at most for an input.
    const bool traced = size % 3 == 0;
    const job::cover_rule traced_rule = size % 2 == 0 ? job::cover_rule::comic : job::cover_rule::first_picture;
    for (job::cover_rule rule : {job::cover_rule::first_picture, job::cover_rule::comic, job::cover_rule::book}) {
        const job_result plain = run_job(data, size, rule, how, grain, nullptr);
        if (traced && rule == traced_rule) {
            model_trace trace;
            const job_result heard = run_job(data, size, rule, how, grain, &trace);
            require(heard.found == plain.found && heard.decoded == plain.decoded);
        }
    }
    return 0;
}
