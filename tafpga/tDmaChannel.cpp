/*
 * Builds and reads a heap block made of a u32 count and the 24-byte records after it. tAutoArray
 * owns such a block and reads it through the free functions, which also take blocks it does not
 * own. Record access checks no range: the block must exist and the index must lie within the
 * allocated records.
 */
#include "tafpga/tDmaChannel.h"

#include <cstring>

#include "taorda/quarks/tMemory.h"

tAutoArray::~tAutoArray() {
  void* p = block_;
  freeOwnedBuffer(&p);
}

tAutoArray tAutoArray::create(u64 count, const tDmaChannel* records, i32* status) {
  tStatusInt32Writeback word(status);
  tStatus& st = word.status();
  if (st.isError()) return tAutoArray();
  if (count > 0xFFFFFFFFull) {
    TAVEL_SET_STATUS(st, kStatusInvalidArgument);
    return tAutoArray();
  }
  // Two records take 4 + 2 x 24 = 52 bytes.
  const u64 bytes = kDmaChannelRecordsOffset + count * sizeof(tDmaChannel);
  tAutoArray array(static_cast<u8*>(allocateWithStatus(bytes, st)));
  if (!array.block_) return array;
  array.setCount(static_cast<u32>(count));
  if (records && count) memcpy(array.block_ + kDmaChannelRecordsOffset, records, bytes - 4);
  return array;
}

u32 tAutoArray::count() const { return dmaChannelCount(block_); }

// Changes the stored count but not the allocation, so a block made too large can be cut to the
// records filled.
void tAutoArray::setCount(u32 count) {
  if (block_) memcpy(block_, &count, sizeof count);
}

tDmaChannel tAutoArray::record(u32 index) const { return dmaChannelRecord(block_, index); }

void tAutoArray::setRecord(u32 index, const tDmaChannel& record) {
  memcpy(block_ + kDmaChannelRecordsOffset + static_cast<u64>(index) * sizeof record, &record,
         sizeof record);
}

u32 dmaChannelCount(const void* block) {
  u32 count = 0;
  if (block) memcpy(&count, block, sizeof count);
  return count;
}

tDmaChannel dmaChannelRecord(const void* block, u32 index) {
  tDmaChannel record;
  memcpy(&record,
         static_cast<const u8*>(block) + kDmaChannelRecordsOffset +
             static_cast<u64>(index) * sizeof record,
         sizeof record);
  return record;
}
