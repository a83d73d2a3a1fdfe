// IPv4 name resolution (forward and reverse), with a hook through which tests
// script the answers instead of asking DNS.
#pragma once

#include "tamur/tString.h"
#include "tamur/tVector.h"

enum tNameResult : i32 {
  kNameFound = 0,
  kNameNotFound = 1,  // the name or address has no answer: not a failure
  kNameTryAgain = 2,  // temporary failure of the resolver
  kNameFailed = 3,    // permanent failure of the resolver
  kNameOtherError = 4,
  kNameNoMemory = 5,
};

// Every IPv4 address of name, in dotted form, appended to out.
typedef tNameResult (*tForwardLookup)(const char* name, tVector<tString>& out);
// The registered name of a dotted IPv4 address; never the numeric text.
typedef tNameResult (*tReverseLookup)(const char* address, tString& name);

struct tNameResolverHooks {
  tForwardLookup forward;
  tReverseLookup reverse;
};

tNameResult lookupIpv4Addresses(const char* name, tVector<tString>& out);
// kNameOtherError when address is not a dotted IPv4 address.
tNameResult lookupIpv4Name(const char* address, tString& name);

// True when the system's address parser takes text as an IPv4 address in any
// of its forms ("10.1", "0x7f.1", "010.1.2.3"), so a name lookup of it would
// answer an address without asking any name service.
bool isNumericIpv4Text(const char* text);

// Test seam: hooks replace the real resolver until removed (null). Install
// and remove from tests only, while no lookup runs.
void setNameResolverHooks(const tNameResolverHooks* hooks);
