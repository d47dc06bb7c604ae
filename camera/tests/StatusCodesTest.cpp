// The status header against the table of codes the library answers with:
// every code under its one name, no name or code twice, nothing else in the
// header, and the header usable from C.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kelvo.h"
#include "kelvostatus.h"

// These five are defined in C sources; without extern "C" the C++ names would be mangled and the
// link would fail.
extern "C" unsigned int KelvoStatusFromC(const char* name);
extern "C" unsigned int KelvoParameterStatusFromC(int position);
extern "C" size_t KelvoCapabilitiesSizeFromC(void);
extern "C" size_t KelvoModelTypeSerialOffsetFromC(void);
extern "C" unsigned int KelvoDriverVersionIdFromC(void);

namespace {

// Here code is the number written by hand in the table and constant is what the header's name
// compiled to. Keeping both lets a test compare them.
struct Code {
  unsigned int code;
  const char* name;
  unsigned int constant;
};

// One token gives both the text and the value, so they cannot drift apart: CODE(20002,
// STATUS_SUCCESS) becomes {20002, "STATUS_SUCCESS", STATUS_SUCCESS}. A name the header lacks stops
// the build.
#define CODE(value, name) {value, #name, name}

// The codes of the camera library, each with its one name.
const std::vector<Code>& Table() {
  // Built on the first call and shared afterwards. Callers take begin() and end() from separate
  // calls, which only works because both refer to this one vector. A code added to the header
  // needs its row here too, or the header test fails.
  static const std::vector<Code> table = {
    CODE(20001, STATUS_REQUEST_FAILED),
    CODE(20002, STATUS_SUCCESS),
    CODE(20003, STATUS_DEVICE_NOT_OPEN),
    CODE(20004, STATUS_NO_ACQUISITION_SIZE),
    CODE(20005, STATUS_REPLY_MISMATCH),
    CODE(20006, STATUS_FILE_LOAD_ERROR),
    CODE(20007, STATUS_DEVICE_REQUEST_FAILED),
    CODE(20010, STATUS_MEMORY_OR_FILE_ERROR),
    CODE(20013, STATUS_CAMERA_NOT_RESPONDING),
    CODE(20015, STATUS_PATTERN_ERROR),
    CODE(20017, STATUS_ACQUISITION_ERROR),
    CODE(20018, STATUS_DATA_BUFFER_ERROR),
    CODE(20019, STATUS_ACQUISITION_FAULT_1),
    CODE(20022, STATUS_ACQUISITION_FAULT_2),
    CODE(20024, STATUS_NO_DATA_AVAILABLE),
    CODE(20025, STATUS_KERNEL_BUFFER_ERROR),
    CODE(20026, STATUS_SPOOL_FAILED),
    CODE(20027, STATUS_SPOOL_SETUP_ERROR),
    CODE(20028, STATUS_SPOOL_INIT_REFUSED),
    CODE(20029, STATUS_FILE_SAVE_ERROR),
    CODE(20034, STATUS_TEMP_OFF),
    CODE(20035, STATUS_TEMP_NOT_STABLE),
    CODE(20036, STATUS_TEMP_STABLE),
    CODE(20037, STATUS_TEMP_NOT_REACHED),
    CODE(20038, STATUS_TEMP_OUT_OF_RANGE),
    CODE(20040, STATUS_TEMP_DRIFTED),
    CODE(20049, STATUS_GENERAL_ERROR),
    CODE(20052, STATUS_FPGA_ERROR),
    CODE(20053, STATUS_FPGA_FILE_ERROR),
    CODE(20055, STATUS_HEAD_VERSION_ERROR),
    CODE(20064, STATUS_DATA_SIZE_MISMATCH),
    CODE(20066, STATUS_PARAM1_INVALID),
    CODE(20067, STATUS_PARAM2_INVALID),
    CODE(20068, STATUS_PARAM3_INVALID),
    CODE(20069, STATUS_PARAM4_INVALID),
    CODE(20072, STATUS_ACQUIRING),
    CODE(20073, STATUS_IDLE),
    CODE(20075, STATUS_NOT_INITIALISED),
    CODE(20076, STATUS_PARAM5_INVALID),
    CODE(20077, STATUS_PARAM6_INVALID),
    CODE(20078, STATUS_INVALID_MODE),
    CODE(20079, STATUS_INVALID_FILTER_MODE),
    CODE(20080, STATUS_I2C_ERROR),
    CODE(20081, STATUS_I2C_TRANSFER_FAILED),
    CODE(20082, STATUS_DDG_COMMAND_FAILED),
    CODE(20083, STATUS_PARAM7_INVALID),
    CODE(20084, STATUS_PARAM8_INVALID),
    CODE(20085, STATUS_PARAM9_INVALID),
    CODE(20086, STATUS_PARAM10_INVALID),
    CODE(20087, STATUS_PARAM11_INVALID),
    CODE(20089, STATUS_USB_ERROR),
    CODE(20090, STATUS_IOC_TIMING_ERROR),
    CODE(20091, STATUS_VRM_CONFIG_ERROR),
    CODE(20092, STATUS_GATE_TIMING_ERROR),
    CODE(20093, STATUS_USB_TRANSFER_ERROR),
    CODE(20094, STATUS_INVALID_TRACKS),
    CODE(20095, STATUS_TRIGGER_MODE_UNAVAILABLE),
    CODE(20096, STATUS_FIRMWARE_LOAD_FAILED),
    CODE(20097, STATUS_DIVISION_BY_ZERO),
    CODE(20099, STATUS_BINNING_NOT_DIVISOR),
    CODE(20100, STATUS_AMPLIFIER_UNAVAILABLE),
    CODE(20101, STATUS_COUNT_CONVERT_MODE_UNAVAILABLE),
    CODE(20102, STATUS_USB_TIMEOUT),
    CODE(20119, STATUS_BUFFER_TOO_SMALL),
    CODE(20130, STATUS_GATING_UNAVAILABLE),
    CODE(20131, STATUS_GATING_STATUS_ERROR),
    CODE(20156, STATUS_METADATA_ERROR),
    CODE(20173, STATUS_MD_NULL_ERROR),
    CODE(20174, STATUS_MD_DTD_PARSE_ERROR),
    CODE(20175, STATUS_MD_DTD_INVALID),
    CODE(20176, STATUS_MD_FILE_ACCESS_ERROR),
    CODE(20177, STATUS_MD_FILE_MISSING),
    CODE(20178, STATUS_MD_XML_PARSE_ERROR),
    CODE(20179, STATUS_MD_PRESET_FILE_NOT_LOADED),
    CODE(20180, STATUS_MD_USER_FILE_NOT_LOADED),
    CODE(20181, STATUS_MD_NO_FILE_LOADED),
    CODE(20182, STATUS_MD_PRESET_FILE_TARGET),
    CODE(20183, STATUS_MD_FILE_CHANGED),
    CODE(20184, STATUS_MD_TOO_MANY_MODES),
    CODE(20185, STATUS_MD_BAD_LENGTH),
    CODE(20186, STATUS_MD_BAD_CHARACTERS),
    CODE(20187, STATUS_MD_BAD_NAMING),
    CODE(20188, STATUS_MD_CAMERA_TYPE_ERROR),
    CODE(20189, STATUS_MD_MODE_EXISTS),
    CODE(20190, STATUS_MD_OTHER_FILE),
    CODE(20191, STATUS_MD_NO_USER_MODE),
    CODE(20192, STATUS_MD_VALUE_UNSUPPORTED),
    CODE(20193, STATUS_MD_MODE_NOT_FOUND),
    CODE(20194, STATUS_MD_CAMERA_UNSUPPORTED),
    CODE(20195, STATUS_MD_MODE_READ_ERROR),
    CODE(20196, STATUS_MD_MODE_UNAVAILABLE),
    CODE(20211, STATUS_PROCESSING_FAILED),
    CODE(20990, STATUS_CAMERA_NOT_FOUND),
    CODE(20991, STATUS_UNSUPPORTED),
    CODE(20992, STATUS_UNAVAILABLE),
  };
  return table;
}

#undef CODE

// The enumerators of the header's KelvoStatus as written: name and value
// text, in order. An enumerator without an explicit value keeps an empty value.
std::vector<std::pair<std::string, std::string>> HeaderEnumerators() {
  // The header is read as text because C++ offers no way here to list an enum's members. A file
  // that cannot be opened leaves the text empty, and the empty result is caught by the caller's
  // ASSERT_FALSE.
  std::ifstream in(KELVO_STATUS_HEADER);
  std::stringstream text;
  text << in.rdbuf();
  std::string source = text.str();
  // Comments go before the split at commas, since a comma inside one would cut an entry in two.
  // The class [\s\S] lets a match run over line ends, and the lazy *? stops it at the first
  // closing mark instead of the last.
  source = std::regex_replace(source, std::regex(R"(/\*[\s\S]*?\*/)"), " ");
  source = std::regex_replace(source, std::regex(R"(//[^\n]*)"), " ");
  const std::size_t open = source.find("enum KelvoStatus {");
  // When the opening text is absent, close becomes npos as well, and the function returns the
  // empty list below.
  const std::size_t close = open == std::string::npos ? open : source.find("};", open);
  std::vector<std::pair<std::string, std::string>> found;
  if (open == std::string::npos || close == std::string::npos) return found;
  // 18 is the length of "enum KelvoStatus {", so the body starts just after the brace. Change both
  // uses of it together with the search text.
  const std::string body = source.substr(open + 18, close - open - 18);
  // Group 1 is the name and group 2 an optional value without spaces: "STATUS_SUCCESS = 20002"
  // gives the pair STATUS_SUCCESS and 20002. A value such as "A + 1" does not match.
  const std::regex item(R"(^\s*(\w+)\s*(?:=\s*(\S+))?\s*$)");
  std::stringstream items(body);
  std::string entry;
  while (std::getline(items, entry, ',')) {
    // A comma after the last enumerator leaves a piece of pure white space, which is no entry.
    if (entry.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    // An entry that does not fit the pattern is kept whole with an empty value, not dropped, so
    // the header test stops on it and prints its text.
    std::smatch m;
    if (std::regex_match(entry, m, item))
      found.emplace_back(m[1].str(), m[2].str());
    else
      found.emplace_back(entry, "");
  }
  return found;
}

TEST(StatusCodes, EachNameHasTheCodeOfTheTable) {
  // EXPECT lets the loop go on, so one run reports each differing code.
  for (const Code& c : Table()) EXPECT_EQ(c.constant, c.code) << c.name;
}

TEST(StatusCodes, HeaderHoldsEachCodeOfTheTableExactlyOnce) {
  std::map<std::string, unsigned int> byName;
  std::map<unsigned int, std::string> byCode;
  // Assigning through [] overwrites an earlier entry, so a repeated name or code leaves its map
  // smaller than the table; the two size checks rely on that.
  for (const Code& c : Table()) {
    byName[c.name] = c.code;
    byCode[c.code] = c.name;
  }
  ASSERT_EQ(byName.size(), Table().size()) << "a name twice in the test's table";
  ASSERT_EQ(byCode.size(), Table().size()) << "a code twice in the test's table";

  const auto enumerators = HeaderEnumerators();
  ASSERT_FALSE(enumerators.empty()) << "no enum KelvoStatus in " << KELVO_STATUS_HEADER;
  std::set<std::string> names;
  std::set<unsigned long> codes;
  for (const auto& [name, value] : enumerators) {
    // Must come before std::stoul, which throws on an empty string.
    ASSERT_FALSE(value.empty()) << name << " has no explicit code";
    // Read in base 10: a code written in hexadecimal would stop at the x, give 0 and then fail the
    // comparison with the table.
    const unsigned long code = std::stoul(value);
    // insert gives false in second when the element is already there, which is how a repeat shows
    // up.
    EXPECT_TRUE(names.insert(name).second) << name << " is declared twice";
    EXPECT_TRUE(codes.insert(code).second) << code << " has a second name, " << name;
    const auto known = byName.find(name);
    if (known == byName.end())
      ADD_FAILURE() << name << " = " << code << " is not a code of the table";
    else
      EXPECT_EQ(code, known->second) << name;
  }
  // The loop above shows that the header holds nothing beyond the table; this one shows that the
  // table holds nothing the header lacks. Both directions are needed for an exact match.
  for (const auto& [code, name] : byCode) EXPECT_EQ(names.count(name), 1u) << name << " (" << code << ") is missing";
}

TEST(StatusCodes, ParameterCodeByPosition) {
  // Indexed by position, with entry 0 as filler. The codes have gaps, so they cannot be computed
  // from the position: 4 gives 20069 but 5 gives 20076, and 7 jumps to 20083.
  const unsigned int expected[12] = {0,     20066, 20067, 20068, 20069, 20076,
                                     20077, 20083, 20084, 20085, 20086, 20087};
  for (int position = 1; position <= 11; ++position) {
    EXPECT_EQ(KelvoParameterStatus(position), expected[position]) << position;
    EXPECT_EQ(KelvoParameterStatusFromC(position), expected[position]) << position;
  }
  // The positions just outside 1 to 11, a negative one, and a status code passed by mistake as a
  // position must each give 0.
  for (int position : {0, -1, 12, 20066}) {
    EXPECT_EQ(KelvoParameterStatus(position), 0u) << position;
    EXPECT_EQ(KelvoParameterStatusFromC(position), 0u) << position;
  }
}

TEST(StatusCodes, CProgramSeesTheSameCodes) {
  // These are the four names KelvoStatusFromC knows; it returns 0 for others, so a name added here
  // has to be added there as well.
  for (const char* name : {"STATUS_SUCCESS", "STATUS_USB_ERROR", "STATUS_INVALID_TRACKS", "STATUS_UNAVAILABLE"}) {
    // Compared as std::string because both names are char pointers, and == on those would compare
    // addresses instead of text.
    const auto it = std::find_if(Table().begin(), Table().end(),
                                 [&](const Code& c) { return std::string(c.name) == name; });
    ASSERT_NE(it, Table().end()) << name;
    EXPECT_EQ(KelvoStatusFromC(name), it->code) << name;
  }
}

}  // namespace

// Each left-hand number was compiled as C and is held against the C++ view. The offset of
// nSerialNumber shifts when a member before it changes size or padding, which a size comparison
// alone could miss.
TEST(PublicHeader, RecordsHaveOneLayoutInCAndCxx) {
  EXPECT_EQ(KelvoCapabilitiesSizeFromC(), sizeof(KelvoCapabilities));
  EXPECT_EQ(KelvoModelTypeSerialOffsetFromC(), offsetof(KelvoModelTypeInfo, nSerialNumber));
  // The expected value is a literal, so a change of KT_DRIVER_VERSION has to be repeated here.
  EXPECT_EQ(KelvoDriverVersionIdFromC(), 0x40000001u);
}
