#pragma once

#include "archive/work_account.h"

namespace vek {

// What the inflate readers of one walk may still deliver between them is
// the remaining share of the walk's account. The decompressed bytes of
// every member stay in memory while the walk holds the member, so a
// per-member ceiling alone lets nested archives multiply it. Bytes once
// delivered stay spent: the account bounds all a walk inflates.
using inflate_budget = work_account;

}  // namespace vek
