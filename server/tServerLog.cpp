#include "server/tServerLog.h"

#include <cstdio>
#include <cstring>

#include "tavelsrv/tavelsrv_codes.h"

namespace {

// Escapes into out (NUL-terminated); "..." marks a cut.
void escapeInto(const char* text, char* out, size_t capacity) {
  static const char kHex[] = "0123456789abcdef";
  size_t used = 0;
  // Read as unsigned, so bytes from 0x80 up give valid indexes into kHex.
  for (const unsigned char* at = reinterpret_cast<const unsigned char*>(text); *at; ++at) {
    // The backslash is escaped too, so a name that spells out \x0a differs in the log from one
    // holding a real newline.
    const bool plain = *at >= 0x20 && *at < 0x7F && *at != '\\';
    const size_t width = plain ? 1 : 4;
    // Keeps four bytes free for "..." and its NUL. With a capacity of 96, a name of 92 plain
    // characters fits whole; a 93rd turns the end into the mark. An escape is never split.
    if (used + width + 4 > capacity) {
      memcpy(out + used, "...", 4);
      return;
    }
    if (plain) {
      out[used++] = static_cast<char>(*at);
    } else {
      out[used++] = '\\';
      out[used++] = 'x';
      out[used++] = kHex[*at >> 4];
      out[used++] = kHex[*at & 15];
    }
  }
  out[used] = 0;
}

}  // namespace

tLoggedConnection::tLoggedConnection(const tRpcPeer& from, const char* named, const char* what)
    : kind(what) {
  // The runtime writes the address from the socket, dotted and NUL-padded.
  char address[sizeof from.address + 1] = {};
  memcpy(address, from.address, sizeof from.address);
  // At most 15 + 1 + 5 characters and the NUL, 22 bytes, which fit peer.
  snprintf(peer, sizeof peer, "%.15s:%u", address, unsigned(from.port));
  escapeInto(named ? named : "", resource, sizeof resource);
}

void logConnectionOpened(const tLoggedConnection& connection, bool fullAccess) {
  fprintf(stderr, "tavelserver: opened %s %s \"%s\" (%s access)\n", connection.peer,
          connection.kind, connection.resource, fullAccess ? "full" : "restricted");
}

void logConnectionClosed(const tLoggedConnection& connection, bool runDown) {
  fprintf(stderr, "tavelserver: closed %s %s \"%s\"%s\n", connection.peer, connection.kind,
          connection.resource, runDown ? " (run down)" : "");
}

void logConnectionRefused(const tLoggedConnection& connection, i32 code) {
  const char* name = tavelsrv_status_code_name(code);
  fprintf(stderr, "tavelserver: refused %s %s \"%s\" (status %d%s%s)\n", connection.peer,
          connection.kind, connection.resource, int(code), name ? " " : "", name ? name : "");
}

void logServerStopping(const char* reason) {
  fprintf(stderr, "tavelserver: stopping: %s\n", reason);
}
