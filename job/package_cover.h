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
//   guide          <reference type="cover" href="...">: a picture, or a page
//                  whose first picture the caller looks up
//   manifest_name  the first picture item whose id or file name holds "cover"
// Text is kept once, in one buffer: memory grows with the bytes handed in,
// and items past max_items are not kept.
class package_cover {
public:
    enum class way { none, cover_image, meta_cover, guide, manifest_name };

    static constexpr uint32_t max_items = 65536;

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

    // The first way, from `from` on, that names a member, resolved against
    // the package document's own name; how is none when none does.
    choice choose(const std::string& document, way from = way::cover_image) const;

    uint64_t items_offered() const noexcept { return offered; }

private:
    struct stored_item {
        uint32_t id_at, id_length, href_at, href_length;
        bool picture;      // its media type is an image type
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
};

}  // namespace job
