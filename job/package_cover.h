#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace job {

// The cover an e-book's package document declares, chosen from what its
// reader hands in: the manifest's items, the metadata's meta elements and
// the guide's references. The ways a book names its cover are taken in
// this order, the first that names something winning:
//   cover_image    the manifest item with the property "cover-image"
//   meta_cover     <meta name="cover" content="...">: an item's id, or an
//                  item's href
//   guide          <reference type="cover" href="...">
//   manifest_name  the first picture item whose id or file name holds "cover"
// Each of the first three may name a page (an XHTML or SVG document) rather
// than a picture: the caller looks up the page's first picture, and a page
// that shows none gives way to the next way. The spine's first documents
// are kept too, for a book that names no cover at all. Text is kept once,
// in one buffer: memory grows with the bytes handed in, and items past
// max_items are not kept.
class package_cover {
public:
    // spine is no way of the package document's: the rule names it when it
    // took the cover from the spine's pages.
    enum class way { none, cover_image, meta_cover, guide, manifest_name, spine };

    static constexpr uint32_t max_items = 65536;
    // The spine's documents kept, in spine order.
    static constexpr uint32_t max_spine = 8;

    // What a way names: the member (resolved against the package document)
    // and whether it is a page to look into rather than a picture.
    struct choice {
        way how = way::none;
        std::string member;
        bool page = false;
    };

    void item(const std::string& id, const std::string& href, const std::string& media_type,
              const std::string& properties);
    void meta(const std::string& name, const std::string& content);
    void reference(const std::string& type, const std::string& href);
    void itemref(const std::string& idref);

    // The first way, from `from` on, that names a member, resolved against
    // the package document's own name; how is none when none does.
    choice choose(const std::string& document, way from = way::cover_image) const;

    // The members of the spine's first max_spine documents that the manifest
    // lists, resolved, in spine order.
    std::vector<std::string> spine_documents(const std::string& document) const;

    uint64_t items_offered() const noexcept { return offered; }

private:
    struct stored_item {
        uint32_t id_at, id_length, href_at, href_length;
        bool page;         // a document to look into (names_page)
        bool picture;      // its media type is an image type other than SVG
        bool cover_image;  // its properties hold "cover-image"
    };
    const char* text_at(uint32_t at) const { return text.data() + at; }
    bool resolve(const std::string& document, const stored_item& i, std::string& member) const;

    std::string text;
    std::vector<stored_item> items;
    uint64_t offered = 0;
    bool has_meta = false;
    std::string meta_content;
    bool has_reference = false;
    std::string reference_href;
    std::vector<std::string> spine;
};

}  // namespace job
