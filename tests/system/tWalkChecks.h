/* The pass and fail count of a C walk through the exports. */
#ifndef TAVEL_WALK_CHECKS_H
#define TAVEL_WALK_CHECKS_H

#include <stdint.h>
#include <stdio.h>

static int passed = 0;
static int failed = 0;

static void check(int ok, const char* what) {
  if (ok) {
    ++passed;
  } else {
    ++failed;
    printf("FAILED: %s\n", what);
  }
}

static void checkCode(int32_t expected, int32_t status, const char* what) {
  if (expected != status) printf("  %s: expected %d, got %d\n", what, (int)expected, (int)status);
  check(expected == status, what);
}

#endif
