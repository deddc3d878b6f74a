#include "tools/explain_trace.h"

namespace {

std::string text_of(const vek::linked_array<char>& name)
{
    return name.size() == 0 ? std::string() : std::string(name.data(), size_t(name.size()));
}

}  // namespace

void explain_trace::met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char* rule)
{
    decisions_.push_back({text_of(entry->name), v, rule});
}

void explain_trace::stopped(ending how, int32_t code)
{
    ended_ = true;
    how_ = how;
    code_ = code;
}

void explain_trace::central_directory_route(const vek::linked_array<char>& archive, const char* reason)
{
    // The listing walk starts from the first byte again: what it meets
    // before passing the job's last entry the job has already reported, and
    // so has what follows that entry when the job walked on to the end.
    if (replaying_) {
        const bool job_walked_on = ended_ && (how_ == ending::end_of_archive || how_ == ending::walk_failed);
        if (listed_ < decisions_.size() || (listed_ == decisions_.size() && job_walked_on))
            return;
    }
    routes_.push_back({replaying_ ? listed_ : decisions_.size(), text_of(archive), reason != nullptr ? reason : ""});
}

size_t explain_trace::tried() const
{
    size_t n = 0;
    for (const decision& d : decisions_)
        if (d.what == verdict::no_picture || d.what == verdict::thumbnail)
            ++n;
    return n;
}

std::string explain_trace::route_header() const
{
    for (const route_change& r : routes_)
        if (r.before_entry == 0 && r.archive.empty())
            return "read through the central directory, because " + r.reason;
    return "read from the first byte";
}

std::vector<std::string> explain_trace::route_lines(size_t before_entry) const
{
    std::vector<std::string> lines;
    for (const route_change& r : routes_) {
        if (r.before_entry != before_entry || (before_entry == 0 && r.archive.empty()))
            continue;
        lines.push_back((r.archive.empty() ? std::string("from here") : r.archive + ":") +
                        " read through the central directory, because " + r.reason);
    }
    return lines;
}
