// The DMA channel records a bitfile yields, in the block form that the FIFO
// configuration takes: {u32 count; records}.
#pragma once

#include <cstddef>

#include "taorda/protons/tStatus.h"

struct tDmaChannel {
  u32 numberOfElements;
  u32 direction;  // 1 target to host, 0 host to target
  u32 number;
  u32 baseAddress;
  u32 typeCode;
  u32 wordLength;
};
static_assert(sizeof(tDmaChannel) == 24, "DMA channel records are 24 bytes");
static_assert(offsetof(tDmaChannel, wordLength) == 20, "DMA channel layout");

constexpr u64 kDmaChannelRecordsOffset = 4;

// Owns one heap block of 4 + 24 x count bytes; the records start at 4, so they
// are copied in and out rather than reached through a cast.
class tAutoArray {
 public:
  tAutoArray() : block_(nullptr) {}
  explicit tAutoArray(u8* block) : block_(block) {}
  tAutoArray(tAutoArray&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  ~tAutoArray();
  tAutoArray(const tAutoArray&) = delete;
  tAutoArray& operator=(const tAutoArray&) = delete;
  tAutoArray& operator=(tAutoArray&&) = delete;

  // Nothing when the status holds an error; -52005 above 4294967295 records,
  // -52000 when the block cannot be allocated. records may be null.
  static tAutoArray create(u64 count, const tDmaChannel* records, i32* status);

  const u8* block() const { return block_; }
  u32 count() const;
  void setCount(u32 count);
  tDmaChannel record(u32 index) const;
  void setRecord(u32 index, const tDmaChannel& record);

 private:
  u8* block_;
};

// The count of a channel block that came from outside; null gives 0.
u32 dmaChannelCount(const void* block);
tDmaChannel dmaChannelRecord(const void* block, u32 index);
