#pragma once

#include <windows.h>
#include <objidl.h>

#include <functional>
#include <string>
#include <vector>

// Windows' XmlLite (xmllite.dll from the system folder), loaded for as long
// as this object lives. Resolved at run time: the DLL then imports nothing
// beyond what every Windows has linked to it.
class xml_library {
public:
    xml_library();
    ~xml_library();
    xml_library(const xml_library&) = delete;
    xml_library& operator=(const xml_library&) = delete;

    // Whether the reader can be made; the load's error otherwise.
    bool loaded() const noexcept { return create != nullptr; }
    DWORD load_error() const noexcept { return error; }

    // One element's attributes asked for by local name, their values as
    // UTF-8 (empty when the element has none of that name).
    struct attributes {
        static constexpr int count = 8;
        const wchar_t* names[count] = {};
        std::string values[count];
    };
    // Told each element's local name and the attributes asked for; false
    // ends the reading.
    using visitor = std::function<bool(const wchar_t* name, UINT length, attributes& found)>;

    // Reads the document's elements in order, DTDs prohibited (no entity
    // is ever expanded) and elements nested at most 256 deep. S_OK at the
    // end or when the visitor stops; otherwise the reader's error, the
    // elements before it told.
    HRESULT read(const std::vector<char>& document, attributes& wanted, const visitor& visit) const;

    // Whether a local name is the one wanted.
    static bool is(const wchar_t* name, UINT length, const wchar_t* wanted);

private:
    using create_function = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);
    HMODULE module = nullptr;
    create_function create = nullptr;
    DWORD error = 0;
};
