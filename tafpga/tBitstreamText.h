// The base64 text of a bitfile's bitstream. libb64 passes over every byte
// outside its alphabet without a word, so a damaged text would reach the
// device as a damaged bitstream: the text is checked whole before decoding.
#pragma once

#include "tavelsrv/tTypes.h"

// The alphabet, white space between characters and '=' only as the correct
// padding of the last group. On success *decodedLength is the byte count.
[[nodiscard]] bool measureBase64(const char* text, u64 length, u64* decodedLength);

// Decodes a text that measureBase64 accepted; out has room for its decoded
// length + 1 (the decoder writes the next byte's first bits ahead). Returns
// the bytes written. Texts longer than libb64's int are fed in pieces.
u64 decodeBase64(const char* text, u64 length, u8* out);
