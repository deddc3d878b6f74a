#pragma once

// Calls into each third-party library the DLL may link: the readers of every
// archive format libarchive is built with, liblzma's decoder, expat's parser,
// libwebp's decoder and demuxer. Returns 0 when each answers; otherwise a bit
// per library that did not.
extern "C"
#ifdef QUESSEL_PROBE_DLL
    __declspec(dllexport)
#endif
    int third_party_probe();
