// The two parts of a bitfile that a device takes: the decoded bitstream and
// the document without it. The session information and the download export
// both hand them over, so both build them here.
#pragma once

#include "tafpga/tBitfileDocument.h"
#include "tamur/tKvString.h"

// The bytes of the Bitstream text. -61070 for a BitstreamEncoding other than
// base64 (compared over the length of the element's own text, as stored
// bitfiles expect) or a damaged text; -52005 for a text above 4294967295
// characters.
tKvString decodeBitfileBitstream(const tBitfileDocument& document, tStatus& status);

// Marks the bitstream omitted from the document text; the mark stays.
void omitBitstream(tBitfileDocument& document);
// On a marked document, the size of its text: the declaration, LF, the root
// written flat, and a terminating zero byte. Reads the document only, so
// threads may ask at once.
u64 bitfileXmlSize(const tBitfileDocument& document);
// That text in buffer, which holds at least bitfileXmlSize bytes.
void writeBitfileXml(const tBitfileDocument& document, char* buffer, tStatus& status);
// That text as a counted string whose length counts the zero byte.
tKvString markedBitfileXml(const tBitfileDocument& document, tStatus& status);
// The same after marking the document.
tKvString bitfileXml(tBitfileDocument& document, tStatus& status);
