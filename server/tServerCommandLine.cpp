/*
 * Walks argv once with getopt_long, storing port and address and offering unknown long options to
 * the filter. Help, version and the first bad argument return at once; leftover words and the
 * filter's own consistency are checked only after the last option. The position is getopt's global
 * optind, which is reset at the start and moved by hand past whatever the filter took.
 */
#include "server/tServerCommandLine.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <cstring>

namespace {

// The values equal the short letters, so one case serves both -p and --port.
enum : int { kOptionHelp = 'h', kOptionVersion = 'V', kOptionPort = 'p', kOptionListen = 'l' };

// getopt_long finds the end of the table by the zeroed last entry.
const option kOptions[] = {
    {"port", required_argument, nullptr, kOptionPort},
    {"listen", required_argument, nullptr, kOptionListen},
    {"help", no_argument, nullptr, kOptionHelp},
    {"version", no_argument, nullptr, kOptionVersion},
    {nullptr, 0, nullptr, 0},
};

const char kUsage[] =
    "Usage: %s [OPTION]...\n"
    "Serve this machine's devices and host settings to remote clients until\n"
    "SIGTERM, SIGINT or SIGHUP.\n"
    "\n"
    "  -p, --port N          listen on port N (0: any free port); default: the\n"
    "                        stored RpcServerPort of the host settings, else 3537\n"
    "  -l, --listen ADDRESS  listen on this IPv4 address only (default: all)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "The settings folder is $TAVEL_COMMON_APPDATA/Tamsell/TA-VEL (default base\n"
    "/var/lib). One line on standard output says when the server is ready;\n"
    "connections are logged on standard error.\n";

bool parsePort(const char* text, u16& port) {
  // Five characters bound the value to 99999, so the sum cannot overflow; "65536" passes here and
  // fails the range test below, while "00080" is accepted as 80.
  if (!text || !*text || strlen(text) > 5) return false;
  u32 value = 0;
  for (const char* at = text; *at; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + u32(*at - '0');
  }
  if (value > 65535) return false;
  port = static_cast<u16>(value);
  return true;
}

// Returns the exit code, so a caller can report and leave in one statement.
int badArgument(FILE* errors, const char* what, const char* text) {
  fprintf(errors, "tavelserver: %s '%s'\nTry 'tavelserver --help' for more information.\n", what,
          text);
  return 2;
}

// An option getopt does not know: one of the filter's, or a bad one.
// REQUIRES: argv[at] is the option getopt just passed over.
bool takeFilterOption(int argc, char** argv, iServingFilter* filter, int& at) {
  // The filter is offered only words that begin with "--"; an unknown short option such as -x is
  // refused without asking it.
  if (!filter || strncmp(argv[at], "--", 2) != 0) return false;
  return filter->takeArgument(argc, argv, at);
}

void printUsage(const char* program, const iServingFilter* filter) {
  printf(kUsage, program);
  if (filter) printf("\nOptions for tests only:\n %s\n", filter->usage());
}

}  // namespace

int parseServerCommandLine(int argc, char** argv, iServingFilter* filter, tServerOptions& out,
                           FILE* errors) {
  // '+' keeps argv in order, so an unknown option is the one just passed;
  // ':' reports a missing value apart from an unknown option.
  opterr = 0;
  // getopt keeps its position in a global, so scanning is put back to the first argument.
  optind = 1;
  for (;;) {
    // Remembered because getopt moves optind on; the default case needs the index of the option it
    // did not know.
    const int previous = optind;
    const int option = getopt_long(argc, argv, "+:p:l:hV", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      // Acts on the spot: arguments after --help are not examined.
      case kOptionHelp:
        printUsage("tavelserver", filter);
        return 0;
      case kOptionVersion:
        printf("tavelserver %s\n", TAVEL_VERSION);
        return 0;
      case kOptionPort:
        if (!parsePort(optarg, out.port)) return badArgument(errors, "invalid port", optarg);
        // Tells an explicit port 0 from no port at all, since both leave port at 0.
        out.portGiven = true;
        break;
      case kOptionListen: {
        // Filled only to validate the text; the text itself is what gets stored.
        in_addr probe;
        if (inet_pton(AF_INET, optarg, &probe) != 1) {
          return badArgument(errors, "invalid IPv4 address", optarg);
        }
        // Points into argv, which must therefore outlive the options.
        out.address = optarg;
        break;
      }
      case ':':
        // getopt has already stepped past the option that lacks its value, so it sits one before
        // optind.
        return badArgument(errors, "option needs a value:", argv[optind - 1]);
      default: {
        int at = previous;
        if (!takeFilterOption(argc, argv, filter, at)) {
          return badArgument(errors, "unrecognized option", argv[previous]);
        }
        // The filter leaves at on the last word it used: an option at index 2 with its value at 3
        // gives at = 3, and scanning resumes at 4.
        optind = at + 1;
        break;
      }
    }
  }
  // With '+' scanning stops at the first word that is not an option, so anything left over is an
  // operand, and the server takes none.
  if (optind < argc) return badArgument(errors, "unexpected argument", argv[optind]);
  if (filter && !filter->consistent()) {
    return badArgument(errors, "test options that do not belong together:", filter->usage());
  }
  return -1;
}
