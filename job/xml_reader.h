#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace job {

// What an e-book document may hold, by the largest real ones (a package
// document of some 20,000 manifest items, an XHTML page of a long chapter)
// with room to spare: elements, attributes on one element and in all,
// namespace declarations (xmlns attributes) on one element and in all,
// nesting. The parser itself may hold at most max_xml_memory, whatever the
// document: what a start tag of many attributes costs it is refused there
// before any element is told.
constexpr uint64_t max_xml_elements = 262144;
constexpr uint32_t max_xml_attributes_per_element = 256;
constexpr uint64_t max_xml_attributes = 1048576;
constexpr uint32_t max_xml_namespaces_per_element = 64;
constexpr uint64_t max_xml_namespaces = 4096;
constexpr uint32_t max_xml_depth = 256;
constexpr size_t max_xml_memory = size_t(8) << 20;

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

    // The elements before a refusal or an error are told.
    static outcome read(const char* document, size_t size, attributes& wanted, const visitor& visit);

    // Whether a local name is the one wanted.
    static bool is(const char* name, size_t length, const char* wanted);
};

}  // namespace job
