/*
 * Pins down the error codes of the vek exceptions and the rules for catching them. The first tests
 * cover the conversion from Win32 errors to HRESULTs; the later ones throw through caught_code,
 * which reports as a number which handler ran. Together they fix what a handler may rely on: the
 * root type catches the family, siblings stay apart, and the code survives a copy to the root.
 */
#include "stream/exception.h"

#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <type_traits>
#include <vector>

namespace {

// A positive error keeps its low 16 bits under 0x8007, so 259, which is 0x103, becomes 0x80070103.
// Zero and negative values pass through unchanged, so converting a result again does no harm.
TEST(hresult_from_win32, follows_the_win32_rule)
{
    struct row {
        int32_t error;
        uint32_t expected;
    };
    const row rows[] = {
        {0, 0x00000000u},            // success stays success
        {2, 0x80070002u},            // ERROR_FILE_NOT_FOUND
        {259, 0x80070103u},          // ERROR_NO_MORE_ITEMS
        {0x12345, 0x80072345u},      // only the low 16 bits survive
        {int32_t(0x8007000Eu), 0x8007000Eu},  // already an HRESULT
        {-1, 0xFFFFFFFFu},
    };
    for (const row& r : rows)
        EXPECT_EQ(uint32_t(vek::hresult_from_win32(r.error)), r.expected) << r.error;
}

#ifdef _WIN32
}  // namespace
#include <windows.h>
namespace {

TEST(hresult_from_last_error, reads_the_thread_last_error)
{
    SetLastError(ERROR_ACCESS_DENIED);
    // Must follow SetLastError directly, since other system calls in between could replace the
    // value.
    EXPECT_EQ(uint32_t(vek::hresult_from_last_error()), 0x80070005u);
    SetLastError(0);
    EXPECT_EQ(vek::hresult_from_last_error(), 0);
}
#endif

// Runs thrower under a handler for E. The result is the exception's own code if E belongs to the
// vek family, 2 for another E, 1 if something else was thrown, and 0 if nothing was.
template <typename E>
int32_t caught_code(const std::function<void()>& thrower)
{
    try {
        thrower();
    } catch (const E& e) {
        // The choice has to be made at compile time, because std::exception has no hresult member
        // and the other branch would not compile for it.
        if constexpr (std::is_base_of_v<vek::exception, E>)
            return e.hresult;
        else
            return 2;
    } catch (...) {
        return 1;  // escaped the handler under test
    }
    return 0;
}

TEST(exception, every_type_carries_its_code_and_is_caught_as_the_root)
{
    struct row {
        std::function<void()> thrower;
        uint32_t code;
    };
    const std::vector<row> rows = {
        {[] { throw vek::open_failed_exception(int32_t(0x80070002u)); }, 0x80070002u},
        {[] { throw vek::read_fault_exception(int32_t(0x8007001Eu)); }, 0x8007001Eu},
        {[] { throw vek::seek_exception(int32_t(0x80070019u)); }, 0x80070019u},
        {[] { throw vek::not_implemented_exception(); }, 0x80004001u},
        {[] { throw vek::no_more_items_exception(); }, 0x80070103u},
        {[] { throw vek::not_supported_exception(); }, 0x80070032u},
        {[] { throw vek::invalid_data_exception(); }, 0x8007000Du},
        {[] { throw vek::buffer_overflow_exception(); }, 0x8007006Fu},
        {[] { throw vek::write_fault_exception(); }, 0x8007001Du},
        {[] { throw vek::negative_seek_exception(); }, 0x80070083u},
        {[] { throw vek::out_of_memory_exception(); }, 0x8007000Eu},
        {[] { throw vek::array_bounds_exceeded_exception(); }, 0xC000008Cu},
        {[] { throw vek::integer_division_by_zero_exception(); }, 0xC0000094u},
    };
    for (const row& r : rows) {
        EXPECT_EQ(uint32_t(caught_code<vek::exception>(r.thrower)), r.code);
        // Nothing in the family is a std::exception.
        EXPECT_EQ(caught_code<std::exception>(r.thrower), 1);
    }
}

TEST(exception, siblings_do_not_catch_each_other)
{
    // negative_seek is not a kind of seek failure.
    EXPECT_EQ(caught_code<vek::seek_exception>([] { throw vek::negative_seek_exception(); }), 1);
    EXPECT_EQ(caught_code<vek::read_fault_exception>([] { throw vek::write_fault_exception(); }), 1);
    // The counterpart of the two escapes above: the matching handler does run, and the code 7
    // arrives as given, without conversion.
    EXPECT_EQ(uint32_t(caught_code<vek::seek_exception>([] { throw vek::seek_exception(7); })), 7u);
}

TEST(exception, is_one_trivially_copyable_code)
{
    static_assert(sizeof(vek::exception) == 4);
    // A derived type adds no data, so copying one into a vek::exception loses nothing but its
    // type.
    static_assert(sizeof(vek::integer_division_by_zero_exception) == 4);
    static_assert(std::is_trivially_copyable_v<vek::exception>);
    static_assert(!std::is_polymorphic_v<vek::exception>);
    vek::read_fault_exception original(int32_t(0x80070005u));
    vek::exception copy = original;
    EXPECT_EQ(uint32_t(copy.hresult), 0x80070005u);
}

}  // namespace
