// The stand-in camera library through its two boundaries: the camera calls
// the spectrograph library binds (looked up by name, as that library does)
// and the control calls of KelvoLibSim.h. Both builds are loaded by path.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "KelvoLibSimApi.h"
#include "kelvostatus.h"

namespace {

// Drives the loaded library as a client would, with CameraCalls holding the camera calls found by
// name and KelvoLibSimApi the control calls. Both use one library handle, so what a control call
// sets is what the next camera call sees. The fixture loads the full build and resets it before
// each test, since the state lives in the library and not in the test object. The tests cover the
// order of checks, the EEPROM and its write enable, forced and failed calls, and the outside unit;
// a last test compares the two builds.
constexpr unsigned kNoDevice = 20081;

// The camera calls of one loaded build.
struct CameraCalls {
  // The signatures are repeated by hand and must match the exports: dlsym returns an untyped
  // address, so a mismatch would not be noticed when compiling.
  unsigned int (*Initialize)(char*) = nullptr;
  unsigned int (*ShutDown)() = nullptr;
  unsigned int (*I2CWrite)(unsigned char, unsigned char, unsigned char) = nullptr;
  unsigned int (*I2CRead)(unsigned char, unsigned char, unsigned char*) = nullptr;
  unsigned int (*I2CBurstWrite)(unsigned char, int32_t, unsigned char*) = nullptr;
  unsigned int (*I2CBurstRead)(unsigned char, int32_t, unsigned char*) = nullptr;
  unsigned int (*GetDetector)(int*, int*) = nullptr;
  unsigned int (*GetPixelSize)(float*, float*) = nullptr;

  // Borrows the handle without owning it; the pointers are valid only while the KelvoLibSimApi
  // that loaded the library keeps it open.
  explicit CameraCalls(void* library) {
    Resolve(library, "Initialize", Initialize);
    Resolve(library, "ShutDown", ShutDown);
    Resolve(library, "I2CWrite", I2CWrite);
    Resolve(library, "I2CRead", I2CRead);
    Resolve(library, "I2CBurstWrite", I2CBurstWrite);
    Resolve(library, "I2CBurstRead", I2CBurstRead);
    Resolve(library, "GetDetector", GetDetector);
    Resolve(library, "GetPixelSize", GetPixelSize);
  }
  template <typename F>
  static void Resolve(void* library, const char* name, F& call) {
    // The type comes from the member passed in. A name the library lacks leaves null, which the
    // comparison of the builds relies on.
    call = reinterpret_cast<F>(dlsym(library, name));
  }
};

class KelvoLibDoubleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp before the unresolved reset pointer is called, and the
    // test body is then skipped.
    ASSERT_TRUE(sim.Load(KELVOLIB_FULL_PATH));
    sim.reset();
  }
  KelvoLibSimApi sim;
};

TEST_F(KelvoLibDoubleTest, CameraCallsCheckTheCameraStateAndTheirPointersInThatOrder) {
  CameraCalls camera(sim.library);
  // Must be fatal, because the table below calls through this pointer.
  ASSERT_NE(camera.GetPixelSize, nullptr);
  unsigned char byte = 0;
  int x = 0, y = 0;
  float w = 0, h = 0;
  // One faulty call with its expected status before and after Initialize. The lambdas capture
  // nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    unsigned (*call)(const CameraCalls&, unsigned char*, int*, float*);
    unsigned before, after;
  };
  const Case cases[] = {
      {"I2CRead", [](const CameraCalls& c, unsigned char*, int*, float*) { return c.I2CRead(0x68, 0, nullptr); },
       STATUS_NOT_INITIALISED, STATUS_PARAM3_INVALID},
      {"I2CBurstWrite", [](const CameraCalls& c, unsigned char* b, int*, float*) { return c.I2CBurstWrite(0x58, -1, b); },
       STATUS_NOT_INITIALISED, STATUS_PARAM3_INVALID},
      {"I2CBurstRead", [](const CameraCalls& c, unsigned char*, int*, float*) { return c.I2CBurstRead(0x58, 4, nullptr); },
       STATUS_NOT_INITIALISED, STATUS_PARAM3_INVALID},
      {"GetDetector", [](const CameraCalls& c, unsigned char*, int* i, float*) { return c.GetDetector(i, nullptr); },
       STATUS_NOT_INITIALISED, STATUS_PARAM2_INVALID},
      {"GetPixelSize", [](const CameraCalls& c, unsigned char*, int*, float* f) { return c.GetPixelSize(nullptr, f); },
       STATUS_NOT_INITIALISED, STATUS_PARAM1_INVALID},
  };
  // The arguments are just as wrong in this round as in the next, so getting the not-initialised
  // status proves that the state is checked first.
  for (const Case& c : cases) EXPECT_EQ(c.call(camera, &byte, &x, &w), c.before) << c.name;
  char directory[] = "/opt/kelvo";
  ASSERT_EQ(camera.Initialize(directory), STATUS_SUCCESS);
  for (const Case& c : cases) EXPECT_EQ(c.call(camera, &byte, &x, &w), c.after) << c.name;
  EXPECT_EQ(camera.GetDetector(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(x, 1024);
  sim.set_detector(2048, 512);
  sim.set_pixel_size(13.5f, 16.0f);
  EXPECT_EQ(camera.GetDetector(&x, &y), STATUS_SUCCESS);
  EXPECT_EQ(camera.GetPixelSize(&w, &h), STATUS_SUCCESS);
  EXPECT_EQ(y, 512);
  EXPECT_FLOAT_EQ(w, 13.5f);
  // Two calls from the table rounds, one refused for state and one for its pointer, plus the two
  // successful ones: refused calls count too.
  EXPECT_EQ(sim.call_count("GetDetector"), 4);
  char seen[5];
  // Five bytes hold four characters and the terminator, yet the full length of "/opt/kelvo", 10,
  // is returned.
  EXPECT_EQ(sim.initialize_directory(seen, sizeof seen), 10);
  EXPECT_STREQ(seen, "/opt");
  EXPECT_EQ(camera.ShutDown(), STATUS_SUCCESS);
  // The pointer is valid here, so only the camera state can refuse the call.
  EXPECT_EQ(camera.I2CRead(0x68, 0, &byte), STATUS_NOT_INITIALISED);
}

TEST_F(KelvoLibDoubleTest, TheBusServesTheEepromPagesBehindTheirWriteEnable) {
  CameraCalls camera(sim.library);
  ASSERT_EQ(camera.Initialize(nullptr), STATUS_SUCCESS);
  EXPECT_EQ(sim.initialize_directory(nullptr, 0), -1) << "Initialize got null";
  const unsigned char fixture[3] = {0x12, 0x34, 0x56};
  ASSERT_EQ(sim.write_eeprom(2, 10, fixture, 3), 0);
  // Offset 255 plus 2 bytes would end at 257, one byte beyond the page.
  EXPECT_EQ(sim.write_eeprom(5, 255, fixture, 2), -1) << "past the page";
  EXPECT_EQ(sim.write_eeprom(6, 0, fixture, 1), -1) << "no seventh page";
  unsigned char byte = 0;
  // Page 2 answers at 0x6A. The three bytes lie at offsets 10 to 12, so register 11 holds the
  // second, 0x34.
  ASSERT_EQ(camera.I2CRead(0x68 + 2, 11, &byte), STATUS_SUCCESS);
  EXPECT_EQ(byte, 0x34);
  // Writes are acknowledged but dropped until the write-enable code is set.
  EXPECT_EQ(camera.I2CWrite(0x68, 0, 0xAB), STATUS_SUCCESS);
  // Read back through the control call, which looks at the stored page itself and not at what the
  // bus reports.
  unsigned char stored = 0;
  ASSERT_EQ(sim.read_eeprom(0, 0, &stored, 1), 0);
  EXPECT_EQ(stored, 0xFF) << "an erased byte";
  // Address 0x6F, register 255, value 2 opens the pages for writing; the same write as before then
  // takes effect.
  ASSERT_EQ(camera.I2CWrite(0x68 + 7, 255, 2), STATUS_SUCCESS);
  EXPECT_EQ(camera.I2CWrite(0x68, 0, 0xAB), STATUS_SUCCESS);
  ASSERT_EQ(sim.read_eeprom(0, 0, &stored, 1), 0);
  EXPECT_EQ(stored, 0xAB);
  EXPECT_EQ(camera.I2CRead(0x30, 0, &byte), kNoDevice);
  EXPECT_EQ(sim.load_fixture("no such version"), -1);
}

TEST_F(KelvoLibDoubleTest, ForcedAnswersAndFailedTransfersComeBackAsTheStatusGiven) {
  CameraCalls camera(sim.library);
  sim.set_answer("Initialize", 20013);
  char directory[] = "/tmp";
  EXPECT_EQ(camera.Initialize(directory), 20013u);
  EXPECT_EQ(sim.initialize_directory(nullptr, 0), 4) << "a refused Initialize still records its directory";
  sim.set_answer("Initialize", 0);
  ASSERT_EQ(camera.Initialize(directory), STATUS_SUCCESS);
  unsigned char byte = 0;
  // Counts from the next transfer: the first read passes, the second gets 20099 and the third
  // passes again, so the failure happens once.
  sim.fail_transfer(2, 20099);
  EXPECT_EQ(camera.I2CRead(0x68, 0, &byte), STATUS_SUCCESS);
  EXPECT_EQ(camera.I2CRead(0x68, 0, &byte), 20099u);
  EXPECT_EQ(camera.I2CRead(0x68, 0, &byte), STATUS_SUCCESS);
  sim.set_answer("I2CRead", 20050);
  EXPECT_EQ(camera.I2CRead(0x68, 0, &byte), 20050u);
  EXPECT_EQ(camera.I2CRead(0x68, 0, nullptr), STATUS_PARAM3_INVALID) << "its own checks come first";
  // Three reads that reached the bus, one with the forced answer and one with a null pointer.
  EXPECT_EQ(sim.call_count("I2CRead"), 5);
  EXPECT_EQ(sim.call_count("Initialize"), 2);
  unsigned char burst[4] = {1, 2, 3, 4};
  // No unit is attached at 0x58, so the status does not matter here; the buffer is recorded before
  // the bus is asked.
  camera.I2CBurstWrite(0x58, 4, burst);
  EXPECT_EQ(sim.last_burst_buffer(), burst);
  sim.reset();
  EXPECT_EQ(sim.call_count("I2CRead"), 0);
  EXPECT_EQ(camera.I2CRead(0x68, 0, &byte), STATUS_NOT_INITIALISED);
}

TEST_F(KelvoLibDoubleTest, TheOutsideUnitAnswersAt0x58UntilTakenOff) {
  CameraCalls camera(sim.library);
  ASSERT_EQ(camera.Initialize(nullptr), STATUS_SUCCESS);
  EXPECT_EQ(sim.set_outside_answer("POSITION", "1.0"), -1) << "no unit yet";
  EXPECT_EQ(sim.outside_count(""), -1);
  ASSERT_EQ(sim.attach_outside_unit("VR400"), 0);
  // Given in lower case on purpose of the key: it must still answer the upper-case query below.
  ASSERT_EQ(sim.set_outside_answer("position", "432.1000"), 0);
  unsigned char line[] = "POSITION?\r";
  // Ten bytes are the eight letters, the question mark and the carriage return; the literal's
  // closing zero is not sent.
  ASSERT_EQ(camera.I2CBurstWrite(0x58, 10, line), STATUS_SUCCESS);
  unsigned char read[32];
  ASSERT_EQ(camera.I2CBurstRead(0x58, sizeof read, read), STATUS_SUCCESS);
  EXPECT_EQ(read[0], 0xB1);
  // After the status byte come the echoed query (10), the answer (8), a return (1), OK (2) and two
  // returns, 23 characters in all.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read + 1), 23), "POSITION?\r432.1000\rOK\r\r");
  EXPECT_EQ(sim.outside_count("position"), 1);
  EXPECT_EQ(sim.outside_reads(), 1);
  EXPECT_EQ(sim.set_outside_switch("no-such-switch", 1), -1);
  ASSERT_EQ(sim.set_outside_switch("failing-bus", 1), 0);
  // Only asks for some failure, without fixing which status a failing bus gives.
  EXPECT_NE(camera.I2CBurstRead(0x58, sizeof read, read), STATUS_SUCCESS);
  ASSERT_EQ(sim.attach_outside_unit(nullptr), 0);
  EXPECT_EQ(camera.I2CBurstRead(0x58, sizeof read, read), kNoDevice);
}

// The build without GetPixelSize is the same library less that call.
TEST(KelvoLibDoubleBuilds, TheSecondBuildLacksOnlyGetPixelSize) {
  struct Case {
    const char* path;
    const char* marker;
    bool pixelSize;
  };
  for (const Case& c : {Case{KELVOLIB_FULL_PATH, "full", true}, Case{KELVOLIB_NOPIXELSIZE_PATH, "no-pixel-size", false}}) {
    KelvoLibSimApi sim;
    // Load succeeds only when all control calls resolve, so this also shows that the smaller build
    // keeps them.
    ASSERT_TRUE(sim.Load(c.path)) << c.path;
    EXPECT_STREQ(sim.marker(), c.marker);
    CameraCalls camera(sim.library);
    EXPECT_NE(camera.Initialize, nullptr);
    EXPECT_NE(camera.GetDetector, nullptr);
    EXPECT_EQ(camera.GetPixelSize != nullptr, c.pixelSize) << c.marker;
    // Closed before the next build is loaded. Close clears the handle, so the destructor does not
    // close it a second time.
    sim.Close();
  }
}

}  // namespace
