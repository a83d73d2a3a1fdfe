/*
 * Decides whether a remote peer gets '+' or '-' from a parsed list of grant and deny entries.
 * check sorts the peer text into address or host name, then walks the entries backwards until one
 * decides; matchEntry picks the comparison for the entry's class. The other half of the peer's
 * identity, name or addresses, is looked up when an entry first needs it and kept in tAccessPeer
 * for the rest of that check. Failed lookups travel as kUnknown, which can refuse a peer but not
 * admit one.
 */
#include "TaVelSrv/host/tDeviceAccessCheck.h"

#include <cstring>

#include "tabexa/internal/tNameResolver.h"
#include "tamur/tVector.h"

namespace {

enum class tMatch : u8 {
  kNo,
  kYes,
  kUnknown,  // a lookup failed: a deny entry takes it as a match, a grant entry
             // not
};

// What is known of the peer; each lookup runs at most once per check.
struct tAccessPeer {
  // Borrowed from the caller of check, so a peer must not outlive that call.
  const char* text = nullptr;
  tString name;
  tVector<tString> addresses;
  u8 givenAsAddress = 0;
  // Means that the lookup was tried, not that it succeeded; addressLookupFailed tells the two
  // apart. nameKnown and nameLookupFailed form the same pair.
  u8 addressesKnown = 0;
  u8 addressLookupFailed = 0;
  u8 nameKnown = 0;
  u8 nameLookupFailed = 0;
};

// Folds only A to Z, so the result does not depend on the locale. Both texts must have at least n
// characters; n = 0 compares equal.
bool equalsNoCase(const char* a, const char* b, u64 n) {
  for (u64 i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Addresses are compared as text, so two spellings of one address count as different.
bool contains(const tVector<tString>& addresses, const tString& address) {
  for (const tString& a : addresses)
    if (a.size() == address.size() && memcmp(a.cStr(), address.cStr(), a.size()) == 0) return true;
  return false;
}

bool containsText(const tVector<tString>& addresses, const char* address) {
  for (const tString& a : addresses)
    if (strcmp(a.cStr(), address) == 0) return true;
  return false;
}

void reportNoMemory(tNameResult result, tStatus& status) {
  if (result == kNameNoMemory) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
}

// Forward lookup: a name without an answer has no addresses; any other failure
// leaves the answer unknown.
tMatch forwardAddresses(const char* name, tVector<tString>& out, tStatus& status) {
  // Only running out of memory reaches the status here. Other failures come back as kUnknown, and
  // the sign of the entry decides what they mean.
  const tNameResult result = lookupIpv4Addresses(name, out);
  reportNoMemory(result, status);
  if (result == kNameFound) return tMatch::kYes;
  if (result == kNameNotFound) return tMatch::kNo;
  return tMatch::kUnknown;
}

// Fills exactly one side of a valid peer: the addresses for an address text, the name for a host
// name. The ensure functions fetch the other side later.
void makePeer(const char* text, tAccessPeer& peer, tStatus& status) {
  peer.text = text;
  const u64 length = strlen(text);
  if (matchesAccessClass(kAccessClassAddress, text, length, status)) {
    peer.givenAsAddress = 1;
    peer.addresses.pushBack(tString(text));
    peer.addresses.checkAllocation(status);
    peer.addressesKnown = 1;
    return;
  }
  // The class test can itself fail, and that error must not be mistaken for a text that is no
  // address.
  if (status.isError()) return;
  // A text the resolver would read as a number names an address nobody wrote.
  if (matchesAccessClass(kAccessClassHostName, text, length, status) && !isNumericIpv4Text(text)) {
    peer.name = tString(text);
    if (peer.name.allocFailed) TAVEL_SET_STATUS(status, kStatusOutOfMemory);
    peer.nameKnown = 1;
    return;
  }
  if (!status.isError()) TAVEL_SET_STATUS(status, kStatusInvalidArgument);
}

void ensureAddresses(tAccessPeer& peer, tStatus& status) {
  if (peer.addressesKnown) return;
  // Set before the lookup, so a failure is remembered and not tried again for the next entry.
  peer.addressesKnown = 1;
  if (forwardAddresses(peer.name.cStr(), peer.addresses, status) == tMatch::kUnknown)
    peer.addressLookupFailed = 1;
}

// The reverse answer counts only when its forward lookup leads back to the
// peer's address: whoever runs the reverse zone can write any name there.
void ensureName(tAccessPeer& peer, tStatus& status) {
  if (peer.nameKnown) return;
  peer.nameKnown = 1;
  tString claimed;
  const tNameResult result = lookupIpv4Name(peer.text, claimed);
  reportNoMemory(result, status);
  // An address without a name is a valid outcome: the name stays empty and the lookup does not
  // count as failed.
  if (result == kNameNotFound) return;
  if (result == kNameTryAgain || result == kNameFailed) {
    // Unlike a failed forward lookup, this puts an error in the status, which ends the walk in
    // check with '-'.
    TAVEL_SET_STATUS(status, kStatusNameLookupFailed);
    peer.nameLookupFailed = 1;
    return;
  }
  if (result != kNameFound) {
    if (result != kNameNoMemory) TAVEL_SET_STATUS(status, kStatusInternal);
    peer.nameLookupFailed = 1;
    return;
  }
  tVector<tString> confirming;
  const tMatch forward = forwardAddresses(claimed.cStr(), confirming, status);
  if (forward == tMatch::kUnknown) {
    peer.nameLookupFailed = 1;
    return;
  }
  if (forward == tMatch::kYes && containsText(confirming, peer.text))
    peer.name = static_cast<tString&&>(claimed);
}

// A final dot only marks a name as absolute.
u64 lengthWithoutFinalDot(const char* text, u64 length) {
  return length > 0 && text[length - 1] == '.' ? length - 1 : length;
}

tMatch matchDomain(const tDeviceAccessEntry& entry, tAccessPeer& peer, tStatus& status) {
  ensureName(peer, status);
  if (peer.nameLookupFailed) return tMatch::kUnknown;
  // The pattern's first character is skipped and the rest must end the peer's name. With
  // "*.lab.org" the suffix is ".lab.org", 8 characters; "pc1.lab.org." counts as 11 without its
  // final dot, so the comparison starts at offset 3 and matches.
  const char* suffix = entry.pattern.cStr() + 1;
  const u64 suffixLength = lengthWithoutFinalDot(suffix, entry.pattern.size() - 1);
  const char* name = peer.name.cStr();
  const u64 nameLength = lengthWithoutFinalDot(name, peer.name.size());
  // Keeps the unsigned subtraction below from wrapping when the name is shorter than the suffix.
  if (nameLength < suffixLength) return tMatch::kNo;
  return equalsNoCase(name + nameLength - suffixLength, suffix, suffixLength) ? tMatch::kYes
                                                                              : tMatch::kNo;
}

tMatch matchHostName(const tDeviceAccessEntry& entry, tAccessPeer& peer, tStatus& status) {
  // Not sent to the resolver, which would read such a text as a number. As kUnknown it still
  // refuses when the entry is a deny.
  if (isNumericIpv4Text(entry.pattern.cStr())) return tMatch::kUnknown;
  tVector<tString> entryAddresses;
  const tMatch forward = forwardAddresses(entry.pattern.cStr(), entryAddresses, status);
  // An entry without usable addresses settles the match, which saves looking up the peer's own.
  if (forward != tMatch::kYes) return forward;
  ensureAddresses(peer, status);
  for (const tString& address : entryAddresses)
    if (contains(peer.addresses, address)) return tMatch::kYes;
  return peer.addressLookupFailed ? tMatch::kUnknown : tMatch::kNo;
}

tMatch matchEntry(const tDeviceAccessEntry& entry, tAccessPeer& peer, tStatus& status) {
  switch (entry.entryClass) {
    case kAccessClassAnyPeer:
      return tMatch::kYes;
    case kAccessClassAddress:
      ensureAddresses(peer, status);
      if (contains(peer.addresses, entry.pattern)) return tMatch::kYes;
      return peer.addressLookupFailed ? tMatch::kUnknown : tMatch::kNo;
    case kAccessClassPrefix: {
      ensureAddresses(peer, status);
      const u64 prefix = entry.pattern.size() - 1;  // up to the '*'
      for (const tString& address : peer.addresses)
        if (address.size() > prefix && memcmp(address.cStr(), entry.pattern.cStr(), prefix) == 0)
          return tMatch::kYes;
      return peer.addressLookupFailed ? tMatch::kUnknown : tMatch::kNo;
    }
    case kAccessClassHostName:
      return matchHostName(entry, peer, status);
    case kAccessClassDomain:
      return matchDomain(entry, peer, status);
    default:
      TAVEL_SET_STATUS(status, kStatusInternal);
      return tMatch::kUnknown;
  }
}

}  // namespace

tDeviceAccessCheck* tDeviceAccessCheck::create(const tString& text, tStatus& status) {
  // The status serves both the allocation and the constructor's parse. After a parse error the
  // object exists but is not released, so the owner frees it.
  tOwned<tDeviceAccessCheck> check = tOwned<tDeviceAccessCheck>::make(status, text, status);
  return status.isError() ? nullptr : check.release();
}

char tDeviceAccessCheck::check(const char* peerText, tStatus& status) {
  if (status.isError()) return '-';
  if (!peerText) {
    TAVEL_SET_STATUS(status, kStatusInvalidArgument);
    return '-';
  }
  // Created anew for each call, so no lookup result is carried from one check to the next.
  tAccessPeer peer;
  makePeer(peerText, peer, status);
  if (status.isError()) return '-';
  // Later entries win, so the walk goes from the last entry to the first.
  tVector<const tDeviceAccessEntry*> entries;
  // Pointers into list_ are collected to allow the backward walk; they are good for this call
  // because nothing here changes the list.
  for (const tDeviceAccessEntry& entry : list_.entries()) entries.pushBack(&entry);
  entries.checkAllocation(status);
  // A peer that no entry decides is refused.
  char result = '-';
  // Counting from size down to 1 keeps the unsigned index from wrapping at the first entry.
  for (u64 i = entries.size(); i > 0 && !status.isError(); --i) {
    const tDeviceAccessEntry& entry = *entries[i - 1];
    const tMatch match = matchEntry(entry, peer, status);
    // With a grant for any peer followed by a deny whose lookup fails, the deny is reached first
    // and decides '-'. With the signs swapped, the unknown grant is passed over and the deny for
    // any peer decides.
    if (match == tMatch::kYes || (match == tMatch::kUnknown && entry.sign == '-')) {
      result = static_cast<char>(entry.sign);
      break;
    }
  }
  return status.isError() ? '-' : result;
}
