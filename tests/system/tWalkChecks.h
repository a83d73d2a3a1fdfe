/* The pass and fail count of a C walk through the exports, and the board
 * controls of the device library the walk's library loaded. */
#ifndef TAVEL_WALK_CHECKS_H
#define TAVEL_WALK_CHECKS_H

#include <dlfcn.h>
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

/* The loaded copy of the device library, or null. */
static void* loadedBoardLibrary(void) {
  return dlopen("libtaveldevenum.so", RTLD_NOW | RTLD_NOLOAD);
}

static void* boardControl(void* library, const char* name) {
  void* address = library ? dlsym(library, name) : NULL;
  if (!address) printf("  board control %s not found\n", name);
  return address;
}

#endif
