#include "shell/installed_picture_extensions.h"

#include "tests/imaging/picture_support.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

bool matches(const job::picture_extensions& e, const char* name) { return e.matches(vek::linked_array<char>(name)); }

// Run alone in a process of its own as well (tests/shell/CMakeLists.txt),
// where the threads make the first calls of the process.
TEST(picture_extensions, installed_are_the_machines_decoders)
{
    EXPECT_EQ(installed_picture_extensions(nullptr), nullptr);
    std::vector<const job::picture_extensions*> seen(4, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = installed_picture_extensions(test_factory()); });
    for (std::thread& t : threads)
        t.join();

    const job::picture_extensions* e = installed_picture_extensions(test_factory());
    ASSERT_NE(e, nullptr);
    for (const job::picture_extensions* s : seen)
        EXPECT_EQ(s, e);  // asked once
    // WebP is decoded by the handler itself, with or without a codec.
    for (const char* name : {"a.png", "b.JPG", "c.gif", "d.bmp", "e.tiff", "f.ico", "g.webp", "h.WebP"})
        EXPECT_TRUE(matches(*e, name)) << name;
    for (const char* name : {"readme.txt", "ComicInfo.xml", "comicbox.yaml", "inner.zip"})
        EXPECT_FALSE(matches(*e, name)) << name;
}

}  // namespace
