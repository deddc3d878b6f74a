#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace job {

// What an e-book document may hold, far above what real ones need: of 265
// books, the largest package document held 4,043 elements and 8,082
// attributes, at most 7 on one element, 7 namespace declarations in all;
// the largest page 20,160 elements and 15,461 attributes, 11 on one
// element, 6 declarations on one and 598 in all, nested 24 deep. The
// parser itself may hold at most max_xml_memory (real documents took it
// 210 KB at most, a page with a 1 MB inline picture 2.1 MB): a start tag of
// 100,000 namespace declarations or 520,000 attributes is refused there,
// after a few tens of milliseconds, before any element is told.
constexpr uint64_t max_xml_elements = 262144;
constexpr uint32_t max_xml_attributes_per_element = 256;
constexpr uint64_t max_xml_attributes = 1048576;
constexpr uint32_t max_xml_namespaces_per_element = 64;
constexpr uint64_t max_xml_namespaces = 4096;
constexpr uint32_t max_xml_depth = 256;
constexpr size_t max_xml_memory = size_t(4) << 20;

// Reads an XML document's elements in document order, each with the
// attributes asked for, by expat. Names are local: a prefix ("opf:",
// "xlink:") is dropped, and namespaces are not otherwise resolved. No DTD
// is ever read: a DOCTYPE declaration refuses the document where it
// stands, so no entity is ever declared or expanded; only XML's own
// entities and character references are.
class xml_reader {
public:
    // One element's attributes asked for by local name, their values as
    // UTF-8 (empty when the element has none of that name).
    struct attributes {
        static constexpr int count = 8;
        const char* names[count] = {};
        std::string values[count];
    };
    // Told each element's local name and the attributes asked for; false
    // ends the reading.
    using visitor = std::function<bool(const char* name, size_t length, attributes& found)>;

    enum class ending {
        whole,      // read to its end
        stopped,    // the visitor stopped it
        malformed,  // no well-formed XML (in an encoding the parser knows)
        doctype,    // a DOCTYPE declaration: refused
        bound,      // past one of the bounds above
    };
    struct outcome {
        ending how;
        // For malformed: the parser's error number and the line it stands on.
        int32_t error;
        uint64_t line;
        bool read() const { return how == ending::whole || how == ending::stopped; }
    };

    // The elements before a refusal or an error are told. One document is
    // read at a time in the process; the visitor must not read another.
    static outcome read(const char* document, size_t size, attributes& wanted, const visitor& visit);

    // Whether a local name is the one wanted.
    static bool is(const char* name, size_t length, const char* wanted);
};

}  // namespace job
