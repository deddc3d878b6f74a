/*
 * Checks how a book's package document leads to its cover picture: hrefs are turned into archive
 * member names, names are compared, XML text is made ready for a reader, and one cover is chosen
 * from the declarations. The chooser keeps state: manifest items, metas and guide references are
 * fed in first, then choose is given the package document's path, against which the winning href
 * is resolved. So the member names expected from the chooser follow the same rules as the href
 * table. The tests are mostly tables, and each expectation prints its row when it fails.
 */
#include "job/book_href.h"
#include "job/package_cover.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The member an href names from a document, or "-" for none.
std::string resolved(const std::string& document, const std::string& href)
{
    // A refusal is reported by the return value, so it is mapped to "-" here to let one string
    // column in the table cover both outcomes.
    std::string member;
    if (!job::resolve_book_href(document.data(), document.size(), href.data(), href.size(), member))
        return "-";
    // Success must come with a usable name. This is an EXPECT, not an ASSERT, because a function
    // that returns a value cannot use ASSERT; the caller's comparison still runs afterwards.
    EXPECT_FALSE(member.empty());
    return member;
}

TEST(resolve_book_href, resolves_as_a_reader_does)
{
    struct row {
        const char* document;
        const char* href;
        const char* member;
    };
    // The document's own file name is dropped before the href is applied. For
    // "OEBPS/Text/title.xhtml" and "../Images/c.png" the base is OEBPS/Text, ".." takes away Text,
    // and OEBPS/Images/c.png is left.
    const row rows[] = {
        {"OEBPS/content.opf", "images/cover.jpg", "OEBPS/images/cover.jpg"},
        {"content.opf", "cover.jpg", "cover.jpg"},
        {"OEBPS/Text/title.xhtml", "../Images/c.png", "OEBPS/Images/c.png"},
        {"OEBPS/content.opf", "../Art%20Work/front%20cover.png", "Art Work/front cover.png"},
        {"OEBPS/content.opf", "a%2fb.png", "OEBPS/a/b.png"},  // decoded before the path is split
        {"OEBPS/content.opf", "c.png#page", "OEBPS/c.png"},
        {"OEBPS/content.opf", "c.png?v=2", "OEBPS/c.png"},
        {"OEBPS/content.opf", "./x/./y//c.png", "OEBPS/x/y/c.png"},
        {"OEBPS/content.opf", "/c.png", "c.png"},                  // from the top
        {"OEBPS/content.opf", "../../../c.png", "c.png"},          // never above the top
        {"OEBPS/content.opf", "%zz%4.png", "OEBPS/%zz%4.png"},     // no escape: kept
        {"OEBPS/content.opf", "c%2", "OEBPS/c%2"},
        {"OEBPS/content.opf", "%E2%82%AC.png", "OEBPS/\xE2\x82\xAC.png"},
        {"", "META-INF/../c.png", "c.png"},
        {"OEBPS/content.opf", "", "-"},
        {"OEBPS/content.opf", "#cover", "-"},
        {"OEBPS/content.opf", "http://example.com/c.png", "-"},
        {"OEBPS/content.opf", "data:image/png;base64,AAAA", "-"},
        {"OEBPS/content.opf", "images/", "-"},
        {"OEBPS/content.opf", "..", "-"},
        {"OEBPS/content.opf", "c%00.png", "-"},
    };
    for (const row& r : rows)
        EXPECT_EQ(resolved(r.document, r.href), r.member) << r.document << " + " << r.href;
    // The bound is 1024 bytes and counts the resolved name, not the href: 1020 letters alone would
    // fit, but behind "OEBPS/" they make 1026 and are refused. The last case has 3072 percent
    // signs, none of which starts an escape, so nothing shrinks and the name is too long.
    EXPECT_EQ(resolved("", std::string(1024, 'a')), std::string(1024, 'a'));
    EXPECT_EQ(resolved("", std::string(1025, 'a')), "-");
    EXPECT_EQ(resolved("OEBPS/content.opf", std::string(1020, 'a')), "-");
    EXPECT_EQ(resolved("", std::string(1024 * 3, '%')), "-");
}

TEST(match_member_name, exact_then_ignoring_ascii_case)
{
    struct row {
        const char* wanted;
        const char* name;
        job::name_match expected;
    };
    // '@' and '`' differ by 0x20, just as 'A' and 'a' do, so a comparison that merely masks that
    // bit would wrongly match them. The second bytes of the two umlauts differ by the same amount.
    const row rows[] = {
        {"OEBPS/Cover.PNG", "OEBPS/Cover.PNG", job::name_match::exact},
        {"OEBPS/Cover.PNG", "oebps/cover.png", job::name_match::ignoring_case},
        {"\xC3\x84.png", "\xC3\xA4.png", job::name_match::none},  // no folding beyond ASCII
        {"cover.png", "cover.png ", job::name_match::none},
        {"a@", "a`", job::name_match::none},
    };
    for (const row& r : rows)
        EXPECT_EQ(job::match_member_name(r.wanted, std::strlen(r.wanted), r.name, std::strlen(r.name)), r.expected)
            << r.wanted << " / " << r.name;
}

TEST(blank_external_doctype, only_a_declaration_without_internal_subset)
{
    struct row {
        const char* what;
        const char* text;
        bool blanked;
    };
    // Quotes have to be followed: in the third row the '[' and the first '>' are inside the system
    // identifier, so neither opens a subset nor ends the declaration. An unfinished declaration is
    // left as it was.
    const row rows[] = {
        {"XHTML", "<?xml version=\"1.0\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                  "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\"><html/>",
         true},
        {"after a comment and a BOM", "\xEF\xBB\xBF<!-- x --><!DOCTYPE html><html/>", true},
        {"a quoted [ and >", "<!DOCTYPE a SYSTEM \"x[>.dtd\"><a/>", true},
        {"an internal subset", "<!DOCTYPE lolz [<!ENTITY lol \"lol\">]><lolz>&lol;</lolz>", false},
        {"after the first element", "<a><!DOCTYPE a></a>", false},
        {"unfinished", "<!DOCTYPE a SYSTEM \"x", false},
        {"none", "<package/>", false},
    };
    for (const row& r : rows) {
        // The function edits the buffer in place, so each row works on its own copy and r.text
        // stays available for comparison.
        std::string text = r.text;
        EXPECT_EQ(job::blank_external_doctype(&text[0], text.size()), r.blanked) << r.what;
        if (r.blanked)
            EXPECT_EQ(text.find("DOCTYPE"), std::string::npos) << r.what;
        else
            EXPECT_EQ(text, r.text) << r.what;
        // The length must stay the same whether or not anything was blanked; the declaration is
        // overwritten, not cut out.
        EXPECT_EQ(text.size(), std::strlen(r.text)) << r.what;
    }
}

TEST(longest_comment, in_any_encoding_an_xml_reader_takes)
{
    struct row {
        const char* what;
        std::string text;
        size_t longest;
    };
    // The lengths are given explicitly because a string built from a plain literal would end at
    // its first zero byte, which in UTF-16LE is the second byte.
    const std::string le = std::string("<\0!\0-\0-\0", 8) + std::string("x\0y\0", 4) + std::string("-\0-\0>\0", 6);
    // Lengths are in bytes and include the delimiters: "<!--12345-->" is 4 + 5 + 3 = 12. A comment
    // without an end counts up to the end of the text, 4 + 7 = 11. In UTF-16 each character takes
    // two bytes, so the nine of "<!--xy-->" give 18.
    const row rows[] = {
        {"none", "<a>x</a>", 0},
        {"two", "<a><!--12345--><!--1--></a>", 12},
        {"unfinished", "<a><!--1234567", 11},
        {"UTF-16LE", le, 18},
        {"UTF-16BE", std::string("\0<\0!\0-\0-\0x\0-\0-\0>", 16), 16},
    };
    for (const row& r : rows)
        EXPECT_EQ(job::longest_comment(r.text.data(), r.text.size()), r.longest) << r.what;
}

using way = job::package_cover::way;

// The four manifest attributes in the order package_cover::item takes them. Strings are used so
// that rows can be written as plain braces.
struct item {
    const char* id;
    const char* href;
    const char* media_type;
    const char* properties;
};

TEST(package_cover, takes_the_ways_in_order)
{
    // The samples are built to match one way each: front by its property, named by its file name,
    // by_id by its id. logo matches none, and covered_text has the id "cover" but is no picture,
    // so the search by name must pass over it.
    const item logo = {"logo", "images/logo.png", "image/png", ""};
    const item front = {"i3", "images/front.png", "image/png", "cover-image"};
    const item named = {"pic", "images/Cover-art.jpg", "image/jpeg", ""};
    const item by_id = {"coverimg", "images/x.jpg", "image/jpeg", ""};
    const item page = {"titlepage", "text/title.xhtml", "application/xhtml+xml", ""};
    const item covered_text = {"cover", "text/cover.xhtml", "application/xhtml+xml", ""};
    struct row {
        const char* what;
        std::vector<item> items;
        const char* meta;       // content of <meta name="cover">, or null
        const char* reference;  // href of the guide's cover, or null
        way how;
        const char* member;
        bool page;
    };
    // The ways rank as property, meta, guide, then manifest name. In the first row meta and guide
    // both point to the logo and still lose to the item with the cover-image property. Within one
    // way manifest order decides: "by id" lists by_id before named, so x.jpg wins.
    const std::vector<row> rows = {
        {"cover-image first", {logo, named, front}, "logo", "images/logo.png", way::cover_image,
         "OEBPS/images/front.png", false},
        {"among other properties", {logo, {"i", "f.png", "image/png", "svg cover-image nav"}}, nullptr, nullptr,
         way::cover_image, "OEBPS/f.png", false},
        {"a property that only contains the word", {logo, {"i", "f.png", "image/png", "cover-images"}}, nullptr,
         nullptr, way::none, "", false},
        {"meta by id", {logo, named, {"c1", "c.png", "image/png", ""}}, "c1", "images/logo.png", way::meta_cover,
         "OEBPS/c.png", false},
        {"meta by href", {logo, named}, "images/logo.png", nullptr, way::meta_cover, "OEBPS/images/logo.png", false},
        {"meta naming nothing: the guide", {logo, named}, "missing", "images/logo.png", way::guide,
         "OEBPS/images/logo.png", false},
        {"the guide's page", {logo, page}, nullptr, "text/title.xhtml#start", way::guide, "OEBPS/text/title.xhtml",
         true},
        {"an unlisted guide picture", {logo}, nullptr, "p/c.JPEG", way::guide, "OEBPS/p/c.JPEG", false},
        {"an unlisted guide page", {logo}, nullptr, "p/c.html", way::guide, "OEBPS/p/c.html", true},
        {"by file name", {logo, covered_text, named}, nullptr, nullptr, way::manifest_name,
         "OEBPS/images/Cover-art.jpg", false},
        {"by id", {logo, by_id, named}, nullptr, nullptr, way::manifest_name, "OEBPS/images/x.jpg", false},
        {"a folder named cover does not count", {logo, {"a", "cover/a.png", "image/png", ""}}, nullptr, nullptr,
         way::none, "", false},
        {"nothing", {logo}, nullptr, nullptr, way::none, "", false},
        {"a cover-image that names nothing", {{"i", "http://x/c.png", "image/png", "cover-image"}, named}, nullptr,
         nullptr, way::manifest_name, "OEBPS/images/Cover-art.jpg", false},
    };
    for (const row& r : rows) {
        job::package_cover p;
        for (const item& i : r.items)
            p.item(i.id, i.href, i.media_type, i.properties);
        // A meta and a guide reference of other kinds are always fed in too, so a chooser that
        // ignored the name or type would give wrong answers in the rows.
        p.meta("author", "someone");
        if (r.meta != nullptr)
            p.meta("cover", r.meta);
        p.reference("toc", "toc.xhtml");
        if (r.reference != nullptr)
            p.reference("cover", r.reference);
        const job::package_cover::choice c = p.choose("OEBPS/content.opf");
        EXPECT_EQ(c.how, r.how) << r.what;
        EXPECT_EQ(c.member, r.member) << r.what;
        EXPECT_EQ(c.page, r.page) << r.what;
    }
}

TEST(package_cover, the_first_of_each_kind_counts_and_a_later_way_can_be_asked_for)
{
    // The metas name two different items, so the answer shows which one was kept: a.png for the
    // first, b.png for the second.
    job::package_cover p;
    p.item("a", "a.png", "image/png", "");
    p.item("cover-b", "b.png", "image/png", "");
    p.meta("cover", "a");
    p.meta("cover", "cover-b");
    p.reference("cover", "a.png");
    EXPECT_EQ(p.choose("content.opf").member, "a.png");
    // Starting at manifest_name skips the meta and the guide, both of which would give a.png. Item
    // "a" has no "cover" in its id or file name, while "cover-b" has it in its id, so b.png is the
    // answer.
    const job::package_cover::choice later = p.choose("content.opf", way::manifest_name);
    EXPECT_EQ(later.how, way::manifest_name);
    EXPECT_EQ(later.member, "b.png");
}

TEST(package_cover, keeps_at_most_max_items)
{
    job::package_cover p;
    // These ids and file names contain no "cover", so nothing among the items that fit can be
    // chosen.
    for (uint32_t i = 0; i < job::package_cover::max_items; ++i)
        p.item("i" + std::to_string(i), "p" + std::to_string(i) + ".png", "image/png", "");
    // One item too many, and the strongest candidate there is: if it were kept, it would win by
    // its property. The count of items offered still includes it, while the choice must come out
    // as none.
    p.item("cover", "cover.png", "image/png", "cover-image");
    EXPECT_EQ(p.items_offered(), uint64_t(job::package_cover::max_items) + 1);
    EXPECT_EQ(p.choose("content.opf").how, way::none);
}

}  // namespace
