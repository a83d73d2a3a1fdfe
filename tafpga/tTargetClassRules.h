// What a bitfile's target class decides where the bitfile says nothing: where
// the program's registers start on the device, where the interrupt enable
// register sits, and how wide the register bus is. Classes compare exactly.
#pragma once

#include "tavelsrv/tTypes.h"

constexpr u32 kDefaultBaseAddress = 0x8000;
// Without an InterruptStatus register it follows InterruptEnable at this distance.
constexpr u32 kInterruptStatusDistance = 12;

u32 targetDefaultBaseAddress(const char* targetClass, u64 length);
u32 targetDefaultInterruptEnableOffset(const char* targetClass, u64 length);
bool targetHas16BitBus(const char* targetClass, u64 length);
