// Client layers: between the remote session (or host proxy) and the flatten
// filter, each rewrites or refuses what a server below its version cannot take.
#pragma once

#include "TaVelSrv/remote/tVersionLayer.h"

// X(layer, factory, server version below which it is inserted)
#define TAVEL_CLIENT_VERSION_LAYERS(X)                                \
  X(tTransport1500ToPre1500, wrapIfOlder_1500ToPre1500, kVersion15_0) \
  X(tTransport1310To1300, wrapIfOlder_1310To1300, kVersion13_1)       \
  X(tTransport1200To410, wrapIfOlder_1200To410, kVersion12_0)         \
  X(tTransport400To360, wrapIfOlder_400To360, kVersion4_0)            \
  X(tTransport360To350, wrapIfOlder_360To350, kVersion3_6)            \
  X(tTransport350To340, wrapIfOlder_350To340, kVersion3_5)            \
  X(tTransport330To320, wrapIfOlder_330To320, kVersion3_3)            \
  X(tHostTransport330To320, wrapHostIfOlder_330To320, kVersion3_3)    \
  X(tTransport320To310, wrapIfOlder_320To310, kVersion3_2)            \
  X(tTransport310To300, wrapIfOlder_310To300, kVersion3_1)            \
  X(tHostTransport310To300, wrapHostIfOlder_310To300, kVersion3_1)    \
  X(tTransport300To240, wrapIfOlder_300To240, kVersion3_0)            \
  X(tHostTransport300To240, wrapHostIfOlder_300To240, kVersion3_0)    \
  X(tTransport240To230, wrapIfOlder_240To230, kVersion2_4)            \
  X(tTransport230To220, wrapIfOlder_230To220, kVersion2_3)            \
  X(tTransport220To210, wrapIfOlder_220To210, kVersion2_2)

#define TAVEL_CLIENT_LAYER_DECLARATION(layer, factory, below) \
  TAVEL_DECLARE_VERSION_LAYER(layer)                          \
  void factory(u32 peerVersion, tTransport*& top, tStatus& status);
TAVEL_CLIENT_VERSION_LAYERS(TAVEL_CLIENT_LAYER_DECLARATION)
#undef TAVEL_CLIENT_LAYER_DECLARATION

// The "kubo" class code as a u32, first character in the most significant byte.
constexpr u32 kDeviceClassKubo = 0x6B75626Fu;
