/*
 * Runs expat over a document in memory and tells a visitor each element by local name, within
 * fixed bounds on elements, attributes, depth and memory. read() takes the process-wide lock, sets
 * the memory allowance, installs the handlers and feeds the document in pieces. A handler that
 * wants to end the reading notes why in the shared reading state and stops the parser; read()
 * looks at that note once XML_Parse fails. The lock has to outlast the parser, since freeing the
 * parser also changes memory_left.
 */
#include "job/xml_reader.h"

#include <expat.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace job {

namespace {

// What the parser may still allocate. Expat's memory functions take no
// context of their own, so one parser at a time reads in the process (a
// read takes milliseconds), with its allowance here, under reading_lock.
size_t memory_left = 0;

std::mutex& reading_lock()
{
    static std::mutex lock;
    return lock;
}

// Each block carries its size in front, so that a free or realloc gives
// back what it took.
struct alignas(std::max_align_t) block_header {
    // The bytes asked for; the header itself is not charged. The struct's alignment makes its size
    // a multiple of max_align_t's, so the memory after it suits ordinary types as malloc's own
    // would.
    size_t size;
};

void* counted_malloc(size_t size)
{
    if (size > memory_left || size > SIZE_MAX - sizeof(block_header))
        return nullptr;
    block_header* b = static_cast<block_header*>(std::malloc(sizeof(block_header) + size));
    if (b == nullptr)
        return nullptr;
    b->size = size;
    memory_left -= size;
    return b + 1;
}

void counted_free(void* p)
{
    if (p == nullptr)
        return;
    block_header* b = static_cast<block_header*>(p) - 1;
    memory_left += b->size;
    std::free(b);
}

void* counted_realloc(void* p, size_t size)
{
    if (p == nullptr)
        return counted_malloc(size);
    block_header* b = static_cast<block_header*>(p) - 1;
    const size_t old = b->size;
    // Only growth is refused here, and the old block then stays valid and charged. With 100 bytes
    // left, growing from 50 to 120 needs 70 and leaves 100 + 50 - 120 = 30.
    if (size > old && (size - old > memory_left || size > SIZE_MAX - sizeof(block_header)))
        return nullptr;
    block_header* grown = static_cast<block_header*>(std::realloc(b, sizeof(block_header) + size));
    if (grown == nullptr)
        return nullptr;
    grown->size = size;
    memory_left = memory_left + old - size;
    return grown + 1;
}

const char* local_part(const char* name)
{
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

bool is_namespace_declaration(const char* name)
{
    // The sixth character decides: "xmlns" and "xmlns:opf" declare a namespace, "xmlnsx" is an
    // ordinary attribute.
    return std::strncmp(name, "xmlns", 5) == 0 && (name[5] == '\0' || name[5] == ':');
}

struct reading {
    XML_Parser parser;
    xml_reader::attributes& wanted;
    const xml_reader::visitor& visit;
    xml_reader::ending how = xml_reader::ending::whole;
    uint64_t elements = 0;
    uint64_t attributes = 0;
    uint64_t namespaces = 0;
    uint32_t depth = 0;

    void stop(xml_reader::ending why)
    {
        // XML_Parse reports a deliberate stop as an error like others; this value lets read() tell
        // it from bad XML.
        how = why;
        XML_StopParser(parser, XML_FALSE);
    }
};

void XMLCALL start_element(void* data, const XML_Char* name, const XML_Char** attributes)
{
    reading& r = *static_cast<reading*>(data);
    uint32_t here = 0, declared = 0;
    // Expat hands over names and values in turn, ended by a null name. The parser is created
    // without namespace processing, so xmlns attributes are among them.
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        ++here;
        if (is_namespace_declaration(a[0]))
            ++declared;
    }
    r.attributes += here;
    r.namespaces += declared;
    // Checked before the visitor hears of the element, so one past a bound is not told. The bounds
    // are inclusive: depth 256 passes, 257 ends the reading.
    if (++r.elements > max_xml_elements || ++r.depth > max_xml_depth || here > max_xml_attributes_per_element ||
        r.attributes > max_xml_attributes || declared > max_xml_namespaces_per_element ||
        r.namespaces > max_xml_namespaces) {
        r.stop(xml_reader::ending::bound);
        return;
    }
    // The strings are reused from element to element; without this, an absent attribute would show
    // an earlier element's value.
    for (std::string& v : r.wanted.values)
        v.clear();
    for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
        const char* local = local_part(a[0]);
        // When "href" and "xlink:href" stand on one element, the later one wins.
        for (int i = 0; i < xml_reader::attributes::count; ++i)
            if (r.wanted.names[i] != nullptr && std::strcmp(local, r.wanted.names[i]) == 0)
                r.wanted.values[i] = a[1];
    }
    const char* local = local_part(name);
    if (!r.visit(local, std::strlen(local), r.wanted))
        r.stop(xml_reader::ending::stopped);
}

void XMLCALL end_element(void* data, const XML_Char*)
{
    --static_cast<reading*>(data)->depth;
}

// A DTD may declare entities that expand without end: none is read.
void XMLCALL start_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
{
    static_cast<reading*>(data)->stop(xml_reader::ending::doctype);
}

void XMLCALL entity_declared(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                             const XML_Char*, const XML_Char*, const XML_Char*)
{
    static_cast<reading*>(data)->stop(xml_reader::ending::doctype);
}

// Windows-1252, which some older books declare; expat knows UTF-8, UTF-16,
// ISO-8859-1 and US-ASCII of its own. The bytes 0x80 to 0x9F are
// characters here, five of them unassigned.
int XMLCALL unknown_encoding(void*, const XML_Char* name, XML_Encoding* info)
{
    static const char* const names[] = {"windows-1252", "cp1252", "x-cp1252"};
    bool known = false;
    for (const char* n : names) {
        size_t i = 0;
        // Setting bit 0x20 lowers letters and leaves digits and "-" as they are, so "Windows-1252"
        // matches the first name.
        while (n[i] != '\0' && name[i] != '\0' && (name[i] | 0x20) == n[i])
            ++i;
        known = known || (n[i] == '\0' && name[i] == '\0');
    }
    if (!known)
        return XML_STATUS_ERROR;
    static const int high[32] = {0x20AC, -1,     0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, -1,     0x017D, -1,
                                 -1,     0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, -1,     0x017E, 0x0178};
    // Byte 0x80 becomes high[0], U+20AC, while 0xE9 stays U+00E9. A -1 makes expat reject the byte
    // as malformed.
    for (int b = 0; b < 256; ++b)
        info->map[b] = b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

int XMLCALL external_entity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    return XML_STATUS_ERROR;
}

// Frees the parser however the reading ends.
struct parser_owner {
    XML_Parser parser = nullptr;
    ~parser_owner()
    {
        if (parser != nullptr)
            XML_ParserFree(parser);
    }
};

}  // namespace

bool xml_reader::is(const char* name, size_t length, const char* wanted)
{
    return std::strlen(wanted) == length && std::memcmp(name, wanted, length) == 0;
}

xml_reader::outcome xml_reader::read(const char* document, size_t size, attributes& wanted, const visitor& visit)
{
    static const XML_Memory_Handling_Suite memory = {counted_malloc, counted_realloc, counted_free};
    const std::lock_guard<std::mutex> one_at_a_time(reading_lock());
    parser_owner owner;
    memory_left = max_xml_memory;
    owner.parser = XML_ParserCreate_MM(nullptr, &memory, nullptr);
    if (owner.parser == nullptr)
        return {ending::bound, 0, 0};
    reading r{owner.parser, wanted, visit};
    XML_SetUserData(owner.parser, &r);
    XML_SetElementHandler(owner.parser, start_element, end_element);
    XML_SetStartDoctypeDeclHandler(owner.parser, start_doctype);
    XML_SetEntityDeclHandler(owner.parser, entity_declared);
    XML_SetExternalEntityRefHandler(owner.parser, external_entity);
    XML_SetUnknownEncodingHandler(owner.parser, unknown_encoding, nullptr);

    // In pieces, so that what the parser buffers is what a token needs.
    constexpr size_t piece = size_t(64) << 10;
    size_t at = 0;
    do {
        // A document of 150,000 bytes goes in as 65,536, 65,536 and 18,928, the last marked final.
        // An empty one still gets one final call, which expat answers with an error.
        const size_t n = size - at < piece ? size - at : piece;
        const bool last = at + n == size;
        if (XML_Parse(owner.parser, document + at, int(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            if (r.how != ending::whole)
                return {r.how, 0, 0};
            const XML_Error error = XML_GetErrorCode(owner.parser);
            // Running out of the allowance counts as passing a bound, not as bad XML.
            if (error == XML_ERROR_NO_MEMORY)
                return {ending::bound, 0, 0};
            return {ending::malformed, int32_t(error), uint64_t(XML_GetCurrentLineNumber(owner.parser))};
        }
        at += n;
    } while (at < size);
    return {ending::whole, 0, 0};
}

}  // namespace job
