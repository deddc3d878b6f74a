# The third-party libraries, built by scripts/deps from Debian's source
# packages into a cache outside the tree. scripts/deps writes the prefixes of
# this build's target to deps.cmake in the build folder (scripts/configure,
# scripts/fuzz and scripts/bench run it); this file makes imported targets of
# them:
#   quessel::expat         XML parser
#   quessel::lzma          liblzma
#   quessel::libarchive    readers of zip, rar, rar5, 7z and tar; links lzma, zlib (and bcrypt on Windows)
#   quessel::webp_decoder  WebP decoding
#   quessel::webp_demux    WebP container (animation, metadata)
#   quessel::webp          the whole library, encoder included: for tests that make WebP fixtures
# A static link takes only the objects a program calls, so linking the decoder
# alone adds no encoder code.
set(QUESSEL_DEPS_FILE "${CMAKE_BINARY_DIR}/deps.cmake" CACHE FILEPATH
    "The third-party prefixes scripts/deps wrote for this build")

if(WIN32)
    set(quessel_deps_target mingw)
elseif(QUESSEL_SANITIZE OR QUESSEL_FUZZ)
    set(quessel_deps_target native)
else()
    set(quessel_deps_target release)
endif()

if(NOT EXISTS "${QUESSEL_DEPS_FILE}")
    message(FATAL_ERROR "The third-party libraries of this build are missing: no ${QUESSEL_DEPS_FILE}.\n"
        "Build them with: scripts/deps ${quessel_deps_target}=${QUESSEL_DEPS_FILE}\n"
        "(scripts/configure, scripts/fuzz and scripts/bench do this themselves).")
endif()
# A new version or recipe writes new prefixes: the build configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${QUESSEL_DEPS_FILE}")
include("${QUESSEL_DEPS_FILE}")
if(NOT QUESSEL_DEPS_TARGET STREQUAL quessel_deps_target)
    message(FATAL_ERROR "${QUESSEL_DEPS_FILE} holds the ${QUESSEL_DEPS_TARGET} libraries; this build needs "
        "the ${quessel_deps_target} ones: scripts/deps ${quessel_deps_target}=${QUESSEL_DEPS_FILE}")
endif()

find_package(Threads REQUIRED)

# quessel_dep(NAME PACKAGE LIBRARY [DEFINES ...] [LINKS ...])
function(quessel_dep name package library)
    cmake_parse_arguments(D "" "" "DEFINES;LINKS" ${ARGN})
    set(prefix "${QUESSEL_DEPS_${package}}")
    if(NOT EXISTS "${prefix}/lib/${library}" OR NOT IS_DIRECTORY "${prefix}/include")
        message(FATAL_ERROR "${package}: no ${prefix}/lib/${library}. "
            "Build it with: scripts/deps ${quessel_deps_target}=${QUESSEL_DEPS_FILE}")
    endif()
    add_library(quessel::${name} STATIC IMPORTED GLOBAL)
    set_target_properties(quessel::${name} PROPERTIES
        IMPORTED_LOCATION "${prefix}/lib/${library}"
        INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include"
        INTERFACE_COMPILE_DEFINITIONS "${D_DEFINES}"
        INTERFACE_LINK_LIBRARIES "${D_LINKS}")
endfunction()

if(WIN32)
    set(quessel_static_expat XML_STATIC)
    set(quessel_static_lzma LZMA_API_STATIC)
    set(quessel_archive_system bcrypt)
else()
    set(quessel_threads Threads::Threads)
    set(quessel_math m)
endif()

# Built with DTD support, so that its header declares the amplification limits.
quessel_dep(expat expat libexpat.a DEFINES ${quessel_static_expat} XML_DTD)
quessel_dep(lzma xz_utils liblzma.a DEFINES ${quessel_static_lzma} LINKS ${quessel_threads})
quessel_dep(libarchive libarchive libarchive.a DEFINES LIBARCHIVE_STATIC
    LINKS quessel::lzma ZLIB::ZLIB ${quessel_archive_system})
quessel_dep(webp libwebp libwebp.a LINKS ${quessel_threads} ${quessel_math})
quessel_dep(webp_demux libwebp libwebpdemux.a LINKS quessel::webp)
add_library(quessel::webp_decoder INTERFACE IMPORTED GLOBAL)
set_target_properties(quessel::webp_decoder PROPERTIES INTERFACE_LINK_LIBRARIES quessel::webp)
