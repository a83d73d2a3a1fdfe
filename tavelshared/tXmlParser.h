// Backtracking recursive-descent recognizer for the XML subset of bitfiles and
// compilation results. It builds no tree and copies nothing: binding nodes
// drive it and keep spans into the text.
#pragma once

#include "tamur/tVector.h"
#include "tavelshared/tXmlNode.h"

class tXmlParser {
 public:
  // Generic elements nest at most this deep; deeper ones do not match, so a
  // hostile document cannot run the recursion off the stack.
  static constexpr u32 kMaxElementDepth = 256;

  // A null text is parsed as the empty text.
  explicit tXmlParser(const char* text);
  virtual ~tXmlParser();
  tXmlParser(const tXmlParser&) = delete;
  tXmlParser& operator=(const tXmlParser&) = delete;

  bool isStackEmpty() const { return saved_.empty(); }
  // The label names the production entered; it is not stored.
  void enter(const char* label, tStatus& status);
  // Records the span from the last saved position to the current one (also
  // when ok is false), then leaves.
  bool leaveWithText(tXmlText* span, bool ok, tStatus& status);
  // Restores the last saved position when ok is false; drops it either way.
  bool leave(bool ok, tStatus& status);

  // Scanners: they enter nothing and move the position only on success.
  bool skipS();
  // An expected length of 0 takes the expected name as NUL-terminated.
  bool name(const char* expected, u64 expectedLength, const char** outStart, u64* outLength);
  bool eq();
  bool charRef();
  bool entityRef();
  bool attValue(tXmlText* span);
  void charData();
  bool cdSect();
  bool comment();
  bool xmlDecl();
  bool versionInfo();
  bool encodingDecl();
  bool sdDecl();

  // Backtracking productions: each enters its label; the caller leaves.
  bool attribute(const char* expected, u64 expectedLength, tXmlText* span, tStatus& status);
  bool sTag(const char* expected, u64 expectedLength, tXmlNode& attributes, const char** outName,
            u64* outLength, tStatus& status);
  bool emptyElemTag(const char* expected, u64 expectedLength, tXmlNode& attributes,
                    tStatus& status);
  bool eTag(const char* expected, u64 expectedLength, tStatus& status);
  bool element(tStatus& status);
  bool simpleContent(tXmlText* span, tStatus& status);
  bool content(tXmlText* span, tStatus& status);

  const char* start() const { return start_; }
  const char* position() const { return position_; }
  bool allocFailed() const { return saved_.allocFailed != 0; }

 private:
  bool attributeList(tXmlNode& attributes, tStatus& status);

  const char* start_;
  const char* position_;
  // Saved positions, used as a stack; an array keeps enter free of a heap
  // allocation per production.
  tVector<const char*> saved_;
  u32 depth_;
};
