// SPDX-License-Identifier: MIT
// The Windows API as every Windows file here includes it: without the min and max macros, which
// would break std::min and std::max, and without the parts no file uses.
#pragma once

// clang-format off
#ifndef NOMINMAX  // the C++ runtime's headers may have defined it already
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// clang-format on
