/*
 * Stores what a reader hands in from a package document, then answers which member is the cover
 * and which documents open the spine. item, meta, reference and itemref only collect; choose and
 * spine_documents resolve the stored hrefs at each call, against the document name passed in. Both
 * therefore need the elements handed in first, and items in manifest order, because the first
 * match wins. A caller whose chosen page shows no picture can call choose again, starting from a
 * later way.
 */
#include "job/package_cover.h"

#include "job/book_href.h"

#include <cstring>

namespace job {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether a space-separated list holds the token.
bool has_token(const std::string& list, const char* token)
{
    const size_t length = std::strlen(token);
    size_t at = 0;
    while (at < list.size()) {
        while (at < list.size() && is_space(list[at]))
            ++at;
        size_t end = at;
        while (end < list.size() && !is_space(list[end]))
            ++end;
        // Whole tokens are compared, case included: "svg cover-image" holds "cover-image", while
        // "cover-images" does not.
        if (end - at == length && list.compare(at, length, token) == 0)
            return true;
        at = end;
    }
    return false;
}

bool starts_with_nocase(const std::string& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    // The window searched is exactly as long as the prefix, so a match can only lie at the start
    // of text. The size check keeps the window inside the string.
    return text.size() >= length && contains_nocase(text.data(), length, prefix);
}

// Pictures by name, for a guide reference the manifest does not list.
bool named_like_picture(const std::string& member)
{
    static const char* const suffixes[] = {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".tif", ".tiff", ".webp"};
    for (const char* s : suffixes) {
        const size_t length = std::strlen(s);
        // Strictly longer, so a member named just ".jpg" is not taken for a picture.
        if (member.size() > length && contains_nocase(member.data() + member.size() - length, length, s))
            return true;
    }
    return false;
}

// A page to look into rather than a picture to decode: a document by its
// media type, or, of a type that says neither, by its name.
bool names_page(const std::string& media_type, const std::string& href)
{
    // SVG has to be caught here, before the "image/" test below would call it a picture. Sizes
    // must agree too, so "text/html; charset=utf-8" matches nothing here and is judged by its
    // name.
    static const char* const documents[] = {"application/xhtml+xml", "text/html", "image/svg+xml",
                                            "application/xml", "text/xml"};
    for (const char* d : documents)
        if (media_type.size() == std::strlen(d) && starts_with_nocase(media_type, d))
            return true;
    if (starts_with_nocase(media_type, "image/"))
        return false;
    // A fragment or query would hide the suffix: "cover.jpg#x" is judged as "cover.jpg". Without
    // either, end is npos and substr keeps the whole href.
    size_t end = href.find_first_of("#?");
    return !named_like_picture(href.substr(0, end));
}

}  // namespace

void package_cover::item(const std::string& id, const std::string& href, const std::string& media_type,
                         const std::string& properties)
{
    // Counted before the limits, so items_offered includes items that are not kept.
    ++offered;
    // The text buffer's offsets are 32 bits; no package document that is
    // read comes near that.
    if (items.size() >= max_items || text.size() + id.size() + href.size() > UINT32_MAX)
        return;
    stored_item i;
    // Offsets rather than pointers, because text may move as it grows. In an empty buffer, id "c1"
    // and href "a.jpg" give id_at 0, id_length 2, href_at 2 and href_length 5.
    i.id_at = uint32_t(text.size());
    i.id_length = uint32_t(id.size());
    text += id;
    i.href_at = uint32_t(text.size());
    i.href_length = uint32_t(href.size());
    text += href;
    i.page = names_page(media_type, href);
    // Needs the media type itself: an item with no type and the href "a.jpg" is neither page nor
    // picture, and the manifest_name way passes over it.
    i.picture = !i.page && starts_with_nocase(media_type, "image/");
    i.cover_image = has_token(properties, "cover-image");
    items.push_back(i);
}

void package_cover::itemref(const std::string& idref)
{
    // An idref is kept without a look at the manifest, so one that no item matches still uses up
    // one of the max_spine places.
    if (spine.size() < max_spine && !idref.empty())
        spine.push_back(idref);
}

std::vector<std::string> package_cover::spine_documents(const std::string& document) const
{
    std::vector<std::string> members;
    std::string member;
    for (const std::string& idref : spine) {
        for (const stored_item& i : items) {
            if (i.id_length == idref.size() && std::memcmp(text_at(i.id_at), idref.data(), i.id_length) == 0) {
                if (resolve(document, i, member))
                    members.push_back(member);
                // The first item with the id settles it, even when its href does not resolve; a
                // later item with the same id is not tried.
                break;
            }
        }
    }
    return members;
}

void package_cover::meta(const std::string& name, const std::string& content)
{
    // The first cover entry with content wins. An empty one leaves has_meta unset, so a later one
    // can still supply it.
    if (!has_meta && name == "cover" && !content.empty()) {
        has_meta = true;
        meta_content = content;
    }
}

void package_cover::reference(const std::string& type, const std::string& href)
{
    if (!has_reference && type == "cover" && !href.empty()) {
        has_reference = true;
        reference_href = href;
    }
}

bool package_cover::resolve(const std::string& document, const stored_item& i, std::string& member) const
{
    return resolve_book_href(document.data(), document.size(), text_at(i.href_at), i.href_length, member);
}

package_cover::choice package_cover::choose(const std::string& document, way from) const
{
    choice c;
    std::string member;
    // These tests rely on the order of the values in way: starting from guide skips the first two
    // blocks, and starting from spine skips them all, giving none.
    if (from <= way::cover_image) {
        for (const stored_item& i : items) {
            if (i.cover_image && resolve(document, i, member)) {
                c.how = way::cover_image;
                c.member = member;
                c.page = i.page;
                return c;
            }
        }
    }
    if (from <= way::meta_cover && has_meta) {
        // By id first; then the content may be the href itself.
        for (const stored_item& i : items) {
            // Lengths are compared first, so memcmp stays within both texts. An item whose href
            // does not resolve is passed over, and the search goes on.
            if (i.id_length == meta_content.size() &&
                std::memcmp(text_at(i.id_at), meta_content.data(), i.id_length) == 0 && resolve(document, i, member)) {
                c.how = way::meta_cover;
                c.member = member;
                c.page = i.page;
                return c;
            }
        }
        std::string named;
        // Both hrefs are resolved before they are compared, and only a listed item counts: content
        // naming a member the manifest lacks falls through to the guide.
        if (resolve_book_href(document.data(), document.size(), meta_content.data(), meta_content.size(), named)) {
            for (const stored_item& i : items) {
                if (resolve(document, i, member) && member == named) {
                    c.how = way::meta_cover;
                    c.member = member;
                    c.page = i.page;
                    return c;
                }
            }
        }
    }
    // Unlike the meta content, a guide href needs no manifest item: resolving is enough for it to
    // be chosen.
    if (from <= way::guide && has_reference &&
        resolve_book_href(document.data(), document.size(), reference_href.data(), reference_href.size(), c.member)) {
        c.how = way::guide;
        // A picture when the manifest says so, or, unlisted, by its name.
        bool listed = false;
        for (const stored_item& i : items) {
            if (resolve(document, i, member) && member == c.member) {
                listed = true;
                c.page = i.page;
                break;
            }
        }
        // With an empty media type the name alone decides: "cover.xhtml" is a page, "cover.jpg" is
        // not.
        if (!listed)
            c.page = names_page("", c.member);
        return c;
    }
    // Drops whatever a guide href that did not resolve left behind, so that none comes with an
    // empty member.
    c.member.clear();
    if (from <= way::manifest_name) {
        for (const stored_item& i : items) {
            if (!i.picture || !resolve(document, i, member))
                continue;
            // Only the file name counts, not its folders: with id "i1", "covers/p1.jpg" is passed
            // over, while "img/Cover1.jpg" is taken. c.page stays false, as an item marked picture
            // is never a page.
            const size_t slash = member.rfind('/');
            const size_t file = slash == std::string::npos ? 0 : slash + 1;
            if (contains_nocase(text_at(i.id_at), i.id_length, "cover") ||
                contains_nocase(member.data() + file, member.size() - file, "cover")) {
                c.how = way::manifest_name;
                c.member = member;
                return c;
            }
        }
    }
    return c;
}

}  // namespace job
