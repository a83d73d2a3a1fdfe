// Rewrites the compilation results of a program that streams through the
// scan interface so that they describe the scan interface's resources.
#pragma once

#include "tamur/tString.h"
#include "tavelsrv/tStatusCodes.h"

// More specialty digital blocks than this is no layout we can describe: the
// text then passes through unchanged.
constexpr u32 kMaxSpecialtyDigitalBlocks = 1024;

// 0 after a pass-through or a rewrite; -63034 when the text is not a
// CompilationResults element; -52000 when the parser or a built string could
// not allocate. Output is replaced only on success.
[[nodiscard]] i32 buildScanInterfaceCompilationResults(const tString& input, tString& output);
