/*
 * Gives the tool's messages their shared parts: the command's name, UTF-8 text and error codes in
 * words.
 */
#include "tools/messages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

std::string command_name()
{
    const char* named = std::getenv("QUESSEL_THUMB_COMMAND");
    // A variable set to nothing counts as unset.
    return named != nullptr && *named != '\0' ? named : "quessel-thumb";
}

std::string narrow(const std::wstring& text)
{
    // With length -1 the count includes the terminator, so "é" gives 3 and the string keeps 2; a
    // failure gives 0 and an empty string.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size_t(bytes > 0 ? bytes - 1 : 0), '\0');
    if (bytes > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], bytes, nullptr, nullptr);
    return result;
}

std::string hex_code(uint32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", (unsigned long)code);
    return text;
}

std::string words_of(HRESULT hr)
{
    // Win32 errors are looked up by their bare number: 0x80070002 becomes 2.
    const DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? DWORD(HRESULT_CODE(hr)) : DWORD(hr);
    wchar_t text[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text / sizeof text[0], nullptr);
    // Trims the message's ending so the number can follow on the same line.
    while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L' ' || text[n - 1] == L'.'))
        --n;
    const std::string number = hex_code(uint32_t(hr));
    if (n == 0)
        return std::string("error ") + number;
    return narrow(std::wstring(text, n)) + " (" + number + ")";
}
