// Writes the WebP seeds of the header and WebP fuzzers into the folders
// given: pictures made with libwebp's own encoder (lossy, lossy with alpha,
// lossless with alpha, 1 x 1), an animation of two frames, and lossless
// streams naming many Huffman groups (fuzz/make-webp-seeds runs it).

#include "tests/imaging/webp_fixtures.h"

#include <cstdio>
#include <string>

using namespace webp_testing;

static void write(const std::string& folder, const char* name, const bytes& b)
{
    const std::string path = folder + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(b.data(), 1, b.size(), f) != b.size()) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

int main(int argc, char** argv)
{
    const bytes lossy = encoded(40, 30, false, false);
    const bytes lossless = encoded(40, 30, true, true);
    const struct {
        const char* name;
        bytes b;
    } seeds[] = {
        {"libwebp-lossy.webp", lossy},
        {"libwebp-lossy-alpha.webp", encoded(40, 30, true, false)},
        {"libwebp-lossless-alpha.webp", lossless},
        {"libwebp-1x1.webp", encoded(1, 1, false, false)},
        {"animation.webp",
         animation(64, 48, {{4, 6, 40, 30, image_chunks(lossy)}, {0, 0, 40, 30, image_chunks(lossless)}})},
        {"huffman-groups.webp", vp8l_groups(64, 64, 200)},
    };
    for (int i = 1; i < argc; ++i)
        for (const auto& s : seeds)
            write(argv[i], s.name, s.b);
    return 0;
}
