// The book rule with the stand-in decode step: the cover an e-book names or
// shows, the walk for one that looks like a cover, and documents the XML
// reader refuses.

#include "job/book_rule.h"
#include "job/cover_look.h"
#include "job/make_thumbnail.h"
#include "job/first_picture_rule.h"
#include "job/xml_reader.h"
#include "stream/exception.h"
#include "tests/archive/archive_test_support.h"
#include "tests/imaging/hand_made_pictures.h"
#include "tests/job/header_step.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zip_testing;
using way = job::package_cover::way;
using fallback = job::thumbnail_trace::book_fallback;

// A grey PNG of the given size, whole.
bytes png(uint32_t width, uint32_t height)
{
    // Bit depth 8 and colour type 0 give one byte a pixel, so a row is width zero bytes and there
    // are height rows. The picture is complete, so only its size can make the rule pass it over.
    return hand_made::png_file(width, height, 8, 0, std::vector<hand_made::bytes>(height, hand_made::bytes(width)));
}

// Members are added in the order given. The tests below rely on that wherever they expect the
// first picture stored that looks like a cover.
bytes archive_of(const std::vector<zip_member>& members)
{
    zip_builder builder;
    for (const zip_member& m : members)
        builder.add(m);
    return builder.finish();
}

// An EPUB: its mimetype first, container.xml naming OEBPS/content.opf,
// then the members given.
bytes epub(const std::string& package, std::vector<zip_member> members)
{
    // These three entries come ahead of the caller's members, and none is a picture, so the order
    // of the members passed in decides which picture the walk meets first. The package sits in
    // OEBPS, so its hrefs resolve against that folder: g.png in the manifest is the entry
    // OEBPS/g.png.
    std::vector<zip_member> all = {
        stored("mimetype", "application/epub+zip"),
        deflated("META-INF/container.xml",
                 "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
                 "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                 "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles>"
                 "</container>"),
        deflated("OEBPS/content.opf", package),
    };
    all.insert(all.end(), members.begin(), members.end());
    return archive_of(all);
}

// A package document: metadata, manifest items, spine idrefs, guide.
std::string opf(const std::string& metadata, const std::string& manifest, const std::vector<std::string>& spine,
                const std::string& guide = "")
{
    // The guide element is written only when a guide is given. Metadata, manifest and guide go in
    // as raw XML, so callers must pass well-formed elements, while the spine is built from bare
    // ids.
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">"
                    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>A book</dc:title>" +
                    metadata + "</metadata><manifest>" + manifest + "</manifest><spine toc=\"ncx\">";
    for (const std::string& idref : spine)
        s += "<itemref idref=\"" + idref + "\"/>";
    return s + "</spine>" + (guide.empty() ? "" : "<guide>" + guide + "</guide>") + "</package>";
}

// The type is image/png whatever the member holds, so a row can declare a picture whose bytes are
// no picture.
std::string picture_item(const std::string& id, const std::string& href)
{
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"image/png\"/>";
}

std::string page_item(const std::string& id, const std::string& href)
{
    return "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"/>";
}

// An XHTML page showing the pictures given (img src), after some text.
std::string xhtml(const std::vector<std::string>& sources)
{
    // Each page carries a DOCTYPE, which xml_reader refuses in the tests further down. A picture
    // found through such a page therefore shows that a DOCTYPE does not stop the search of a page.
    std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" "
                    "\"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
                    "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>p</title></head><body><p>Text</p>";
    for (const std::string& src : sources)
        s += "<div><img alt=\"\" src=\"" + src + "\"/></div>";
    // The page must end in the seven characters of the closing html tag: the test of the spine's
    // bounds inserts its padding by counting back from the end.
    return s + "</body></html>";
}

// Keeps the book rule's steps.
struct book_steps : job::thumbnail_trace {
    // Keeps just the entries whose size ruled them out as a cover. Entries met with another
    // verdict, such as text, leave no mark, so the list can be counted against the pictures
    // stored.
    void met(const vek::linked_ptr<vek::archive_entry>& entry, verdict v, const char*) override
    {
        if (v == verdict::not_cover_like)
            passed_over.push_back(entry->name.data());
    }
    void stopped(ending, int32_t) override {}
    void central_directory_route(const vek::linked_array<char>&, const char*) override {}
    // One string holds the way, the page and whether a picture was found, as in "3:OEBPS/a.xhtml+"
    // for a way numbered 3. page_of builds the expected strings in the same form, so the two must
    // change together.
    void book_cover_page(way how, const char* page, bool found) override
    {
        pages.push_back(std::to_string(int(how)) + ":" + page + (found ? "+" : "-"));
    }
    // A later call overwrites an earlier one. When a declared cover turns out to be no picture and
    // a spine page gives one instead, the spine is what remains here.
    void book_cover_named(way how, const char* member) override
    {
        named = how;
        cover = member;
    }
    void book_fell_back(book_fallback why, int32_t c) override
    {
        fell_back = true;
        fallback_why = why;
        code = c;
    }
    std::vector<std::string> pages, passed_over;
    std::string cover;
    way named = way::none;
    bool fell_back = false;
    // This starting value is no finding: it means something only once fell_back is true.
    book_fallback fallback_why = book_fallback::no_directory;
    int32_t code = 0;
};

// The member the book's thumbnail is made from, "" for none, "raised" when
// the job raised.
std::string cover_of(const bytes& archive, book_steps* steps = nullptr, header_step* seen = nullptr)
{
    // A caller that wants to see what was decoded passes its own step; otherwise a fresh one
    // serves this call, so no name is carried over from an earlier job.
    header_step own;
    header_step& step = seen != nullptr ? *seen : own;
    try {
        if (!job::make_thumbnail(view_of(archive), job::cover_rule::book, step, steps))
            return "";
    } catch (const vek::exception&) {
        // A name of its own keeps a job that raised apart from one that ended without a thumbnail,
        // which gives the empty string.
        return "raised";
    }
    return step.thumbnail;
}

// Builds the expected entry for book_steps::pages; the order of the strings in a row is the order
// in which the pages must be looked into.
std::string page_of(way how, const std::string& page, bool found)
{
    return std::to_string(int(how)) + ":" + page + (found ? "+" : "-");
}

TEST(book_rule, the_cover_a_book_names_or_shows)
{
    // Sizes chosen around the cover test: 1x1 and 20x20 are too small, 460x49 is both too low and
    // over 9 to 1, 64x64 and 256x64 just pass. The 3x2 small_cover would fail it too, yet it is
    // accepted where the book names it, which shows that a named cover is not held to the size
    // test.
    const bytes dot = png(1, 1), strip = png(460, 49), icon = png(20, 20), cover = png(120, 180),
                small_cover = png(3, 2), square = png(64, 64), wide = png(256, 64);
    struct row {
        const char* what;
        bytes archive;
        const char* thumbnail;  // the member, or "" for none
        way named;              // the way told, none when the rule gave way
        std::vector<std::string> pages;
    };
    // In the first row the img source ../Images/front.png resolves against the page's folder
    // OEBPS/Text to OEBPS/Images/front.png. In the third, the same page is looked into twice, once
    // as the declared cover and once as the spine's first page, and the 3x2 g.png is then too
    // small for the walk. In the row where no page shows a cover, the walk passes 1x1, 460x49 and
    // 300x70 (about 4.3 to 1) and takes the 120x180 later.png before last.png.
    const std::vector<row> rows = {
        {"meta cover names a page with an img",
         epub(opf("<meta name=\"cover\" content=\"cp\"/>",
                  page_item("cp", "Text/cover.xhtml") + picture_item("i", "Images/front.png"), {"cp"}),
              {stored("OEBPS/Images/logo.png", dot), stored("OEBPS/Text/cover.xhtml", xhtml({"../Images/front.png"})),
               stored("OEBPS/Images/front.png", small_cover)}),
         "OEBPS/Images/front.png", way::meta_cover, {page_of(way::meta_cover, "OEBPS/Text/cover.xhtml", true)}},
        {"meta cover names a page without a picture (by href): the guide's picture",
         epub(opf("<meta name=\"cover\" content=\"Text/cover.xhtml\"/>",
                  page_item("cp", "Text/cover.xhtml") + picture_item("g", "g.png"), {"cp"},
                  "<reference type=\"cover\" href=\"g.png\"/>"),
              {stored("OEBPS/Text/cover.xhtml", xhtml({})), stored("OEBPS/g.png", small_cover)}),
         "OEBPS/g.png", way::guide, {page_of(way::meta_cover, "OEBPS/Text/cover.xhtml", false)}},
        {"meta cover names a page without a picture, and nothing else names one",
         epub(opf("<meta name=\"cover\" content=\"cp\"/>",
                  page_item("cp", "Text/cover.xhtml") + picture_item("g", "g.png"), {"cp"}),
              {stored("OEBPS/Text/cover.xhtml", xhtml({})), stored("OEBPS/g.png", small_cover)}),
         "", way::none,
         {page_of(way::meta_cover, "OEBPS/Text/cover.xhtml", false),
          page_of(way::spine, "OEBPS/Text/cover.xhtml", false)}},
        {"an SVG cover-image: its image",
         epub(opf("",
                  "<item id=\"c\" href=\"c.svg\" media-type=\"image/svg+xml\" properties=\"cover-image\"/>" +
                      picture_item("p", "p.png"),
                  {}),
              {stored("OEBPS/c.svg",
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">"
                      "<image width=\"3\" height=\"2\" xlink:href=\"p.png\"/></svg>"),
               stored("OEBPS/p.png", small_cover)}),
         "OEBPS/p.png", way::cover_image, {page_of(way::cover_image, "OEBPS/c.svg", true)}},
        {"no cover named: the first spine page's picture, not the 1x1 stored first",
         epub(opf("", picture_item("d", "dot.png") + page_item("t", "title.xhtml") + page_item("c1", "ch1.xhtml"),
                  {"t", "c1"}),
              {stored("OEBPS/dot.png", dot), stored("OEBPS/ch1.xhtml", xhtml({"dot.png"})),
               stored("OEBPS/title.xhtml", xhtml({"dot.png", "art/front.png"})),
               deflated("OEBPS/art/front.png", cover)}),
         "OEBPS/art/front.png", way::spine, {page_of(way::spine, "OEBPS/title.xhtml", true)}},
        {"the spine's pictures look like no cover until the third page",
         epub(opf("", page_item("a", "a.xhtml") + page_item("b", "b.xhtml") + page_item("c", "c.xhtml"),
                  {"a", "b", "c"}),
              {stored("OEBPS/icon.png", icon), stored("OEBPS/wide.png", wide), stored("OEBPS/a.xhtml", xhtml({})),
               stored("OEBPS/b.xhtml", xhtml({"icon.png", "strip.png"})), stored("OEBPS/strip.png", strip),
               stored("OEBPS/c.xhtml", xhtml({"icon.png", "square.png"})), stored("OEBPS/square.png", square)}),
         "OEBPS/square.png", way::spine,
         {page_of(way::spine, "OEBPS/a.xhtml", false), page_of(way::spine, "OEBPS/b.xhtml", false),
          page_of(way::spine, "OEBPS/c.xhtml", true)}},
        {"no page shows a cover: the first picture stored that looks like one",
         epub(opf("", page_item("a", "a.xhtml"), {"a"}),
              {stored("OEBPS/dot.png", dot), stored("OEBPS/a.xhtml", xhtml({"dot.png"})),
               stored("OEBPS/strip.png", strip), stored("OEBPS/banner.png", png(300, 70)),
               deflated("OEBPS/later.png", cover), stored("OEBPS/last.png", square)}),
         "OEBPS/later.png", way::none, {page_of(way::spine, "OEBPS/a.xhtml", false)}},
        {"a book with only a strip", epub(opf("", picture_item("s", "s.png"), {}), {stored("OEBPS/s.png", strip)}), "",
         way::none, {}},
        {"a book with no picture at all",
         epub(opf("", page_item("a", "a.xhtml"), {"a"}), {stored("OEBPS/a.xhtml", xhtml({}))}), "", way::none,
         {page_of(way::spine, "OEBPS/a.xhtml", false)}},
        {"a declared cover that is no picture: the spine",
         epub(opf("<meta name=\"cover\" content=\"x\"/>",
                  picture_item("x", "x.png") + page_item("a", "a.xhtml"), {"a"}),
              {stored("OEBPS/x.png", "no picture"), stored("OEBPS/a.xhtml", xhtml({"c.png"})),
               stored("OEBPS/c.png", cover)}),
         "OEBPS/c.png", way::spine, {page_of(way::spine, "OEBPS/a.xhtml", true)}},
        {"no container: the first picture stored that looks like a cover",
         archive_of({stored("a.png", dot), stored("b.png", cover)}), "b.png", way::none, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        book_steps steps;
        EXPECT_EQ(cover_of(r.archive, &steps), r.thumbnail);
        // The way told last; a rule that gave way may have named a cover
        // that was no picture.
        if (r.named != way::none) {
            // Compared only when a way is expected: a row without one may still have had a way
            // told before the rule gave way.
            EXPECT_EQ(steps.named, r.named);
        }
        // A fallback must be told exactly when no named or shown cover gave the thumbnail, also
        // when the walk afterwards finds none.
        EXPECT_EQ(steps.fell_back, r.named == way::none);
        // The whole list is compared, so a page looked into needlessly, or in another order, fails
        // the row as well.
        EXPECT_EQ(steps.pages, r.pages);
    }
}

TEST(looks_like_cover, at_least_64_pixels_and_at_most_4_to_1)
{
    struct row {
        uint32_t width, height;
        bool cover;
    };
    // Pairs on either side of each limit. 63x200 is about 3.2 to 1, so the short side alone
    // refuses it. 256x64 is exactly 4 to 1 and passes, while 257x64 has sides long enough and
    // fails by its ratio alone. The turned pairs show that width and height are treated alike, and
    // 0x0 has no ratio to work out.
    const row rows[] = {{64, 64, true},   {63, 200, false}, {200, 63, false}, {256, 64, true}, {257, 64, false},
                        {64, 256, true},  {64, 257, false}, {0, 0, false},    {1, 1, false},   {4000, 6000, true},
                        {65535, 65535, true}};
    for (const row& r : rows)
        EXPECT_EQ(job::looks_like_cover({r.width, r.height}), r.cover) << r.width << "x" << r.height;
}

TEST(book_rule, the_walk_decodes_only_what_looks_like_a_cover)
{
    // Nothing but pictures that look like no cover: each header is read,
    // none is decoded.
    std::vector<zip_member> members;
    // Even entries are 20x30, too small both ways; odd ones are 300x30, too low and 10 to 1.
    for (int i = 0; i < 20; ++i)
        members.push_back(stored("OEBPS/i" + std::to_string(i) + ".png", png(i % 2 == 0 ? 20 : 300, 30)));
    // A member that is no picture, to show that it is not counted among the pictures passed over.
    members.push_back(stored("OEBPS/text.xhtml", xhtml({})));
    book_steps steps;
    header_step step;
    EXPECT_EQ(cover_of(epub(opf("", "", {}), members), &steps, &step), "");
    // header_step notes a name as soon as decode is called, even for a member it then refuses. An
    // empty list therefore means that no decode was tried at all.
    EXPECT_TRUE(step.decoded.empty());
    EXPECT_EQ(steps.passed_over.size(), 20u);
    // The package was read but names nothing, with manifest and spine both empty. That is a
    // different reason from a package that could not be read.
    EXPECT_EQ(steps.fallback_why, fallback::no_cover_declared);

    // The count of headers read bounds the walk.
    std::vector<zip_member> many(job::first_picture_rule::max_cover_looks, stored("i.png", png(1, 1)));
    // The vector was filled with copies of one member, so each gets a name of its own.
    for (size_t i = 0; i < many.size(); ++i)
        many[i].name = "p" + std::to_string(i) + ".png";
    many.push_back(stored("z.png", png(100, 100)));
    // This archive has no container, so the walk starts at once. The 1x1 pictures use up the
    // max_cover_looks headers, and z.png, one place past them, is not reached.
    EXPECT_EQ(cover_of(archive_of(many)), "");
    // With one picture fewer, z.png is the last header the walk may read, which pins the limit
    // from the other side.
    many.erase(many.begin());
    EXPECT_EQ(cover_of(archive_of(many)), "z.png");
}

// The spine is looked into as far as its bounds: its first eight pages, the
// first sixteen pictures they show, pages within their size bound. Past
// them, the walk takes the first picture stored that looks like a cover.
TEST(book_rule, the_spine_within_its_bounds)
{
    // The icon fails the cover test, so the pages' search has to go on past it, while each icon
    // still counts against the number of pictures looked at.
    const bytes icon = png(20, 20), cover = png(100, 150);
    // in_spine: the member the spine's page shows; stored first: one no page
    // shows.
    auto book = [&](uint32_t pages_before, uint32_t icons_before, size_t padding) {
        std::string manifest;
        std::vector<std::string> spine;
        // Stored ahead of the pages and shown by none of them. It looks like a cover, so it is
        // what the walk finds when the spine's search ends too early, and the two names tell the
        // outcomes apart.
        std::vector<zip_member> members = {stored("OEBPS/unshown.png", cover)};
        // The loop runs to pages_before inclusive: that many pages without pictures, then the one
        // that shows in_spine.png. With pages_before at 7, the pages are p0 to p7 and the picture
        // is on the eighth.
        for (uint32_t i = 0; i <= pages_before; ++i) {
            const std::string id = "p" + std::to_string(i);
            manifest += page_item(id, id + ".xhtml");
            spine.push_back(id);
            std::vector<std::string> shown;
            if (i == pages_before) {
                // The fill sets the count and the loop then gives each icon its own name, so the
                // page shows different pictures rather than one repeated. in_spine.png follows as
                // picture number icons_before + 1.
                shown.assign(icons_before, "icon.png");
                for (uint32_t k = 0; k < icons_before; ++k)
                    shown[k] = "icon" + std::to_string(k) + ".png";
                shown.push_back("in_spine.png");
            }
            std::string page = xhtml(shown);
            // Seven characters back from the end is just before the closing html tag, so the page
            // stays well formed and grows by exactly the padding.
            if (i == pages_before)
                page.insert(page.size() - 7, std::string(padding, ' '));
            members.push_back(stored("OEBPS/" + id + ".xhtml", page));
        }
        for (uint32_t k = 0; k < icons_before; ++k)
            members.push_back(stored("OEBPS/icon" + std::to_string(k) + ".png", icon));
        // Stored last, after unshown.png, so that only a page can lead to it before the walk would
        // take the other.
        members.push_back(stored("OEBPS/in_spine.png", cover));
        return epub(opf("", manifest, spine), members);
    };
    struct row {
        const char* what;
        bytes archive;
        const char* thumbnail;
    };
    // The room left on a page that shows in_spine.png and nothing else, which is the page book
    // makes when icons_before is 0. Padding of this size brings it to exactly max_page_bytes, and
    // one space more takes it past.
    const size_t page_room = job::max_page_bytes - xhtml({"in_spine.png"}).size();
    // The rows come in pairs, the last value that fits and the first that does not. For pictures,
    // max_spine_pictures - 1 icons leave one look for in_spine.png, while max_spine_pictures icons
    // leave none.
    const std::vector<row> rows = {
        {"the eighth page", book(job::package_cover::max_spine - 1, 0, 0), "OEBPS/in_spine.png"},
        {"the ninth page", book(job::package_cover::max_spine, 0, 0), "OEBPS/unshown.png"},
        {"the sixteenth picture", book(0, job::max_spine_pictures - 1, 0), "OEBPS/in_spine.png"},
        {"the seventeenth picture", book(0, job::max_spine_pictures, 0), "OEBPS/unshown.png"},
        {"a page at its bound", book(0, 0, page_room), "OEBPS/in_spine.png"},
        {"a page past its bound", book(0, 0, page_room + 1), "OEBPS/unshown.png"},
    };
    for (const row& r : rows)
        EXPECT_EQ(cover_of(r.archive), r.thumbnail) << r.what;
}

// A document with its bytes: what the reader told of it and how it ended.
struct reading {
    // One string for each element in document order, as name[href|id], with an empty place for an
    // attribute the element does not have.
    std::vector<std::string> elements;
    job::xml_reader::outcome outcome;
};

// Asks for two attributes by name; their values come back in the slots of the names, href in 0 and
// id in 1. The element's name is taken with its length, and returning true lets the reading go on
// to the next element.
reading read_xml(const std::string& document)
{
    reading r;
    job::xml_reader::attributes wanted;
    wanted.names[0] = "href";
    wanted.names[1] = "id";
    r.outcome = job::xml_reader::read(document.data(), document.size(), wanted,
                                      [&](const char* name, size_t length, job::xml_reader::attributes& a) {
                                          r.elements.push_back(std::string(name, length) + "[" + a.values[0] + "|" +
                                                               a.values[1] + "]");
                                          return true;
                                      });
    return r;
}

TEST(xml_reader, tells_elements_with_their_local_names)
{
    // Prefixes are dropped from elements and attributes alike, so opf:item and x:item are both
    // told as item and xlink:href fills the href slot. References are already resolved in the
    // values: a&amp;&#x42; arrives as a&B. The comment gives no entry.
    const reading r = read_xml(
        "<?xml version=\"1.0\"?><opf:package xmlns:opf=\"urn:x\" xmlns:xlink=\"urn:l\"><opf:item id=\"a&amp;&#x42;\" "
        "xlink:href=\"p&lt;.png\"/><x:item xmlns:x=\"urn:y\" href=\"q\"/><!-- c --></opf:package>");
    EXPECT_EQ(r.outcome.how, job::xml_reader::ending::whole);
    const std::vector<std::string> told = {"package[|]", "item[p<.png|a&B]", "item[q|]"};
    EXPECT_EQ(r.elements, told);

    // UTF-16 with its byte order mark.
    const std::string utf8 = "<a href=\"\xC3\xA9\"/>";
    // FF FE is the mark of little-endian UTF-16. The loop writes each character's byte and then a
    // zero, which is right because each one is below U+0100; E9 00 is U+00E9, told in UTF-8 as C3
    // A9.
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<a href=\"\xE9\"/>")) {
        utf16 += c;
        utf16 += '\0';
    }
    EXPECT_EQ(read_xml(utf16).elements, std::vector<std::string>{"a[\xC3\xA9|]"});

    // Windows-1252 as well as expat's own encodings; others are refused.
    EXPECT_EQ(read_xml("<?xml version=\"1.0\" encoding=\"Windows-1252\"?><a href=\"\x80\xE9\"/>").elements,
              std::vector<std::string>{"a[\xE2\x82\xAC\xC3\xA9|]"});
    // The byte E9 is U+00E9 in this encoding too, so the value is the same C3 A9: callers get
    // UTF-8 whatever the document is written in.
    EXPECT_EQ(read_xml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a href=\"\xE9\"/>").elements,
              std::vector<std::string>{"a[\xC3\xA9|]"});
    // The document is well formed apart from its encoding, so the refusal can come only from that
    // name.
    EXPECT_EQ(read_xml("<?xml version=\"1.0\" encoding=\"KOI8-R\"?><a/>").outcome.how,
              job::xml_reader::ending::malformed);

    // The elements before an error are told, and the line it stands on.
    const reading cut = read_xml("<a id=\"1\">\n<b id=\"2\">\n&nbsp;<c/></b></a>");
    // XML predefines no nbsp entity and no DTD declares one here, so the reference on the third
    // line is the error. Elements a and b were told by then and stay told; c comes after it and is
    // not. A caller may thus have acted on elements of a document that ends malformed.
    EXPECT_EQ(cut.outcome.how, job::xml_reader::ending::malformed);
    EXPECT_EQ(cut.outcome.line, 3u);
    EXPECT_EQ(cut.elements, (std::vector<std::string>{"a[|1]", "b[|2]"}));
}

TEST(xml_reader, refuses_dtds_and_documents_past_its_bounds)
{
    using ending = job::xml_reader::ending;
    // Entity a is ten characters, and each of b to j names the one before it ten times, so j would
    // expand to 10^10 characters. The reader has to stop at the DOCTYPE, before the package
    // element that refers to j, so no element is told.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE package [\n<!ENTITY a \"aaaaaaaaaa\">\n";
    for (char c = 'b'; c <= 'j'; ++c) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string("&") + char(c - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n<package id=\"&j;\"/>";

    // The index makes each name different. A repeated attribute would be an error of
    // well-formedness and would hide the bound under test.
    auto attributes_on_one = [](uint64_t count, const char* prefix) {
        std::string s = "<p ";
        s.reserve(size_t(count) * 12 + 8);
        for (uint64_t i = 0; i < count; ++i)
            s += prefix + std::to_string(i) + "=\"\" ";
        return s + "/>";
    };
    // The root r counts as an element itself, so a document made with a count of n holds n + 1.
    auto elements = [](uint64_t count, const std::string& each) {
        std::string s = "<r>";
        for (uint64_t i = 0; i < count; ++i)
            s += each;
        return s + "</r>";
    };
    // One level more than allowed. The end tags below close each level, so nothing but the depth
    // is wrong with the document.
    std::string deep;
    for (uint32_t i = 0; i < job::max_xml_depth + 1; ++i)
        deep += "<d>";
    for (uint32_t i = 0; i < job::max_xml_depth + 1; ++i)
        deep += "</d>";

    // told is the number of elements reported before the end; an element that breaks a bound is
    // not itself reported.
    struct row {
        const char* what;
        std::string document;
        ending how;
        size_t told;
    };
    // For the totals over the document, each child declares four namespaces: max_xml_namespaces /
    // 4 children use up the bound and the next one breaks it, so r and those children are told,
    // max_xml_namespaces / 4 + 1 in all. Attributes go the same way with eight to a child. For the
    // element count, r and max_xml_elements - 1 children just fit.
    const std::vector<row> rows = {
        {"a billion laughs", laughs, ending::doctype, 0},
        {"an entity declared", "<!DOCTYPE p [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><p>&e;</p>", ending::doctype, 0},
        {"an external DTD", "<!DOCTYPE p SYSTEM \"http://example.com/p.dtd\"><p/>", ending::doctype, 0},
        {"a DOCTYPE after a comment", "<!-- c --><!DOCTYPE html PUBLIC \"a\" \"b\"><p/>", ending::doctype, 0},
        {"100,000 namespace declarations", attributes_on_one(100000, "xmlns:n"), ending::bound, 0},
        {"520,000 attributes", attributes_on_one(520000, "a"), ending::bound, 0},
        {"namespaces per element at the bound", attributes_on_one(job::max_xml_namespaces_per_element, "xmlns:n"),
         ending::whole, 1},
        {"namespaces per element past it", attributes_on_one(job::max_xml_namespaces_per_element + 1, "xmlns:n"),
         ending::bound, 0},
        {"attributes per element at the bound", attributes_on_one(job::max_xml_attributes_per_element, "a"),
         ending::whole, 1},
        {"attributes per element past it", attributes_on_one(job::max_xml_attributes_per_element + 1, "a"),
         ending::bound, 0},
        {"namespaces in all past the bound", elements(job::max_xml_namespaces / 4 + 1,
                                                      "<e xmlns:a=\"1\" xmlns:b=\"2\" xmlns:c=\"3\" xmlns:d=\"4\"/>"),
         ending::bound, size_t(job::max_xml_namespaces / 4 + 1)},
        {"attributes in all past the bound",
         elements(job::max_xml_attributes / 8 + 1, "<e a=\"\" b=\"\" c=\"\" d=\"\" e=\"\" f=\"\" g=\"\" h=\"\"/>"),
         ending::bound, size_t(job::max_xml_attributes / 8 + 1)},
        {"elements at the bound", elements(job::max_xml_elements - 1, "<e/>"), ending::whole,
         size_t(job::max_xml_elements)},
        {"elements past the bound", elements(job::max_xml_elements, "<e/>"), ending::bound,
         size_t(job::max_xml_elements)},
        {"nested past the bound", deep, ending::bound, size_t(job::max_xml_depth)},
        {"a start tag larger than the parser may hold",
         "<p a=\"" + std::string(job::max_xml_memory, 'v') + "\"/>", ending::bound, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const reading got = read_xml(r.document);
        EXPECT_EQ(got.outcome.how, r.how);
        EXPECT_EQ(got.elements.size(), r.told);
    }
}

TEST(book_rule, a_package_document_the_reader_refuses_gives_way)
{
    // Both pictures in the archive are this one, so size cannot decide between them; the name of
    // the result shows whether the declaration or the stored order chose it.
    const bytes cover = png(100, 100);
    // The item is a valid cover declaration for c.png apart from its 100,000 namespace
    // declarations, which stand in the same start tag. The tag is refused as a whole, so the
    // declaration is never told.
    std::string many = "<package xmlns=\"http://www.idpf.org/2007/opf\"><manifest><item ";
    for (int i = 0; i < 100000; ++i)
        many += "xmlns:n" + std::to_string(i) + "=\"u\" ";
    many += "id=\"c\" href=\"c.png\" media-type=\"image/png\" properties=\"cover-image\"/></manifest></package>";
    struct row {
        const char* what;
        std::string package;
        int32_t code;
    };
    // One row for each way a reading fails, with the code the trace must carry: a DOCTYPE gives
    // not supported, a bound gives buffer overflow, and tags left open give invalid data.
    const std::vector<row> rows = {
        {"a DTD with an internal subset",
         "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY c \"c.png\">]><package><manifest><item id=\"c\" "
         "href=\"&c;\" media-type=\"image/png\" properties=\"cover-image\"/></manifest></package>",
         vek::not_supported_exception().hresult},
        {"100,000 namespace declarations", many, vek::buffer_overflow_exception().hresult},
        {"no XML", "<package><manifest>", vek::invalid_data_exception().hresult},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        book_steps steps;
        // The declared cover is not read: the first picture stored that
        // looks like a cover instead.
        EXPECT_EQ(cover_of(epub(r.package, {stored("OEBPS/a.png", cover), stored("OEBPS/c.png", cover)}), &steps),
                  "OEBPS/a.png");
        EXPECT_TRUE(steps.fell_back);
        // package_unread keeps this apart from a package that was read and declares no cover,
        // though the walk that follows is the same.
        EXPECT_EQ(steps.fallback_why, fallback::package_unread);
        EXPECT_EQ(steps.code, r.code);
    }
}

}  // namespace
