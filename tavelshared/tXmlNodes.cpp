/*
 * Parses, sizes and writes nodes made of several members, which each method lists afresh through
 * members() into a local array. A sequence takes its members in order, an all-group takes them in
 * whatever order the text has them, and a choice takes the first that matches. The choice records
 * its pick in selected, and its later size, write and omit calls follow that alone.
 */
#include "tavelshared/tXmlNodes.h"

void tXmlGroup::write(const tXmlFormat& format, char* cursor, tStatus& status) const {
  tXmlMember m[kXmlSequencePositions];
  u32 n = members(m);
  // The cursor is this call's own copy; writeXmlNode moves it past each member so that the next
  // one lands behind it.
  for (u32 i = 0; i < n; ++i) writeXmlNode(format, cursor, *m[i].node, status);
}

u64 tXmlGroup::size(const tXmlFormat& format) const {
  tXmlMember m[kXmlSequencePositions];
  u32 n = members(m);
  u64 total = 0;
  for (u32 i = 0; i < n; ++i) total += m[i].node->size(format);
  return total;
}

void tXmlGroup::setOmitted(bool omitted) {
  tXmlMember m[kXmlSequencePositions];
  u32 n = members(m);
  for (u32 i = 0; i < n; ++i) m[i].node->setOmitted(omitted);
}

// Character data is passed over between members (and the spare positions),
// never before the first: the enclosing element has done that.
bool tXmlSequence::parse(tXmlParser& parser, tStatus& status) {
  tXmlMember m[kXmlSequencePositions];
  u32 n = members(m);
  parser.enter("SEQ", status);
  bool ok = true;
  for (u32 i = 0; i < n && ok; ++i) {
    if (i) {
      if (status.isError()) {
        ok = false;
        break;
      }
      parser.charData();
    }
    ok = m[i].node->parse(parser, status);
  }
  if (ok) parser.charData();
  return parser.leave(ok, status);
}

// Each pass takes at most one member and then starts again from the first, which makes the order
// free. With optional A and required B, the text B A first marks A as tried but absent and takes
// B, then takes A on the second pass.
bool tXmlAll::parse(tXmlParser& parser, tStatus& status) {
  tXmlMember m[kXmlSequencePositions];
  u32 n = members(m);
  bool found[kXmlSequencePositions] = {};
  parser.enter("ATL", status);
  while (!status.isError()) {
    parser.charData();
    bool consumed = false;
    for (u32 i = 0; i < n && !consumed && !status.isError(); ++i) {
      if (tXmlOptionalBase* optional = m[i].optional) {
        if (found[i] && optional->present) continue;
        // An optional member counts as found once tried, so its absence cannot fail the group. It
        // is tried again on later passes until it is present.
        found[i] = true;
        parser.enter("OPT", status);
        optional->present = optional->innerNode().parse(parser, status) ? 1 : 0;
        // Leaving with true is right even when the member is absent, since absence is no failure.
        parser.leave(true, status);
        consumed = optional->present != 0;
      } else if (!found[i] && m[i].node->parse(parser, status)) {
        found[i] = true;
        consumed = true;
      }
    }
    if (status.isError()) break;
    if (consumed) continue;
    // Elements the group does not name are stepped over, as is a repeat of one
    // it has already taken.
    if (parser.leave(parser.element(status), status)) continue;
    if (status.isError()) break;
    if (parser.entityRef() || parser.charRef() || parser.cdSect() || parser.comment()) continue;
    break;
  }
  bool ok = !status.isError();
  for (u32 i = 0; i < n; ++i) ok = ok && found[i];
  return parser.leave(ok, status);
}

bool tXmlChoice::parse(tXmlParser& parser, tStatus& status) {
  tXmlMember m[kXmlChoicePositions];
  u32 n = members(m);
  parser.enter("CHOICE", status);
  for (u32 k = 0; k < n; ++k) {
    // Positions count from 1: a match on the third member leaves 3, and selectedNode then returns
    // m[2]. If none matches, -1 remains.
    selected = static_cast<i32>(k + 1);
    if (m[k].node->parse(parser, status)) return parser.leave(true, status);
  }
  selected = -1;
  return parser.leave(false, status);
}

tXmlNode* tXmlChoice::selectedNode() const {
  tXmlMember m[kXmlChoicePositions];
  u32 n = members(m);
  // A value outside 1 to n gives null, so a choice without a match has size 0 and writes nothing.
  if (selected < 1 || static_cast<u32>(selected) > n) return nullptr;
  return m[selected - 1].node;
}

void tXmlChoice::write(const tXmlFormat& format, char* cursor, tStatus& status) const {
  if (tXmlNode* node = selectedNode()) node->write(format, cursor, status);
}

u64 tXmlChoice::size(const tXmlFormat& format) const {
  tXmlNode* node = selectedNode();
  return node ? node->size(format) : 0;
}

void tXmlChoice::setOmitted(bool omitted) {
  if (tXmlNode* node = selectedNode()) node->setOmitted(omitted);
}
