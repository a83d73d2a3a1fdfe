// The base64 text of a bitfile's bitstream. libb64 passes over every byte
// outside its alphabet without a word, so a damaged text would reach the
// device as a damaged bitstream: the text is checked whole before decoding.
#pragma once

#include "tavelsrv/tTypes.h"

// The alphabet and white space anywhere, as the decoder passes over it; a last
// group of two or three letters, with its correct padding or none; '=' only
// at the end. On success *decodedLength is the byte count.
[[nodiscard]] bool measureBase64(const char* text, u64 length, u64* decodedLength);

// Decodes a text that measureBase64 accepted; out has room for its decoded
// length + 1 (the decoder writes the next byte's first bits ahead). Returns
// the bytes written. Texts longer than libb64's int are fed in pieces.
u64 decodeBase64(const char* text, u64 length, u8* out);
