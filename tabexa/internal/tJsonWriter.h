// In-place JSON writer over a tJsonStatus buffer: each operation inserts one
// member (or array element) at a position and returns the position after it.
#pragma once

#include "tavelsrv/tTypes.h"

struct tJsonStatus;

// Asked for room when an insertion does not fit; returns the same position in
// the grown buffer, or null.
struct tJsonGrower {
  char* (*function)(char* position, tJsonStatus* argument);
  tJsonStatus* argument;
};

// At an opening bracket the member goes first, elsewhere (normally a closing
// bracket) at that place; a null position gives null.
char* jsonAddString(char* position, const char* key, const char* value, tJsonGrower grower);
char* jsonAddInt(char* position, const char* key, i32 value, tJsonGrower grower);
char* jsonAddUInt(char* position, const char* key, u32 value, tJsonGrower grower);
// Returns the position after the new "{}": minus one is its closing brace.
char* jsonAddObject(char* position, const char* key, tJsonGrower grower);

// Opens needed bytes (plus a comma where one is due) and returns where to
// write; null when the free room is too small, and nothing moves.
char* jsonMakeRoom(char* position, u64 needed);

u64 jsonEscapedLength(const char* text);
// Writes the escaped text and returns the byte after it.
char* jsonEscape(char* out, const char* text);
