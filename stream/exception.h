#pragma once

#include <cstdint>

namespace vek {

// The whole report of a failure is its HRESULT: no message, no virtual
// functions, no std::exception base, so an exception is one 32-bit value.
struct exception {
    explicit exception(int32_t code) : hresult(code) {}
    int32_t hresult;
};

struct open_failed_exception : exception {
    explicit open_failed_exception(int32_t code) : exception(code) {}
};

struct read_fault_exception : exception {
    explicit read_fault_exception(int32_t code) : exception(code) {}
};

struct seek_exception : exception {
    explicit seek_exception(int32_t code) : exception(code) {}
};

struct not_implemented_exception : exception {
    not_implemented_exception() : exception(int32_t(0x80004001u)) {}
};

struct no_more_items_exception : exception {
    no_more_items_exception() : exception(int32_t(0x80070103u)) {}
};

struct not_supported_exception : exception {
    not_supported_exception() : exception(int32_t(0x80070032u)) {}
};

struct invalid_data_exception : exception {
    invalid_data_exception() : exception(int32_t(0x8007000Du)) {}
};

struct buffer_overflow_exception : exception {
    buffer_overflow_exception() : exception(int32_t(0x8007006Fu)) {}
};

struct write_fault_exception : exception {
    write_fault_exception() : exception(int32_t(0x8007001Du)) {}
};

struct negative_seek_exception : exception {
    negative_seek_exception() : exception(int32_t(0x80070083u)) {}
};

struct out_of_memory_exception : exception {
    out_of_memory_exception() : exception(int32_t(0x8007000Eu)) {}
};

struct array_bounds_exceeded_exception : exception {
    array_bounds_exceeded_exception() : exception(int32_t(0xC000008Cu)) {}
};

struct integer_division_by_zero_exception : exception {
    integer_division_by_zero_exception() : exception(int32_t(0xC0000094u)) {}
};

// Codes the library raises for failures it detects itself.
constexpr int32_t read_fault_code = int32_t(0x8007001Eu);  // ERROR_READ_FAULT
constexpr int32_t seek_fault_code = int32_t(0x80070019u);  // ERROR_SEEK

// The HRESULT_FROM_WIN32 rule: zero and negative values pass through,
// positive ones keep their low 16 bits under the Win32 facility.
constexpr int32_t hresult_from_win32(int32_t error)
{
    return error <= 0 ? error : int32_t((uint32_t(error) & 0xFFFFu) | 0x80070000u);
}

#ifdef _WIN32
// Call right after the failing Win32 call, before anything can change the
// thread's last error.
int32_t hresult_from_last_error();
#endif

}  // namespace vek
