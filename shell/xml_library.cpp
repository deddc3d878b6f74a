/*
 * Loads the XML reader DLL at construction, then walks a document's elements in one forward pass
 * for a visitor. The constructor sets create on success, and read checks it before anything else,
 * making a fresh reader and input stream for each call. The caller's attributes object is both
 * request and result: its names stay as given, while its values are refilled for each element
 * before the visitor sees them.
 */
#include "shell/xml_library.h"

#include <shlwapi.h>
#include <wrl/client.h>
#include <xmllite.h>

using Microsoft::WRL::ComPtr;

namespace {

constexpr IID iid_xml_reader = {0x7279FC81, 0x709D, 0x4095, {0xB6, 0x3D, 0x69, 0xFE, 0x4B, 0x0D, 0x90, 0x30}};

std::string utf8_of(const wchar_t* text, UINT length)
{
    if (length == 0)
        return std::string();
    // The first call only measures. With an explicit length no terminator is counted or written: a
    // lone U+00E9 is length 1 and gives 2 bytes.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::string();
    std::string out(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, int(length), &out[0], bytes, nullptr, nullptr);
    return out;
}

}  // namespace

xml_library::xml_library()
{
    // The system folder's copy only: never one planted beside a document.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH - 16);
    // A buffer too small makes the call return the size it needs, hence the upper check. The 16
    // kept free hold the 12 characters appended below and their terminator.
    if (length == 0 || length >= MAX_PATH - 16) {
        error = GetLastError();
        return;
    }
    lstrcpyW(path + length, L"\\xmllite.dll");
    module = LoadLibraryW(path);
    if (module != nullptr)
        create = reinterpret_cast<create_function>(reinterpret_cast<void*>(GetProcAddress(module, "CreateXmlReader")));
    // Reached both when the DLL did not load and when it lacks the export.
    if (create == nullptr)
        error = GetLastError();
}

xml_library::~xml_library()
{
    if (module != nullptr)
        FreeLibrary(module);
}

bool xml_library::is(const wchar_t* name, UINT length, const wchar_t* wanted)
{
    return UINT(lstrlenW(wanted)) == length &&
           CompareStringOrdinal(name, int(length), wanted, int(length), FALSE) == CSTR_EQUAL;
}

HRESULT xml_library::read(const std::vector<char>& document, attributes& wanted, const visitor& visit) const
{
    if (create == nullptr)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    ComPtr<IXmlReader> reader;
    HRESULT hr = create(iid_xml_reader, reinterpret_cast<void**>(reader.GetAddressOf()), nullptr);
    if (FAILED(hr))
        return hr;
    hr = reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
    if (SUCCEEDED(hr))
        hr = reader->SetProperty(XmlReaderProperty_MaxElementDepth, 256);
    if (FAILED(hr))
        return hr;
    ComPtr<IStream> input;
    // Attach takes over the new stream's reference without adding one.
    input.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()), UINT(document.size())));
    if (input == nullptr)
        return E_OUTOFMEMORY;
    hr = reader->SetInput(input.Get());
    if (FAILED(hr))
        return hr;
    XmlNodeType type;
    while ((hr = reader->Read(&type)) == S_OK) {
        if (type != XmlNodeType_Element)
            continue;
        const wchar_t* name = nullptr;
        UINT name_length = 0;
        if (FAILED(hr = reader->GetLocalName(&name, &name_length)))
            return hr;
        // The name's buffer is the reader's until the next move.
        const std::wstring element(name, name_length);
        // Otherwise an attribute missing here would show the previous element's value.
        for (std::string& v : wanted.values)
            v.clear();
        for (HRESULT at = reader->MoveToFirstAttribute(); at == S_OK; at = reader->MoveToNextAttribute()) {
            if (FAILED(hr = reader->GetLocalName(&name, &name_length)))
                return hr;
            for (int i = 0; i < attributes::count; ++i) {
                if (wanted.names[i] != nullptr && is(name, name_length, wanted.names[i])) {
                    const wchar_t* value = nullptr;
                    UINT value_length = 0;
                    if (FAILED(hr = reader->GetValue(&value, &value_length)))
                        return hr;
                    // Local names carry no prefix, so a:id="1" followed by b:id="2" leaves "2".
                    wanted.values[i] = utf8_of(value, value_length);
                }
            }
        }
        if (!visit(element.c_str(), UINT(element.size()), wanted))
            return S_OK;
    }
    // Read answers S_FALSE at the end of the input, which counts as success here.
    return hr == S_FALSE ? S_OK : hr;
}
