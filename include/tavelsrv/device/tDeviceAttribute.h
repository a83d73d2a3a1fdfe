// The device attribute numbers this library sets or reads. Their meaning
// belongs to the device side; numeric and string numbers are separate spaces,
// so the same number names two unrelated things.
#pragma once

#include "tavelsrv/tTypes.h"

struct tDeviceAttribute {
  // get32 and set32.
  struct tNumeric {
    // Keep-alive ping; old servers answer it with the board identifier.
    static constexpr u32 kDeviceIdentifier = 2;
    // Class code that the 2.3-to-2.2 layer makes up for old servers.
    static constexpr u32 kDeviceClass = 6;
    // Servers without the version query answer this read with their version word.
    static constexpr u32 kLegacyServerVersion = 14;
    // Peer byte order differs; written 0 for every served session, the one write a
    // restricted peer may make, and the reason the transport end swaps FIFO elements.
    static constexpr u32 kPeerByteOrderSwapped = 16;
    // Address of the InterruptEnable register, written before interrupts go on.
    static constexpr u32 kInterruptEnableAddress = 17;
    // Download phase; values kDownloadPhase* below.
    static constexpr u32 kDownloadPhase = 23;
    // A successful write makes the reference export choose the access path again.
    static constexpr u32 kReselectAccessPath = 25;
    // Writes from a restricted peer are dropped without an error.
    static constexpr u32 kDroppedForRestrictedPeer = 34;
    // Interrupts on (1) or off (0).
    static constexpr u32 kInterruptsEnabled = 35;
    // Download permitted: written 0 when a download begins, read as a Boolean.
    static constexpr u32 kDownloadPermitted = 36;
    // Address of the DiagramReset register.
    static constexpr u32 kDiagramResetAddress = 37;
    // Width of the register bus.
    static constexpr u32 kRegisterBusWidth = 38;
    // Address of the ViControl register.
    static constexpr u32 kViControlAddress = 39;
    // Reset the FPGA when the last session closes, written just before the close.
    static constexpr u32 kResetOnLastClose = 40;
    // A restricted peer reads 0 here without reaching the device.
    static constexpr u32 kHiddenFromRestrictedPeer = 41;
    // Bitstream version: written by the caller, passed back to the FIFO declarations.
    static constexpr u32 kBitstreamVersion = 45;
    // A bitfile is loaded; read before deciding to download.
    static constexpr u32 kBitfileLoaded = 48;
    // Read after the phase went to 2; handed back to the caller of PrepareForDownload.
    static constexpr u32 kDownloadPreparation = 58;
    // Read before a bitfile download; only its status counts.
    static constexpr u32 kDownloadCheck = 65;
    // Answered 1 for servers older than 3.6 without reaching them.
    static constexpr u32 kAnsweredOneBefore36 = 74;
    // Nonzero once the child devices are ready; polled by the reset's child wait.
    static constexpr u32 kChildDevicesReady = 79;
    // Status code of the child devices, merged into the caller's status on every poll.
    static constexpr u32 kChildDevicesStatus = 81;
    // Nonzero when the device keeps the bitfile: the open hands it the text and attribute.
    static constexpr u32 kDeviceKeepsBitfile = 82;
    // The attribute value given to the typed session's open.
    static constexpr u32 kOpenAttribute = 87;
    // Peer-to-peer endpoint of FIFO n is kP2PEndpointBase + n, n below kP2PEndpointFifos.
    static constexpr u32 kP2PEndpointBase = 1000;
    static constexpr u32 kP2PEndpointFifos = 256;
    // A remote session refuses reads in this range, both ends included.
    static constexpr u32 kRemoteRefusedFirst = 1000;
    static constexpr u32 kRemoteRefusedLast = 1256;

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
    static constexpr u32 kPersonality = 1;
    // Resource name of the device; a remote session puts its URL prefix in front.
    static constexpr u32 kResourceName = 2;
    // Compilation-results XML text.
    static constexpr u32 kCompilationResults = 3;
    // Target identifier list compared with the bitfile's target.
    static constexpr u32 kTargetIdentifiers = 4;
    // Second target identifier list, compared the same way.
    static constexpr u32 kSecondTargetIdentifiers = 6;
    // The bitfile text, written when the device keeps the bitfile.
    static constexpr u32 kBitfileText = 14;
  };
};
