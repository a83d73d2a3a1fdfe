#include "tafpga/tBitfileParts.h"

#include <cstring>

#include "tafpga/tBitfileInformation.h"
#include "tafpga/tBitstreamText.h"
#include "tamur/tString.h"

tKvString decodeBitfileBitstream(const tBitfileDocument& document, tStatus& status) {
  const tBitfileContent& bitfile = document.root.content;
  const auto& encoding = bitfile.BitstreamEncoding;
  // Each check runs only while no error is set, so the first failure is the one reported.
  if (!status.isError() && encoding.present &&
      strnicmpAscii(encoding.inner.value.text, "base64", encoding.inner.value.length) != 0)
    TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
  const tXmlText& text = bitfile.Bitstream.value;
  u64 decoded = 0;
  if (!status.isError() && text.length > 0xFFFFFFFFull)
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  if (!status.isError() && !measureBase64(text.text, text.length, &decoded))
    TAVEL_SET_STATUS(status, kStatusBitfileInvalid);
  // One byte beyond the text: the decoder writes ahead, and an empty text
  // still gets a buffer.
  tKvString bytes = tKvString::sized(text.length + 1, status);
  if (status.isError()) return bytes;
  // The buffer is sized by the text, so the length is cut to the bytes written: "TWE=" gets 5
  // bytes and ends with length 2.
  bytes.setLength(static_cast<u32>(decodeBase64(text.text, text.length, bytes.bytes())));
  return bytes;
}

void omitBitstream(tBitfileDocument& document) { document.root.content.Bitstream.setOmitted(true); }

u64 bitfileXmlSize(const tBitfileDocument& document) { return document.size(kXmlFlatFormat) + 1; }

void writeBitfileXml(const tBitfileDocument& document, char* buffer, tStatus& status) {
  if (status.isError()) return;
  memset(buffer, 0, bitfileXmlSize(document));
  document.write(kXmlFlatFormat, buffer, status);
}

tKvString markedBitfileXml(const tBitfileDocument& document, tStatus& status) {
  const u64 needed = status.isError() ? 0 : bitfileXmlSize(document);
  if (needed > 0xFFFFFFFFull) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
  tKvString text = tKvString::sized(needed, status);
  if (status.isError()) return text;
  writeBitfileXml(document, reinterpret_cast<char*>(text.bytes()), status);
  text.setLength(static_cast<u32>(needed));
  return text;
}

tKvString bitfileXml(tBitfileDocument& document, tStatus& status) {
  omitBitstream(document);
  return markedBitfileXml(document, status);
}
