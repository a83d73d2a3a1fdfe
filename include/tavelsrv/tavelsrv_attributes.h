/* TaVelSrv attribute numbers: of devices (TaVelSrv_device_get32, _set32,
 * _getString, _setString) and of hosts (TaVelSrv_host_get32, _set32,
 * _getString). Numeric and string numbers are separate spaces: the same
 * number names two unrelated things. The meaning of a device attribute
 * belongs to the device; these are the ones this library itself sets or
 * reads. */
#ifndef TAVELSRV_TAVELSRV_ATTRIBUTES_H
#define TAVELSRV_TAVELSRV_ATTRIBUTES_H

/* Numeric device attributes. */
enum {
  TAVELSRV_DEVICE_U32_DEVICE_IDENTIFIER = 2,        /* the board identifier; the keep-alive ping */
  TAVELSRV_DEVICE_U32_DEVICE_CLASS = 6,             /* class code of the board */
  TAVELSRV_DEVICE_U32_LEGACY_SERVER_VERSION = 14,   /* an old server's version word */
  TAVELSRV_DEVICE_U32_PEER_BYTE_ORDER_SWAPPED = 16, /* the peer's byte order differs */
  TAVELSRV_DEVICE_U32_INTERRUPT_ENABLE_ADDRESS = 17,
  TAVELSRV_DEVICE_U32_DOWNLOAD_PHASE = 23,          /* 2 begin, 4 cleaned up, 6 end */
  TAVELSRV_DEVICE_U32_RESELECT_ACCESS_PATH = 25,
  TAVELSRV_DEVICE_U32_DROPPED_FOR_RESTRICTED_PEER = 34,
  TAVELSRV_DEVICE_U32_INTERRUPTS_ENABLED = 35,
  TAVELSRV_DEVICE_U32_DOWNLOAD_PERMITTED = 36,
  TAVELSRV_DEVICE_U32_DIAGRAM_RESET_ADDRESS = 37,
  TAVELSRV_DEVICE_U32_REGISTER_BUS_WIDTH = 38,
  TAVELSRV_DEVICE_U32_VI_CONTROL_ADDRESS = 39,
  TAVELSRV_DEVICE_U32_RESET_ON_LAST_CLOSE = 40,
  TAVELSRV_DEVICE_U32_HIDDEN_FROM_RESTRICTED_PEER = 41, /* a restricted peer reads 0 */
  TAVELSRV_DEVICE_U32_BITSTREAM_VERSION = 45,
  TAVELSRV_DEVICE_U32_BITFILE_LOADED = 48,
  TAVELSRV_DEVICE_U32_DOWNLOAD_PREPARATION = 58,
  TAVELSRV_DEVICE_U32_DOWNLOAD_CHECK = 65,
  TAVELSRV_DEVICE_U32_ANSWERED_ONE_BEFORE_3_6 = 74,
  TAVELSRV_DEVICE_U32_CHILD_DEVICES_READY = 79,
  TAVELSRV_DEVICE_U32_CHILD_DEVICES_STATUS = 81,
  TAVELSRV_DEVICE_U32_DEVICE_KEEPS_BITFILE = 82,
  TAVELSRV_DEVICE_U32_OPEN_ATTRIBUTE = 87,
  /* Peer-to-peer endpoint of FIFO n: TAVELSRV_DEVICE_U32_P2P_ENDPOINT_BASE + n,
   * n below TAVELSRV_DEVICE_U32_P2P_ENDPOINT_FIFOS; a remote session refuses
   * reads of 1000 to 1256. */
  TAVELSRV_DEVICE_U32_P2P_ENDPOINT_BASE = 1000,
  TAVELSRV_DEVICE_U32_P2P_ENDPOINT_FIFOS = 256,
  TAVELSRV_DEVICE_U32_REMOTE_REFUSED_FIRST = 1000,
  TAVELSRV_DEVICE_U32_REMOTE_REFUSED_LAST = 1256
};

/* String device attributes. */
enum {
  TAVELSRV_DEVICE_STRING_PERSONALITY = 1,    /* one item per line */
  TAVELSRV_DEVICE_STRING_RESOURCE_NAME = 2,  /* a remote session has its URL prefix in front */
  TAVELSRV_DEVICE_STRING_COMPILATION_RESULTS = 3,
  TAVELSRV_DEVICE_STRING_TARGET_IDENTIFIERS = 4,
  TAVELSRV_DEVICE_STRING_SECOND_TARGET_IDENTIFIERS = 6,
  TAVELSRV_DEVICE_STRING_BITFILE_TEXT = 14
};

/* Numeric host attributes. */
enum {
  TAVELSRV_HOST_U32_VERSION = 0,                     /* this library's version word */
  TAVELSRV_HOST_U32_OLDEST_COMPATIBLE_VERSION = 1,   /* the oldest compatible version word */
  TAVELSRV_HOST_U32_SERVER_PORT = 2,                 /* RpcServerPort */
  TAVELSRV_HOST_U32_RPC_TIMEOUT = 3,                 /* RpcTimeout, seconds */
  TAVELSRV_HOST_U32_DEVICE_DISCOVERY_TIMEOUT = 4,
  TAVELSRV_HOST_U32_FULL_ACCESS = 5,                 /* 1 when the caller has full access */
  TAVELSRV_HOST_U32_RPC_SESSION_TIMEOUT = 6,         /* RpcSessionTimeout, seconds */
  TAVELSRV_HOST_U32_TABLE_SEGMENT_SIZE = 7,
  TAVELSRV_HOST_U32_DRIVER_INITIALIZE_TIMEOUT = 9
};

/* String host attributes. */
enum {
  TAVELSRV_HOST_STRING_ALL_ALIASES = 0,
  TAVELSRV_HOST_STRING_ONE_ALIAS = 1,
  TAVELSRV_HOST_STRING_DEVICE_ACCESS = 2,   /* the device access list */
  TAVELSRV_HOST_STRING_RECENT_DEVICES = 3
};

#endif
