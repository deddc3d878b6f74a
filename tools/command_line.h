#pragma once

#include "job/cover_rule.h"

#include <string>
#include <vector>

// What quessel-thumb was asked to do:
//
//   quessel-thumb ARCHIVE OUT.png [--size N] [--cover first-picture|comic|book]
//   quessel-thumb ARCHIVE OUT.png --route extract [--width W --height H --depth D] [--cover first-picture|comic|book]
//   quessel-thumb --explain ARCHIVE [--cover first-picture|comic|book]
class command_line {
public:
    enum class cover_choice { by_extension, first_picture, comic, book };

    std::wstring archive;  // as the user gave them, for messages
    std::wstring output;
    bool explain = false;
    bool extract = false;
    long size = 256;
    long width = 256;
    long height = 256;
    long depth = 32;
    cover_choice cover = cover_choice::by_extension;

    // Reads the arguments. Options that do not apply are refused, never
    // dropped. Returns -1 when there is work to do; otherwise the exit
    // status, after printing the help or what is wrong with the usage.
    int parse(int argc, wchar_t** argv);

    // The rule the user chose, or the one registration gives the
    // extension: page order for .cbz, the first member for anything else.
    job::cover_rule rule() const;
};

// A mistake in the command line, or a program that cannot start: what is
// wrong, then the usage. Returns the exit status 2.
int usage(const std::string& problem);
