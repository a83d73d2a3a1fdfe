// The few facts a board takes from the bitfile XML handed to a download: the
// signature it shows in its signature registers, where those are, whether the
// program starts by itself, and where the interrupt status register is.
#pragma once

#include "tavelsrv/tTypes.h"

struct tSimBitfileFacts {
  u32 signature[4] = {0, 0, 0, 0};
  u32 signatureAddress = 0;
  u32 interruptStatusAddress = 0;
  u8 hasSignature = 0;
  u8 hasSignatureAddress = 0;
  u8 hasInterruptStatus = 0;
  u8 autoRun = 0;
};

// Reads the facts as the library reads them (the target class's register base,
// "%u" offsets, its Boolean reader), so the signature lands where a session
// looks for it. Reads only within [xml, xml + length); a fact it cannot read
// stays unset.
void scanSimBitfile(const char* xml, u64 length, tSimBitfileFacts& facts);
