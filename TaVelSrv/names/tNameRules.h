// What may be an alias, which names are reserved and which server port may be
// set.
#pragma once

#include "tamur/tString.h"
#include "taorda/protons/tStatus.h"
#include "tavelsrv/device/tSessionCodes.h"

constexpr const char kAliasCharacters[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr u32 kReservedServerPorts[] = {3580};
constexpr u32 kMaxServerPort = 65535;

// "HOST" or "NULL", any case, exactly four bytes.
bool isReservedName(const tString& name);
// Each reports by the merge rule, also over a code already set.
void validateAliasName(const tString& name, u8 allowEmpty, tStatus& status);
void validatePort(u32 port, tStatus& status);
void toDecimalString(u64 value, tString& out, tStatus& status);
