/*
 * Checks the diagnostic logs of vendor requests, I2C traffic and frame metadata through the files
 * they leave. A test writes the [System] keys of a detector INI, then builds a logger from that
 * INI and a camera number, makes calls, and reads the log back by name. The camera number is part
 * of the file name, so tests use different numbers to keep logs apart. The INI has to be written
 * before the logger is built.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "KelvoTestFiles.h"
#include "KelvoLog.h"
#include "KelvoPaths.h"
#include "SDKLogger.h"

using KelvoTest::ReadFile;
using KelvoTest::WriteFile;
using KelvoUtility::KelvoPath;

namespace {

// The hour may be padded with a space instead of a zero, hence the class in its first place.
const char kStamp[] = R"(\d\d/\d\d/\d\d [ \d]\d:\d\d:\d\d)";

// Empty lines are kept, and a last line without a line feed still counts, so a record cut short
// shows up in the comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The records of a log, without the "New Log" header.
std::vector<std::string> Records(const std::string& path) {
  std::vector<std::string> records;
  for (const std::string& line : Lines(ReadFile(path))) {
    // The header begins with a line feed of its own, which leaves an empty line before it; both
    // are dropped so that record counts cover logged lines alone. A data line that follows a
    // request counts as a record of its own.
    if (!line.empty() && line.find("=================== New Log ") == std::string::npos) records.push_back(line);
  }
  return records;
}

// Gives each test its own log directory by overriding the library's path, and keeps the INI in the
// same place. Log() builds the full name of a file there.
class DiagnosticLog : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = KelvoTest::UniqueDir("diag");
    KelvoUtility::SetPathOverride(KelvoPath::DiagnosticLogDir, dir_);
    ini_ = dir_ + "/detector.ini";
  }
  void TearDown() override { KelvoUtility::SetPathOverride(KelvoPath::DiagnosticLogDir, ""); }
  // Replaces the whole INI, so a key from an earlier call in the same test is gone unless it is
  // given again.
  void System(const std::string& keys) { WriteFile(ini_, "[System]\n" + keys); }
  std::string Log(const char* name) { return dir_ + "/" + name; }

  std::string dir_;
  std::string ini_;
};

TEST_F(DiagnosticLog, LogsAreWrittenOnlyWhenSwitchedOn) {
  System("LogVR=0\n");
  {
    TSDKVendorRequestLogger vr(ini_.c_str(), 3);
    TSDKI2CLogger i2c(ini_.c_str(), 3);
    EXPECT_FALSE(vr.IsEnabled());
    // The last argument is the result of the request being logged, and it comes back unchanged
    // even when logging is off, so a caller can return the logger's answer directly.
    EXPECT_EQ(vr.VendorRequest(3, 0xB4, 1, 0, 0, 1, nullptr, nullptr, 20002), 20002u);
    i2c.I2CWrite(0x70, 1, 2);
  }
  EXPECT_NE(::access(Log("VRLog3.txt").c_str(), F_OK), 0);
  EXPECT_NE(::access(Log("I2CLog3.txt").c_str(), F_OK), 0);

  System("LogVR=1\n");
  TSDKVendorRequestLogger vr(ini_.c_str(), 3);
  EXPECT_EQ(vr.GetPath(), Log("VRLog3.txt"));
  // No request has been logged yet: the header is written when the logger is built.
  std::string text = ReadFile(vr.GetPath());
  EXPECT_TRUE(std::regex_match(text, std::regex(std::string("\n=================== New Log ") + kStamp +
                                                " ===================\n")))
      << text;
}

TEST_F(DiagnosticLog, VendorRequestRecordInHexAndDecimal) {
  System("LogVR=1\n");
  {
    TSDKVendorRequestLogger vr(ini_.c_str(), 0);
    // The argument after the length gives the direction: 1 is logged as IN, 0 as OUT.
    vr.VendorRequest(0, 0xB4, 1, 0, 0, 1, nullptr, nullptr, 20002);
    vr.VendorRequest(0, 0x99, 0x1234, 0xABCD, 12, 0, nullptr, nullptr, 20003);
  }
  auto records = Records(Log("VRLog0.txt"));
  ASSERT_EQ(records.size(), 2u);
  // A known request code gets its name in front (0xB4 as START_ACQ), an unknown one such as 0x99
  // stands alone. The length stays decimal even in hexadecimal mode, padded to four digits, so 12
  // reads 0012.
  EXPECT_TRUE(std::regex_match(
      records[0], std::regex(std::string(kStamp) + R"(: VR\(0\): IN: \{START_ACQ:0xB4, 0x0001, 0x0000, 0000\}: Ret=20002)")))
      << records[0];
  EXPECT_TRUE(std::regex_match(
      records[1], std::regex(std::string(kStamp) + R"(: VR\(0\):OUT: \{0x99, 0x1234, 0xABCD, 0012\}: Ret=20003)")))
      << records[1];

  System("LogVR=1\nHexVR=0\n");
  {
    TSDKVendorRequestLogger vr(ini_.c_str(), 1);
    vr.VendorRequest(1, 0xC0, 1, 2, 0, 1, nullptr, nullptr, 20002);
  }
  records = Records(Log("VRLog1.txt"));
  ASSERT_EQ(records.size(), 1u);
  // Decimal mode drops the padding as well: 0xC0 reads 192 and the length 0 is a single digit.
  EXPECT_NE(records[0].find(": VR(1): IN: {VR_UPLOAD:192, 1, 2, 0}: Ret=20002"), std::string::npos) << records[0];
}

// Mode 0 logs just the listed requests and mode 1 logs the others. An empty list filters nothing
// out, and a list without a mode acts as mode 0. Codes are hexadecimal with or without 0x, in
// either case, and may have spaces around them.
TEST_F(DiagnosticLog, RequestFilterListsRequestsToLogOrToSkip) {
  const int requests[] = {0xB0, 0xB4, 0xC0, 0xC3};
  struct Case {
    const char* keys;
    std::vector<std::string> logged;
  } cases[] = {
      {"VRLogRequests=b4,c0\nVRLogFilterMode=0\n", {"START_ACQ:", "VR_UPLOAD:"}},
      {"VRLogRequests=b4,c0\nVRLogFilterMode=1\n", {"RW_FPGA:", "EN_IRQ:"}},
      {"VRLogRequests=\n", {"RW_FPGA:", "START_ACQ:", "VR_UPLOAD:", "EN_IRQ:"}},
      {"VRLogRequests=0xB4 , C3\n", {"START_ACQ:", "EN_IRQ:"}},
  };
  // Each case takes the next camera number and so a fresh log file; with a shared one the records
  // of earlier cases would be counted again.
  int camera = 0;
  for (const Case& c : cases) {
    System(std::string("LogVR=1\n") + c.keys);
    {
      TSDKVendorRequestLogger vr(ini_.c_str(), camera);
      for (int r : requests) vr.VendorRequest(camera, r, 0, 0, 0, 0, nullptr, nullptr, 20002);
    }
    auto records = Records(Log(("VRLog" + std::to_string(camera) + ".txt").c_str()));
    ASSERT_EQ(records.size(), c.logged.size()) << c.keys;
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_NE(records[i].find("{" + c.logged[i] + "0x"), std::string::npos) << c.keys << records[i];
    }
    ++camera;
  }
}

TEST_F(DiagnosticLog, DataBytesWrapEveryTenAndCanBeLeftOut) {
  unsigned char data[25];
  // The cast keeps the low byte: the last value is 24 * 11 = 264, which is stored as 0x08.
  for (int i = 0; i < 25; ++i) data[i] = static_cast<unsigned char>(i * 11);
  const char* bytes = reinterpret_cast<const char*>(data);
  System("LogVR=1\n");
  {
    TSDKVendorRequestLogger vr(ini_.c_str(), 0);
    vr.VendorRequest(0, 0xB2, 0, 0, 25, 1, nullptr, bytes, 20002);
    vr.VendorRequest(0, 0xB2, 0, 0, 0, 1, nullptr, bytes, 20002);
  }
  auto records = Records(Log("VRLog0.txt"));
  // One line for the first request, three for its 25 bytes (10, 10 and 5), and one for the second
  // request, whose length of 0 logs no data although its pointer is set.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1], "\t[0x00, 0x0B, 0x16, 0x21, 0x2C, 0x37, 0x42, 0x4D, 0x58, 0x63,");
  EXPECT_EQ(records[2], "\t0x6E, 0x79, 0x84, 0x8F, 0x9A, 0xA5, 0xB0, 0xBB, 0xC6, 0xD1,");
  EXPECT_EQ(records[3], "\t0xDC, 0xE7, 0xF2, 0xFD, 0x08]");
  EXPECT_NE(records[4].find("RW_EEPROM:"), std::string::npos);

  System("LogVR=1\nVRLogIncludeData=0\nHexVR=0\n");
  {
    TSDKVendorRequestLogger vr(ini_.c_str(), 1);
    vr.VendorRequest(1, 0xB2, 0, 0, 25, 1, nullptr, bytes, 20002);
  }
  EXPECT_EQ(Records(Log("VRLog1.txt")).size(), 1u);
}

// Each of the two requests still leaves its own line, followed by a placeholder where the 16 bytes
// would be, which makes four records.
TEST_F(DiagnosticLog, EepromGuardRequestsNeverLogTheirData) {
  const char keyword[] = "GUARDKEYWORD0123";
  System("LogVR=1\nHexVR=0\n");
  {
    TSDKVendorRequestLogger vr(ini_.c_str(), 0);
    vr.VendorRequest(0, 0xC1, 0, 0, 16, 0, nullptr, keyword, 20002);
    vr.VendorRequest(0, 0xC2, 0, 0, 16, 0, nullptr, keyword, 20002);
  }
  std::string text = ReadFile(Log("VRLog0.txt"));
  auto records = Records(Log("VRLog0.txt"));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[1], "\t[redacted]");
  EXPECT_EQ(records[3], "\t[redacted]");
  // Neither as text nor as decimal or hexadecimal bytes.
  EXPECT_EQ(text.find("GUARD"), std::string::npos);
  // These are the codes of G, U and A, the form the data would take with HexVR=0.
  EXPECT_EQ(text.find("71, 85, 65"), std::string::npos);
}

TEST_F(DiagnosticLog, LargeLogIsCutToItsLastTenMebibytes) {
  const std::string path = Log("VRLog0.txt");
  const long long size = 50LL * 1024 * 1024;
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The file is extended without writing its contents, so 50 MiB cost little disk space. The ten
    // bytes written at the end bring it to exactly size.
    ASSERT_EQ(::ftruncate(fileno(f), size - 10), 0);
    std::fseek(f, 0, SEEK_END);
    std::fputs("LAST BYTES", f);
    // The two markers sit on either side of the cut: this one fills the first ten bytes to be
    // kept, the next one the last ten to be dropped. An error of one byte in the cut position
    // breaks a check below.
    std::fseek(f, size - TSDKLogger::kKeepOnTruncate, SEEK_SET);
    std::fputs("KEPT START", f);
    std::fseek(f, size - TSDKLogger::kKeepOnTruncate - 10, SEEK_SET);
    std::fputs("DROPPED!!!", f);
    std::fclose(f);
  }
  System("LogVR=1\n");
  TSDKVendorRequestLogger vr(ini_.c_str(), 0);
  std::string text = ReadFile(path);
  const std::string header = "\n=================== New Log ";
  std::size_t newLog = text.find(header);
  // The kept tail starts at offset 0 and the new header follows it, so the header's offset equals
  // the number of bytes kept.
  EXPECT_EQ(newLog, static_cast<std::size_t>(TSDKLogger::kKeepOnTruncate));
  EXPECT_EQ(text.rfind("KEPT START", 0), 0u);
  EXPECT_EQ(text.substr(newLog - 10, 10), "LAST BYTES");
  EXPECT_EQ(text.find("DROPPED"), std::string::npos);
  // The cut goes through a copy whose name starts with a tilde, and that copy must not be left
  // behind.
  EXPECT_NE(::access(Log("~VRLog0.txt").c_str(), F_OK), 0);

  // A log of 40 MiB or less is kept whole.
  const std::string small = Log("I2CLog0.txt");
  WriteFile(small, "earlier records\n");
  System("LogI2C=1\n");
  TSDKI2CLogger i2c(ini_.c_str(), 0);
  EXPECT_EQ(ReadFile(small).rfind("earlier records\n\n=================== New Log ", 0), 0u);
}

TEST_F(DiagnosticLog, EditableLogIsClosedAfterEachRecord) {
  // The flag doubles as the camera number, so the two modes write to different files.
  for (int editable : {0, 1}) {
    System("LogVR=1\nEditableVRLog=" + std::to_string(editable) + "\n");
    TSDKVendorRequestLogger vr(ini_.c_str(), editable);
    vr.VendorRequest(editable, 0xB4, 0, 0, 0, 1, nullptr, nullptr, 20002);
    // Removing the name while the logger lives tells the modes apart. A file held open goes on
    // receiving records without a name, so reading by name gives nothing; a logger that opens the
    // file for each record creates it anew.
    ASSERT_EQ(std::remove(vr.GetPath().c_str()), 0);
    vr.VendorRequest(editable, 0xB7, 0, 0, 0, 1, nullptr, nullptr, 20002);
    // An editable log reopens its file by name; a kept-open one writes on.
    std::string text = ReadFile(vr.GetPath());
    if (editable != 0) {
      EXPECT_NE(text.find("GET_REV:"), std::string::npos);
    } else {
      EXPECT_EQ(text, "");
    }
  }
}

TEST_F(DiagnosticLog, I2CRecordsAndDeviceFilter) {
  const unsigned char data[] = {1, 0x20, 0xFF};
  // The device list is decimal: 112 is 0x70 and 80 is 0x50, while 0x2F is 47 and is filtered out.
  System("LogI2C=1\nHexI2C=1\nLogI2CDevices=112, 80\n");
  {
    TSDKI2CLogger i2c(ini_.c_str(), 2);
    i2c.I2CWrite(0x70, 0x0A, 0xFF);
    i2c.I2CRead(0x50, 1, 7);
    i2c.I2CWrite(0x2F, 0, 0);  // not listed
    i2c.I2CBurstWrite(0x70, 3, data);
    // A burst of length 0 may come with a null pointer and is logged with empty brackets.
    i2c.I2CBurstRead(0x50, 0, nullptr);
  }
  auto records = Records(Log("I2CLog2.txt"));
  ASSERT_EQ(records.size(), 4u);
  std::string s(kStamp);
  // Two spaces precede the single transfers, so that I2C_WR lines up with the longer I2C_BWR.
  EXPECT_TRUE(std::regex_match(records[0], std::regex(s + ":  I2C_WR:0x70-0x0A-0xFF"))) << records[0];
  EXPECT_TRUE(std::regex_match(records[1], std::regex(s + ":  I2C_RD:0x50-0x01-0x07"))) << records[1];
  EXPECT_TRUE(std::regex_match(records[2], std::regex(s + R"(: I2C_BWR:0x70-0003-\[0x01, 0x20, 0xFF\])")))
      << records[2];
  EXPECT_TRUE(std::regex_match(records[3], std::regex(s + R"(: I2C_BRD:0x50-0000-\[\])"))) << records[3];

  // Without the other keys the log is decimal and covers devices that the earlier list left out,
  // such as 47.
  System("LogI2C=1\n");
  {
    TSDKI2CLogger i2c(ini_.c_str(), 3);
    i2c.I2CWrite(0x2F, 10, 255);
    i2c.I2CBurstRead(0x70, 3, data);
  }
  records = Records(Log("I2CLog3.txt"));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(records[0].find(":  I2C_WR:47-10-255"), std::string::npos) << records[0];
  EXPECT_NE(records[1].find(": I2C_BRD:112-3-[1, 32, 255]"), std::string::npos) << records[1];
}

// Hands out a copy of a record the test can edit between calls. The logger holds a pointer to it,
// so it is declared before the logger and outlives it.
class FixedMetadata : public TSDKMetadataSource {
 public:
  void GetMetadataRecord(TSDKMetadataRecord& out) const override { out = record; }
  TSDKMetadataRecord record;
};

TEST_F(DiagnosticLog, MetadataRecordsFollowTheFrameVersion) {
  FixedMetadata source;
  source.record.frameCount = 7;
  // Needs more than 32 bits, so a tick count cut to 32 would show as 0x23456789.
  source.record.tickCount = 0x123456789ULL;
  source.record.controlData = 0x3;
  source.record.fifoLevel = 0x40;
  source.record.missedTriggerCount = 2;
  // Each byte holds its own index except the last, which is 0xAB. The log prints from index 15
  // down to 0, so AB comes first.
  for (int i = 0; i < 16; ++i) source.record.irig[i] = static_cast<uint8_t>(i == 15 ? 0xAB : i);
  System("LogMetadata=1\n");
  {
    TSDKMetadataLogger log(ini_.c_str(), 1, &source);
    // The version decides which fields appear: 0 has neither ControlData nor FIFOLevel, 3 has
    // both, and 4 adds MissedTriggerCount.
    for (uint16_t version : {0, 3, 4}) {
      source.record.version = version;
      EXPECT_EQ(log.LogMetadata(), 20002u);
    }
  }
  auto records = Records(Log("MetadataLog1.txt"));
  ASSERT_EQ(records.size(), 3u);
  const std::string irig = ", IRIG = 0x AB E D C B A 9 8 7 6 5 4 3 2 1 0}";
  EXPECT_NE(records[0].find(": Camera(1): {Version = 0x00, FrameCount = 0x00000007, TickCount = 0x123456789" + irig),
            std::string::npos)
      << records[0];
  EXPECT_NE(records[1].find("{Version = 0x03, FrameCount = 0x00000007, TickCount = 0x123456789, ControlData = 0x03, "
                            "FIFOLevel = 0x0040" +
                            irig),
            std::string::npos)
      << records[1];
  EXPECT_NE(records[2].find("FIFOLevel = 0x0040, MissedTriggerCount = 0x02" + irig), std::string::npos)
      << records[2];

  System("LogMetadata=1\nHexMetadata=0\n");
  {
    // The record still has version 4 from the last turn of the loop above, hence all the fields in
    // the expected text.
    TSDKMetadataLogger log(ini_.c_str(), 2, &source);
    log.LogMetadata();
    // A null source is accepted: the call reports success and writes no record.
    TSDKMetadataLogger none(ini_.c_str(), 4, nullptr);
    EXPECT_EQ(none.LogMetadata(), 20002u);
  }
  records = Records(Log("MetadataLog2.txt"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find(": Camera(2): {Version = 4, FrameCount = 7, TickCount = 4886718345, ControlData = 3, "
                            "FIFOLevel = 64, MissedTriggerCount = 2, IRIG = 171 14 13 12 11 10 9 8 7 6 5 4 3 2 1 0}"),
            std::string::npos)
      << records[0];
  EXPECT_TRUE(Records(Log("MetadataLog4.txt")).empty());
}

TEST_F(DiagnosticLog, RecordsFromManyThreadsStayWhole) {
  System("LogVR=1\n");
  {
    TSDKVendorRequestLogger vr(ini_.c_str(), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&vr, t] {
        // Four threads share one logger and write 250 records each. The thread picks the request
        // code (0xB0 to 0xB3) and i the value, at most 249 or 0xF9, which is why the pattern below
        // fixes the upper byte at 00.
        for (int i = 0; i < 250; ++i) vr.VendorRequest(0, 0xB0 + t, i, 0, 0, 1, nullptr, nullptr, 20002);
      });
    }
    for (auto& thread : threads) thread.join();
  }
  auto records = Records(Log("VRLog0.txt"));
  ASSERT_EQ(records.size(), 1000u);
  std::regex whole(std::string(kStamp) + R"(: VR\(0\): IN: \{[A-Z0-9_:]*0xB[0-3], 0x00[0-9A-F]{2}, 0x0000, 0000\}: Ret=20002)");
  for (const std::string& r : records) ASSERT_TRUE(std::regex_match(r, whole)) << r;
}

TEST_F(DiagnosticLog, LinksPlantedAtTheLogNamesAreNotFollowed) {
  const std::string target = dir_ + "/someone_elses.txt";
  const std::string original = "not the library's\n";
  WriteFile(target, original);
  // The truncation copy of an oversized log is a file the library makes too.
  const std::string big = Log("VRLog1.txt");
  {
    std::FILE* f = std::fopen(big.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // One byte over the limit is enough to make the logger for camera 1 start its truncation, and
    // so reach for the copy's name, which is a link as well.
    ASSERT_EQ(::ftruncate(fileno(f), TSDKLogger::kTruncateAbove + 1), 0);
    std::fclose(f);
  }
  for (const char* name : {"VRLog0.txt", "I2CLog0.txt", "MetadataLog0.txt", "~VRLog1.txt"})
    ASSERT_EQ(::symlink(target.c_str(), Log(name).c_str()), 0) << name;
  const std::string libraryLog = dir_ + "/library.log";
  KelvoLog::Initialise(libraryLog, KelvoLog::info);
  System("LogVR=1\nLogI2C=1\nLogMetadata=1\n");
  {
    FixedMetadata source;
    TSDKVendorRequestLogger vr(ini_.c_str(), 0);
    TSDKVendorRequestLogger oversized(ini_.c_str(), 1);
    TSDKI2CLogger i2c(ini_.c_str(), 0);
    TSDKMetadataLogger metadata(ini_.c_str(), 0, &source);
    // The second round would try the refused files again; the search at the end allows one message
    // for each name.
    for (int i = 0; i < 2; ++i) {
      vr.VendorRequest(0, 0xB4, 1, 0, 0, 1, nullptr, nullptr, 20002);
      i2c.I2CWrite(0x70, 1, 2);
      metadata.LogMetadata();
    }
  }
  // Closed before it is read, so that the messages are in the file.
  KelvoLog::Close();
  EXPECT_EQ(ReadFile(target), original);
  const std::string said = ReadFile(libraryLog);
  for (const char* name : {"VRLog0.txt", "I2CLog0.txt", "MetadataLog0.txt", "~VRLog1.txt"}) {
    const std::string refusal = Log(name) + " is a symbolic link; not opened";
    const std::size_t at = said.find(refusal);
    EXPECT_NE(at, std::string::npos) << name << "\n" << said;
    EXPECT_EQ(said.find(refusal, at + 1), std::string::npos) << "said once: " << name;
  }
}

TEST_F(DiagnosticLog, LogsAreCreatedReadableByAll) {
  System("LogVR=1\n");
  // With the mask cleared, the mode on disk is exactly the one the logger asked for. The mask
  // belongs to the whole process, so it is put back before anything else is checked.
  const mode_t previous = ::umask(0);
  { TSDKVendorRequestLogger vr(ini_.c_str(), 0); }
  ::umask(previous);
  struct stat info {};
  ASSERT_EQ(::stat(Log("VRLog0.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

}  // namespace
