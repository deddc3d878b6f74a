#pragma once

#include "tools/explain_trace.h"

#include <string>
#include <vector>

// What --explain prints of one traced job, line by line: for the comic
// rule the pages it tried; for the walk how the archive is read, each
// entry the job met with the size its records declare and what the job
// made of it, and then where and why the job stopped. Entries past that
// point were never read, and are not listed. When there is no thumbnail
// the last line says why.
std::vector<std::string> explanation(const explain_trace& trace);

// Why the job made no thumbnail, in one sentence, for a job that made
// none. walk_told: the walk's error has been said already.
std::string why_none(const explain_trace& trace, bool walk_told = false);
