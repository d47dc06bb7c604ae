// Run-control faults end to end through libkelvo.so on a camera brought up
// with Initialize: a spool that stops reaching the disk during a series,
// range retrievals asked to report their valid range through null pointers,
// a series longer than memory, and the read-out time of a camera whose engine version cannot be read.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>

#include "KelvoTestFiles.h"
#include "LoadedAcquisitionFixture.h"

namespace {

// The camera sends four frames a transfer.
constexpr unsigned kSeries = 10, kPerTransfer = 4;
// A forked child that has not ended by then is hung (its own waits end
// within 20 s each).
constexpr int kChildSeconds = 120;

class RunControlFaultsTest : public LoadedAcquisitionTest {
 protected:
  // Starts a series of kSeries and sends its first transfer; held: waits
  // until the library holds it.
  void StartAndSendFirstTransfer(bool held = true) {
    ASSERT_EQ(call.SetDMAParameters(kPerTransfer, 100.0f), STATUS_SUCCESS);
    ASSERT_EQ(call.StartAcquisition(), STATUS_SUCCESS) << Log();
    layout = Layout(kPerTransfer);
    ASSERT_EQ(layout.frames_per_transfer, kPerTransfer);
    Send(layout);
    if (held) {
      ASSERT_TRUE(Holds(kPerTransfer));
    }
  }
  // Ends a forked child with the code; the child leaves no folder behind
  // (the parent removes the files).
  [[noreturn]] void LeaveChild(int code) {
    if (up) kelvo.ShutDown();
    std::error_code error;
    std::filesystem::remove_all(config, error);
    _exit(code);
  }
  // Sends the rest of the series; held: waits until the library holds it.
  void SendTheRest(bool held = true) {
    usbsim_frame_layout rest = layout;
    rest.first_frame = kPerTransfer + 1;
    rest.frames = kSeries - kPerTransfer;
    Send(rest);
    if (held) {
      ASSERT_TRUE(Holds(kSeries));
    }
  }
};

// The images of a spool method that writes a file per image go into a
// folder that is removed during the series: the images after it never reach
// the disk, so the run ends as a failed spool, not as a normal end, and the
// images that were lost are not offered as held.
TEST_F(RunControlFaultsTest, ASpoolThatStopsWritingEndsTheRunAsASpoolFailure) {
  for (int method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    if (!up) BringUp();
    SetSeries(kSeries);
    const std::string folder = File("run" + std::to_string(method));
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    std::string stem = folder + "/spool";
    ASSERT_EQ(call.SetSpool(1, method, &stem[0], 0), STATUS_SUCCESS);
    // The folder goes while the camera sends its frames: the writer may or
    // may not have stored the first ones by then.
    StartAndSendFirstTransfer(false);
    // The spool's writer may add a file while the folder is being removed.
    for (std::error_code error; std::filesystem::exists(folder);) std::filesystem::remove_all(folder, error);
    // A poll that sees the failure aborts the run, so the rest may never be
    // counted.
    SendTheRest(false);

    EXPECT_EQ(StatusAtTheEnd(), STATUS_SPOOL_FAILED) << Log();
    // The failure aborted the run: the slot is idle again.
    int status = 0;
    EXPECT_EQ(call.GetStatus(&status), STATUS_SUCCESS);
    EXPECT_EQ(status, STATUS_IDLE);
    EXPECT_EQ(call.AbortAcquisition(), STATUS_IDLE);
    kelvo32 first = 0, last = 0;
    const unsigned int held = call.GetNumberAvailableImages(&first, &last);
    if (held == STATUS_SUCCESS) {
      EXPECT_LT(last, static_cast<kelvo32>(kSeries)) << "the last image was never written";
    }
    std::vector<int32_t> image(kPixels, -1);
    kelvo32 validFirst = 0, validLast = 0;
    EXPECT_NE(call.GetImages(kSeries, kSeries, image.data(), kPixels, &validFirst, &validLast), STATUS_SUCCESS);
    EXPECT_EQ(image[0], -1) << "a lost image is not delivered";
  }
  // A spool that reaches the disk again ends normally.
  const std::string folder = File("again");
  ASSERT_TRUE(std::filesystem::create_directories(folder));
  std::string stem = folder + "/spool";
  ASSERT_EQ(call.SetSpool(1, 1, &stem[0], 0), STATUS_SUCCESS);
  StartAndSendFirstTransfer();
  SendTheRest();
  EXPECT_EQ(StatusAtTheEnd(), STATUS_IDLE);
  EXPECT_TRUE(std::filesystem::exists(stem + "0000000010.dat") || std::filesystem::exists(stem + "0000000009.dat"))
      << "the series was spooled";
}

// GetImages and GetImages16 refuse a null validfirst or validlast with the
// code of its position, after the array check and before the range and the
// store: nothing is written through the other pointer or into the array.
TEST_F(RunControlFaultsTest, RangeRetrievalsRefuseNullValidRangeOutputs) {
  BringUp();
  SetSeries(kSeries);
  StartAndSendFirstTransfer();
  SendTheRest();
  ASSERT_EQ(StatusAtTheEnd(), STATUS_IDLE);

  using TRange = std::function<unsigned int(kelvo32, kelvo32, bool, kelvo32*, kelvo32*, bool&)>;
  // Each range call into an array of its own pixel width, told whether
  // the array is left as it was.
  const TRange wide = [&](kelvo32 first, kelvo32 last, bool array, kelvo32* validFirst, kelvo32* validLast,
                          bool& untouched) {
    std::vector<int32_t> values(3 * kPixels, -1);
    const unsigned int code =
        call.GetImages(first, last, array ? values.data() : nullptr, 3 * kPixels, validFirst, validLast);
    untouched = values == std::vector<int32_t>(3 * kPixels, -1);
    return code;
  };
  const TRange narrow = [&](kelvo32 first, kelvo32 last, bool array, kelvo32* validFirst, kelvo32* validLast,
                            bool& untouched) {
    std::vector<WORD> values(3 * kPixels, 0xFFFF);
    const unsigned int code =
        call.GetImages16(first, last, array ? values.data() : nullptr, 3 * kPixels, validFirst, validLast);
    untouched = values == std::vector<WORD>(3 * kPixels, 0xFFFF);
    return code;
  };
  struct TCase {
    const char* what;
    kelvo32 first, last;
    bool array, validFirst, validLast;
    unsigned int code;
  } const cases[] = {
      {"validfirst null", 5, 7, true, false, true, STATUS_PARAM5_INVALID},
      {"validlast null", 5, 7, true, true, false, STATUS_PARAM6_INVALID},
      {"both null", 5, 7, true, false, false, STATUS_PARAM5_INVALID},
      {"array first", 5, 7, false, false, false, STATUS_PARAM3_INVALID},
      {"null before a reversed range", 7, 5, true, true, false, STATUS_PARAM6_INVALID},
      {"reversed range", 7, 5, true, true, true, STATUS_PARAM2_INVALID},
  };
  for (const auto& [name, range] : {std::make_pair("GetImages", wide), std::make_pair("GetImages16", narrow)})
    for (const TCase& c : cases) {
      kelvo32 validFirst = -7, validLast = -7;
      bool untouched = false;
      EXPECT_EQ(range(c.first, c.last, c.array, c.validFirst ? &validFirst : nullptr,
                      c.validLast ? &validLast : nullptr, untouched),
                c.code)
          << name << ": " << c.what;
      EXPECT_TRUE(untouched) << name << ": " << c.what;
      EXPECT_EQ(validFirst, -7) << name << ": " << c.what;
      EXPECT_EQ(validLast, -7) << name << ": " << c.what;
    }
  // With both outputs given the range is delivered.
  for (const auto& [name, range] : {std::make_pair("GetImages", wide), std::make_pair("GetImages16", narrow)}) {
    kelvo32 validFirst = 0, validLast = 0;
    bool untouched = true;
    EXPECT_EQ(range(5, 7, true, &validFirst, &validLast, untouched), STATUS_SUCCESS) << name;
    EXPECT_FALSE(untouched) << name;
    EXPECT_EQ(validFirst, 5) << name;
    EXPECT_EQ(validLast, 7) << name;
  }
}

// The frame-transfer external exposure trigger counts the time of one line
// into the read-out time only when the engine's version could be read (on
// this camera, product 14, whatever the version; on others from 7.1 on). The
// camera offers that trigger once its master file holds the soft-trigger
// section and its engine passes the soft-trigger register test.
TEST_F(RunControlFaultsTest, TheLineTimeCountsOnlyWhenTheEngineVersionIsRead) {
  constexpr int kFrameTransferCamera = 14;
  constexpr unsigned kEngine = 0x70, kMajorRegister = 0x00, kMinorRegister = 0xFF;
  camera = &PlugUsb(kFrameTransferCamera);
  ASSERT_TRUE(camera->Ready());
  config = simcam::ConfigFolder("faults_config", "Operation=4\n");
  std::string master = "FileVersion = 3\nStructureVersion = 2\nVersion = 5\nCCD = TEST\n";
  for (const char* section : {"SINSIN", "SEHSRN"})
    master += std::string("<") + section + "> program>\n<LB1>\n<A>\nP1 1 00000000 0 0 0\n<\\A>\n<\\LB1>\n<\\" +
              section + ">\n";
  ASSERT_TRUE(KelvoTest::WriteFile(config + "/master.txt", master));
  ASSERT_TRUE(kelvo.Load()) << dlerror();
  std::string missing;
  ASSERT_TRUE(call.Resolve(kelvo.handle, missing)) << missing;
  ASSERT_EQ(kelvo.Initialize(&config[0]), STATUS_SUCCESS) << Log();
  up = true;
  ASSERT_EQ(call.SetFrameTransferMode(1), STATUS_SUCCESS) << Log();
  ASSERT_EQ(call.SetTriggerMode(11), STATUS_SUCCESS) << Log();

  auto readout = [&](uint8_t major, uint8_t minor) {
    camera->Sim().set_i2c_register(camera->Device(), 0, kEngine, kMajorRegister, &major, 1);
    camera->Sim().set_i2c_register(camera->Device(), 0, kEngine, kMinorRegister, &minor, 1);
    float time = -1.0f;
    EXPECT_EQ(call.GetReadOutTime(&time), STATUS_SUCCESS) << int(major) << "." << int(minor) << Log();
    return time;
  };
  const float withLine = readout(7, 0);
  EXPECT_FLOAT_EQ(readout(7, 1), withLine) << "this camera counts the line on every engine";
  // Reads of either version register stall: the version is unknown, the line
  // not counted, and the call still answers.
  for (unsigned reg : {kMajorRegister, kMinorRegister}) {
    ASSERT_EQ(camera->Sim().refuse_i2c_read(camera->Device(), 0, kEngine, reg, 1), 0);
    const float unread = readout(7, 1);
    EXPECT_LT(unread, withLine) << reg;
    EXPECT_GT(unread, 0.0f) << reg;
    ASSERT_EQ(camera->Sim().refuse_i2c_read(camera->Device(), 0, kEngine, reg, 0), 0);
  }
  EXPECT_FLOAT_EQ(readout(7, 1), withLine);
}

// The format spoolers meet a file-size limit in a child process of their
// own (the limit and its signal stay there): the images past the limit are
// lost and the run ends as a failed spool.
TEST_F(RunControlFaultsTest, AFormatSpoolPastTheFileSizeLimitEndsTheRunAsASpoolFailure) {
  constexpr rlim_t kLimit = 4096;
  constexpr unsigned kLongSeries = 60;
  for (int method : {6, 7}) {
    SCOPED_TRACE(method);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kLimit, kLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) LeaveChild(10);
      BringUp();
      SetSeries(kLongSeries);
      std::string stem = File("limited" + std::to_string(method));
      if (HasFatalFailure() || call.SetSpool(1, method, &stem[0], 0) != STATUS_SUCCESS) LeaveChild(11);
      if (call.SetDMAParameters(kPerTransfer, 100.0f) != STATUS_SUCCESS) LeaveChild(12);
      if (call.StartAcquisition() != STATUS_SUCCESS) LeaveChild(13);
      layout = Layout(kLongSeries);
      Send(layout);
      const int status = StatusAtTheEnd();
      LeaveChild(status == STATUS_SPOOL_FAILED ? 0 : status == STATUS_IDLE ? 15 : 16);
    }
    const int result = WaitForChild(child, kChildSeconds);
    ASSERT_NE(result, -1) << "the child did not end within " << kChildSeconds << " s";
    ASSERT_TRUE(WIFEXITED(result)) << result;
    EXPECT_EQ(WEXITSTATUS(result), 0) << "10 to 13: the set-up failed; 15: a normal end; 16: another status";
  }
}

// A field of /proc/self/status in bytes (VmSize, VmPeak), 0 when unread.
uint64_t StatusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string name; status >> name;) {
    uint64_t kib = 0;
    if (name == field + ":" && status >> kib) return kib * 1024;
    status.ignore(INT_MAX, '\n');
  }
  return 0;
}

// A kinetic series of INT32_MAX images is far more than the process can
// have: its start answers 20010 at once, with its store judged as a whole
// before any of it is asked for (the address space barely grows), under an
// address-space limit of 1 GB beyond what the process uses (so that the
// kernel would refuse only after a gigabyte of blocks) and without a limit
// (where the kernel would hand out blocks until the out-of-memory killer
// came). The slot then takes a series of one image.
TEST_F(RunControlFaultsTest, ASeriesLargerThanMemoryIsRefusedBeforeAnyOfItIsAllocated) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  for (bool limited : {true, false}) {
    SCOPED_TRACE(limited ? "1 GB address-space limit" : "no limit");
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
      BringUp();
      if (HasFatalFailure()) LeaveChild(10);
      SetSeries(1);
      if (HasFatalFailure() || call.SetNumberKinetics(0) != STATUS_PARAM1_INVALID) LeaveChild(11);
      if (call.SetNumberKinetics(INT32_MAX) != STATUS_SUCCESS) LeaveChild(12);
      if (limited) {
        rlimit limit{};
        if (getrlimit(RLIMIT_AS, &limit) != 0) LeaveChild(13);
        limit.rlim_cur = std::min<rlim_t>(StatusBytes("VmSize") + kGiB, limit.rlim_max);
        if (setrlimit(RLIMIT_AS, &limit) != 0) LeaveChild(13);
      }
      const uint64_t peak = StatusBytes("VmPeak");
      if (call.StartAcquisition() != STATUS_MEMORY_OR_FILE_ERROR) LeaveChild(14);
      if (StatusBytes("VmPeak") > peak + kGiB / 4) LeaveChild(15);
      int status = 0;
      if (call.GetStatus(&status) != STATUS_SUCCESS || status != STATUS_IDLE) LeaveChild(16);
      if (call.SetNumberKinetics(1) != STATUS_SUCCESS || call.StartAcquisition() != STATUS_SUCCESS) LeaveChild(17);
      call.AbortAcquisition();
      LeaveChild(0);
    }
    const int result = WaitForChild(child, kChildSeconds);
    ASSERT_NE(result, -1) << "the child did not end within " << kChildSeconds << " s";
    ASSERT_TRUE(WIFEXITED(result)) << result;
    EXPECT_EQ(WEXITSTATUS(result), 0) << "10 to 13: the set-up failed; 14: the start was not refused with 20010; "
                                         "15: the store was allocated in part; 16, 17: the slot is not usable after";
  }
}

}  // namespace
