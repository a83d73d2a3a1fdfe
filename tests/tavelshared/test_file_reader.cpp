/*
 * Runs tFileReader against real files under the test temp directory. A reader opens its path on
 * construction and reports through the tStatus or openFailure(); readAll() then returns the bytes
 * and their length. The caller owns that buffer, so each successful read ends with
 * freeOwnedBuffer() and an unlink() of the file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "taorda/quarks/tMemory.h"
#include "tavelshared/tFileReader.h"

namespace {

std::string tempPath(const char* stem) {
  // The process id keeps test runs going on at the same time from sharing a file; the stem
  // separates the tests within one run.
  return std::string(::testing::TempDir()) + stem + std::to_string(getpid());
}

TEST(FileReader, ReadsAWholeRegularFile) {
  std::string path = tempPath("reader_regular");
  std::string bytes(100000, 'x');
  bytes[5] = '\0';  // a NUL inside is read like any byte
  std::ofstream(path, std::ios::binary) << bytes;
  tStatus status;
  tFileReader reader(path.c_str(), status);
  ASSERT_EQ(status.code, 0);
  EXPECT_EQ(reader.size(), bytes.size());
  u64 length = 0;
  char* text = reader.readAll(&length, status);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(std::string(text, length), bytes);
  // The terminator lies outside length, so the buffer holds at least length + 1 bytes.
  EXPECT_EQ(text[length], 0);
  void* p = text;
  freeOwnedBuffer(&p);
  unlink(path.c_str());
}

TEST(FileReader, RefusesWhatIsNotARegularFile) {
  std::string fifo = tempPath("reader_fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A missing path, a directory, a FIFO and an empty string. Nothing writes to the FIFO, so a
  // plain blocking open for reading would hang here instead of failing.
  const std::string paths[] = {"/nonexistent/bitfile", ::testing::TempDir(), fifo, ""};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    tStatus status;
    tFileReader reader(path.c_str(), status);
    EXPECT_EQ(status.code, -63101);
    EXPECT_FALSE(reader.isOpen());
    // Starts at 1 so that the zero below proves readAll() sets the length on failure too.
    u64 length = 1;
    EXPECT_EQ(reader.readAll(&length, status), nullptr);
    EXPECT_EQ(length, 0u);
  }
  unlink(fifo.c_str());
}

TEST(FileReader, ReadsWhatWasAppendedAfterTheOpen) {
  std::string path = tempPath("reader_grown");
  std::ofstream(path, std::ios::binary) << "abc";
  tStatus status;
  tFileReader reader(path.c_str(), status);
  ASSERT_EQ(reader.size(), 3u);
  // size() was 3 at the open, yet 10003 bytes are expected, so readAll() must read on to the end
  // of the file and not stop at the recorded size.
  const std::string more(10000, 'y');
  std::ofstream(path, std::ios::binary | std::ios::app) << more;
  u64 length = 0;
  char* text = reader.readAll(&length, status);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text, length), "abc" + more);
  EXPECT_EQ(text[length], 0);
  void* p = text;
  freeOwnedBuffer(&p);
  unlink(path.c_str());
}

TEST(FileReader, MissingIsToldApartFromUnreadable) {
  EXPECT_EQ(tFileReader("/nonexistent/settings.ini").openFailure(), tFileReadFailure::kMissing);
  EXPECT_EQ(tFileReader(::testing::TempDir().c_str()).openFailure(), tFileReadFailure::kUnreadable);
}

TEST(FileReader, NullPathIsRefused) {
  tStatus status;
  tFileReader reader(nullptr, status);
  EXPECT_EQ(status.code, -63101);
}

TEST(FileReader, EmptyFileGivesEmptyText) {
  std::string path = tempPath("reader_empty");
  std::ofstream(path, std::ios::binary).close();
  tStatus status;
  tFileReader reader(path.c_str(), status);
  u64 length = 1;
  char* text = reader.readAll(&length, status);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(text[0], 0);
  void* p = text;
  freeOwnedBuffer(&p);
  unlink(path.c_str());
}

}  // namespace
