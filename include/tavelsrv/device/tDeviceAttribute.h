// The device attribute numbers this library sets or reads. Their meaning
// belongs to the device side; numeric and string numbers are separate spaces,
// so the same number names two unrelated things.
#pragma once

#include "tavelsrv/tTypes.h"
#include "tavelsrv/tavelsrv_attributes.h"

struct tDeviceAttribute {
  // get32 and set32.
  struct tNumeric {
    // Keep-alive ping; old servers answer it with the board identifier.
    static constexpr u32 kDeviceIdentifier = TAVELSRV_DEVICE_U32_DEVICE_IDENTIFIER;
    // Class code that the 2.3-to-2.2 layer makes up for old servers.
    static constexpr u32 kDeviceClass = TAVELSRV_DEVICE_U32_DEVICE_CLASS;
    // Servers without the version query answer this read with their version word.
    static constexpr u32 kLegacyServerVersion = TAVELSRV_DEVICE_U32_LEGACY_SERVER_VERSION;
    // Peer byte order differs; written 0 for every served session, the one write a
    // restricted peer may make, and the reason the transport end swaps FIFO elements.
    static constexpr u32 kPeerByteOrderSwapped = TAVELSRV_DEVICE_U32_PEER_BYTE_ORDER_SWAPPED;
    // Address of the InterruptEnable register, written before interrupts go on.
    static constexpr u32 kInterruptEnableAddress = TAVELSRV_DEVICE_U32_INTERRUPT_ENABLE_ADDRESS;
    // Download phase; values kDownloadPhase* below.
    static constexpr u32 kDownloadPhase = TAVELSRV_DEVICE_U32_DOWNLOAD_PHASE;
    // A successful write makes the reference export choose the access path again.
    static constexpr u32 kReselectAccessPath = TAVELSRV_DEVICE_U32_RESELECT_ACCESS_PATH;
    // Writes from a restricted peer are dropped without an error.
    static constexpr u32 kDroppedForRestrictedPeer =
        TAVELSRV_DEVICE_U32_DROPPED_FOR_RESTRICTED_PEER;
    // Interrupts on (1) or off (0).
    static constexpr u32 kInterruptsEnabled = TAVELSRV_DEVICE_U32_INTERRUPTS_ENABLED;
    // Download permitted: written 0 when a download begins, read as a Boolean.
    static constexpr u32 kDownloadPermitted = TAVELSRV_DEVICE_U32_DOWNLOAD_PERMITTED;
    // Address of the DiagramReset register.
    static constexpr u32 kDiagramResetAddress = TAVELSRV_DEVICE_U32_DIAGRAM_RESET_ADDRESS;
    // Width of the register bus.
    static constexpr u32 kRegisterBusWidth = TAVELSRV_DEVICE_U32_REGISTER_BUS_WIDTH;
    // Address of the ViControl register.
    static constexpr u32 kViControlAddress = TAVELSRV_DEVICE_U32_VI_CONTROL_ADDRESS;
    // Reset the FPGA when the last session closes, written just before the close.
    static constexpr u32 kResetOnLastClose = TAVELSRV_DEVICE_U32_RESET_ON_LAST_CLOSE;
    // A restricted peer reads 0 here without reaching the device.
    static constexpr u32 kHiddenFromRestrictedPeer =
        TAVELSRV_DEVICE_U32_HIDDEN_FROM_RESTRICTED_PEER;
    // Bitstream version: written by the caller, passed back to the FIFO declarations.
    static constexpr u32 kBitstreamVersion = TAVELSRV_DEVICE_U32_BITSTREAM_VERSION;
    // A bitfile is loaded; read before deciding to download.
    static constexpr u32 kBitfileLoaded = TAVELSRV_DEVICE_U32_BITFILE_LOADED;
    // Read after the phase went to 2; handed back to the caller of PrepareForDownload.
    static constexpr u32 kDownloadPreparation = TAVELSRV_DEVICE_U32_DOWNLOAD_PREPARATION;
    // Read before a bitfile download; only its status counts.
    static constexpr u32 kDownloadCheck = TAVELSRV_DEVICE_U32_DOWNLOAD_CHECK;
    // Answered 1 for servers older than 3.6 without reaching them.
    static constexpr u32 kAnsweredOneBefore36 = TAVELSRV_DEVICE_U32_ANSWERED_ONE_BEFORE_3_6;
    // Nonzero once the child devices are ready; polled by the reset's child wait.
    static constexpr u32 kChildDevicesReady = TAVELSRV_DEVICE_U32_CHILD_DEVICES_READY;
    // Status code of the child devices, merged into the caller's status on every poll.
    static constexpr u32 kChildDevicesStatus = TAVELSRV_DEVICE_U32_CHILD_DEVICES_STATUS;
    // Nonzero when the device keeps the bitfile: the open hands it the text and attribute.
    static constexpr u32 kDeviceKeepsBitfile = TAVELSRV_DEVICE_U32_DEVICE_KEEPS_BITFILE;
    // The attribute value given to the typed session's open.
    static constexpr u32 kOpenAttribute = TAVELSRV_DEVICE_U32_OPEN_ATTRIBUTE;
    // Peer-to-peer endpoint of FIFO n is kP2PEndpointBase + n, n below kP2PEndpointFifos.
    static constexpr u32 kP2PEndpointBase = TAVELSRV_DEVICE_U32_P2P_ENDPOINT_BASE;
    static constexpr u32 kP2PEndpointFifos = TAVELSRV_DEVICE_U32_P2P_ENDPOINT_FIFOS;
    // A remote session refuses reads in this range, both ends included.
    static constexpr u32 kRemoteRefusedFirst = TAVELSRV_DEVICE_U32_REMOTE_REFUSED_FIRST;
    static constexpr u32 kRemoteRefusedLast = TAVELSRV_DEVICE_U32_REMOTE_REFUSED_LAST;

    static constexpr u32 p2pEndpoint(u32 fifo) { return kP2PEndpointBase + fifo; }
  };

  // Values of tNumeric::kDownloadPhase.
  static constexpr u32 kDownloadPhaseAbort = 1;      // a host-environment download is given up
  static constexpr u32 kDownloadPhaseBegin = 2;      // a download is prepared or begins
  static constexpr u32 kDownloadPhaseCleanedUp = 4;  // after the clean-up that follows it
  static constexpr u32 kDownloadPhaseEnd = 6;        // a download ends

  // getString and setString.
  struct tText {
    // Personality of the session's users, one item per line.
    static constexpr u32 kPersonality = TAVELSRV_DEVICE_STRING_PERSONALITY;
    // Resource name of the device; a remote session puts its URL prefix in front.
    static constexpr u32 kResourceName = TAVELSRV_DEVICE_STRING_RESOURCE_NAME;
    // Compilation-results XML text.
    static constexpr u32 kCompilationResults = TAVELSRV_DEVICE_STRING_COMPILATION_RESULTS;
    // Target identifier list compared with the bitfile's target.
    static constexpr u32 kTargetIdentifiers = TAVELSRV_DEVICE_STRING_TARGET_IDENTIFIERS;
    // Second target identifier list, compared the same way.
    static constexpr u32 kSecondTargetIdentifiers =
        TAVELSRV_DEVICE_STRING_SECOND_TARGET_IDENTIFIERS;
    // The bitfile text, written when the device keeps the bitfile.
    static constexpr u32 kBitfileText = TAVELSRV_DEVICE_STRING_BITFILE_TEXT;
  };
};
