#pragma once

namespace job {

// Which member of an archive its thumbnail shows.
enum class cover_rule {
    // The first member that is no housekeeping file, in archive order: what
    // an archive of photos or scans shows.
    first_picture,
    // The first page in the order a comic reader shows them: by name, with
    // numbers compared as numbers (comic_rule).
    comic,
    // The cover an e-book's package document declares.
    book,
};

}  // namespace job
