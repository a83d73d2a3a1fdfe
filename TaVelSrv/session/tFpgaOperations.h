// The fpga operations that the exported fpga family and the FPGA control
// logic share. They run on a device session that the caller already holds
// under an access holder and take no lock of their own.
#pragma once

#include "tavelsrv/device/tFpgaSession.h"
#include "tavelsrv/tKvRuntimeFunctions.h"

// The rewritten compilation results as string attribute 3; a text the
// rewriter leaves alone is written as the empty text.
void fpgaGetCompilationResultsImpl(tFpgaSession* session, const tKvHandle results, tStatus& status);

// Declares each FIFO of a {u32 count; tDmaChannel records} block, then
// commits with configSet(0). A count of 0 calls nothing; a null block or a
// count of 2^31 or more is -52005.
void fpgaReconfigureDmaChannels(tFpgaSession* session, const tKvHandle channels, tStatus& status);

// Hands the bitstream and the document to the device. Null or
// negative-length counted strings are -52005; an empty one reaches the device
// as a null pointer with length 0.
void fpgaDownloadImpl(tFpgaSession* session, const tKvHandle bitstream, const tKvHandle document,
                      tStatus& status);
