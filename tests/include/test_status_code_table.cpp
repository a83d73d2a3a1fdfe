// The status-code table has three copies that callers meet: the public C
// names, the library's own names and the user's guide. They must agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "status_codes_from_c.h"
#include "tavelsrv/tStatusCodes.h"

namespace {

// Serves for library rows and guide rows alike; the guide does not show the internal name, so that
// field stays empty there.
struct tRow {
  std::string name;
  std::string internal;
  i32 code;
  std::string meaning;
};

// The code comes from the value of the library's constant, while the two names are turned into
// text. The comparison with the C rows therefore checks the constants themselves.
#define TAVEL_ROW_(name, internal, code, meaning) {#name, #internal, internal, meaning},
const std::vector<tRow> kLibraryRows = {TAVELSRV_STATUS_CODES(TAVEL_ROW_)};
#undef TAVEL_ROW_

// A file that cannot be opened gives an empty string and no error, so the guide test asserts that
// its text is not empty.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(StatusCodeTable, EachCodeAndNameOnceAndTheirSignsAgree) {
  std::set<i32> codes;
  // Public and internal names share one set, so a name may not appear in both roles either.
  std::set<std::string> names;
  for (const tRow& row : kLibraryRows) {
    EXPECT_TRUE(codes.insert(row.code).second) << row.code;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_TRUE(names.insert(row.internal).second) << row.internal;
    const bool error = row.code < 0;
    // The prefix is tied to the sign: a negative code needs the 11 characters "TAVELSRV_E_" and an
    // internal name starting with "kStatus".
    EXPECT_EQ(error ? "TAVELSRV_E_" : "TAVELSRV_W_", row.name.substr(0, 11)) << row.name;
    EXPECT_EQ(error ? "kStatus" : "kWarning", row.internal.substr(0, error ? 7 : 8))
        << row.internal;
    EXPECT_FALSE(row.meaning.empty()) << row.name;
    EXPECT_EQ(std::string::npos, row.meaning.find('|')) << "breaks the guide's table";
  }
}

TEST(StatusCodeTable, PublicNamesAreTheLibrarysCodes) {
  // Stops the test on a mismatch, because the loop uses the C count to index the library's rows.
  ASSERT_EQ(kLibraryRows.size(), gPublicStatusCodeCount);
  for (unsigned i = 0; i < gPublicStatusCodeCount; ++i) {
    EXPECT_EQ(kLibraryRows[i].name, gPublicStatusCodes[i].name);
    EXPECT_EQ(kLibraryRows[i].code, gPublicStatusCodes[i].code) << gPublicStatusCodes[i].name;
    EXPECT_EQ(kLibraryRows[i].meaning, gPublicStatusCodes[i].meaning);
  }
}

// Programs print the name of a code through the header's helper.
TEST(StatusCodeTable, EveryCodeHasItsNameAndOthersHaveNone) {
  for (const tRow& row : kLibraryRows) {
    const char* name = statusCodeNameFromC(row.code);
    ASSERT_NE(nullptr, name) << row.code;
    EXPECT_EQ(row.name, name);
  }
  for (i32 other : {0, -1, -50002, 63034, -63224})
    EXPECT_EQ(nullptr, statusCodeNameFromC(other)) << other;
}

// Rows of the guide: | code | `NAME` | error or warning | meaning |
TEST(StatusCodeTable, TheGuidesTableIsTheLibrarysTable) {
  const std::string guide =
      readFile(std::filesystem::path(TAVEL_SOURCE_DIR) / "docs" / "status-codes.md");
  ASSERT_FALSE(guide.empty());
  // The groups are code, name, kind and meaning. Headings and separator rows drop out because the
  // first column must be a number, and the lazy last group leaves out the spaces before the
  // closing bar.
  const std::regex rowPattern(R"(^\| *([-+]?\d+) *\| *`(\w+)` *\| *(\w+) *\| *(.*?) *\|$)");
  std::vector<tRow> guideRows;
  std::map<std::string, std::string> kinds;
  std::istringstream lines(guide);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, rowPattern)) continue;
    guideRows.push_back({m[2], "", std::stoi(m[1]), m[4]});
    // The row type has no field for the kind, so it is kept aside under the public name.
    kinds[m[2]] = m[3];
  }
  ASSERT_EQ(kLibraryRows.size(), guideRows.size());
  for (size_t i = 0; i < guideRows.size(); ++i) {
    const tRow& want = kLibraryRows[i];
    // Rows are compared by position, so the guide must also keep the table's order.
    EXPECT_EQ(want.name, guideRows[i].name) << "row " << i + 1;
    EXPECT_EQ(want.code, guideRows[i].code) << want.name;
    EXPECT_EQ(want.meaning, guideRows[i].meaning) << want.name;
    EXPECT_EQ(want.code < 0 ? "error" : "warning", kinds[guideRows[i].name]) << want.name;
  }
}

// A second name for a code of the table, anywhere in the library's sources,
// would be a fourth copy that can drift.
TEST(StatusCodeTable, NoOtherNameForACodeOfTheTable) {
  std::map<i32, std::string> internalOf;
  for (const tRow& row : kLibraryRows) internalOf[row.code] = row.internal;
  // Matches a k-name set to a five-digit number, with or without parentheses, such as "kName =
  // -63195;" or "kName = (-63195),". The second group holds the number without the parentheses.
  const std::regex definition(R"(\b(k\w+) *= *\(?(-?\d{5})\)?[,;])");
  const char* folders[] = {"TaVelSrv", "taorda", "tamur",   "tabexa", "tavelshared",
                           "tafpga",   "korvuv", "outside", "server", "include"};
  for (const char* folder : folders) {
    const auto root = std::filesystem::path(TAVEL_SOURCE_DIR) / folder;
    // A folder that does not exist is passed over without a failure.
    if (!std::filesystem::exists(root)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      // The text needs a variable of its own, since the regex iterator keeps referring to it
      // throughout the loop.
      const std::string text = readFile(entry.path());
      for (std::sregex_iterator at(text.begin(), text.end(), definition), end; at != end; ++at) {
        const auto found = internalOf.find(std::stoi((*at)[2]));
        if (found == internalOf.end()) continue;
        // Records the failure and goes on, so one run lists all duplicates.
        ADD_FAILURE() << entry.path().string() << ": " << (*at)[1] << " defines " << found->first
                      << " again; the table names it " << found->second;
      }
    }
  }
}

}  // namespace
