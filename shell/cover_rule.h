#pragma once

// Which member of an archive its thumbnail shows.
enum class cover_rule {
    // The first member that is no housekeeping file, in archive order: what
    // an archive of photos or scans shows.
    first_member,
    // The first page in the order a comic reader shows them: by name, with
    // numbers compared as numbers (page_order_rule).
    page_order,
    // The cover an e-book's package document declares.
    declared_cover,
};
