// The auxiliary port, TTL line, analogue output, register, I2C and GPIB
// calls end to end through libkelvo.so on the simulated USB cameras brought
// up with Initialize: what reaches the camera (its USB requests, the head's
// line port, its I2C devices), the refusals in their order with nothing sent,
// and how the spectrograph library reads the I2C calls' codes.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "LoadedLibraryFixture.h"
#include "SDKControl.h"
#include "SimulatedI2CWrites.h"
#include "kelvostatus.h"

namespace {

constexpr int kMirela = 14, kUsbGated = 15, kFalcorUltra = 17;
constexpr unsigned kEngine = 0x70, kDAC = 0x30, kDevice = 0x20;
constexpr int kBurstRequest = 0xB1, kExternalBurstRequest = 0xD1, kBusRequest = 0xB7;

#define KELVO_PORT_BUS_CALLS(X)                                                                                    \
  X(OutAuxPort) X(InAuxPort) X(SetFPDP) X(GetNumberIO) X(SetIODirection) X(SetIOLevel) X(GetIOLevel)              \
  X(GetIODirection) X(SetDACOutputScale) X(SetVerticalRowBuffer) X(GetRegisterDump) X(SetRegisterDump)            \
  X(I2CWrite) X(I2CBurstWrite) X(I2CBurstRead) X(I2CReset) X(GPIBSend) X(GPIBReceive)          \
  X(GetCameraHandle) X(SetCurrentCamera)

struct TPortBusCalls {
  KELVO_PORT_BUS_CALLS(KELVO_CALL_MEMBER)
  // The names the library does not export.
  std::string Resolve(void* handle) { return KELVO_MISSING_CALLS(KELVO_PORT_BUS_CALLS, handle); }
};

class PortBusCallsTest : public LoadedLibraryTest {
 protected:
  void TearDown() override {
    LoadedLibraryTest::TearDown();
    std::error_code error;
    for (const std::string& dir : configs) std::filesystem::remove_all(dir, error);
  }

  // Loads the library with the cameras plugged in; none is brought up.
  void Load() {
    ASSERT_TRUE(kelvo.Load()) << dlerror();
    const std::string missing = call.Resolve(kelvo.handle);
    ASSERT_TRUE(missing.empty()) << missing;
  }
  // Brings up the camera counted index-th, which becomes the current one.
  void Up(int index) {
    kelvo32 handle = 0;
    ASSERT_EQ(call.GetCameraHandle(index, &handle), STATUS_SUCCESS);
    ASSERT_EQ(call.SetCurrentCamera(handle), STATUS_SUCCESS);
    if (configs.empty()) configs.push_back(simcam::ConfigFolder("port_bus", "Operation=4\n"));
    ASSERT_EQ(kelvo.Initialize(&configs.front()[0]), STATUS_SUCCESS) << Log();
  }
  // One USB camera of the product plugged in and brought up.
  void BringUpUsb(int product) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready());
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(Up(0));
  }

  // The control requests the camera received that a call made: less the
  // device-descriptor reads of the transport's reset check, which runs every
  // second, and the temperature thread's transfers with the head's sensor and
  // cooler converters, every five.
  std::size_t Requests() {
    constexpr int kGetDescriptor = 6;
    std::size_t n = 0;
    for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL))
      n += r.request == kGetDescriptor || TemperatureDevice(static_cast<unsigned>(r.index)) ? 0 : 1;
    return n;
  }
  static bool TemperatureDevice(unsigned device) {
    constexpr unsigned kSensor16 = 0x14, kSensor12 = 0x18, kSetPoint = 0x41, kCoolerDAC = 0x4C;
    return device == kSensor16 || device == kSensor12 || device == kSetPoint || device == kCoolerDAC;
  }
  // The lengths of the burst requests of one kind sent since before.
  std::vector<int> BurstLengths(std::size_t before, int request) {
    std::vector<usbsim_record> all = camera->Records(USBSIM_OP_CONTROL);
    std::vector<int> lengths;
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].request == request && (all[i].request_type & 0x80) == 0) lengths.push_back(all[i].length);
    return lengths;
  }
  std::vector<TI2CWrite> WritesSince(std::size_t before) {
    std::vector<TI2CWrite> all = I2CWrites(camera->Records());
    return std::vector<TI2CWrite>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
  }
  int LinePort(unsigned address) { return camera->Sim().get_ttl_outputs(camera->Device(), 0, address); }
  // The camera answers that it has no external I2C bus (or that it has
  // one): the exported transfers then take its internal bus.
  void ExternalBus(bool present) {
    const unsigned char answer[6] = {1, 2, 3, 0, static_cast<unsigned char>(present ? 1 : 0), 0};
    ASSERT_EQ(camera->Sim().set_vendor_answer(camera->Device(), kBusRequest, answer, sizeof answer), 0);
  }

  TPortBusCalls call;
  simcam::TSimulatedUsbCamera* camera = nullptr;
  std::vector<std::string> configs;
};

TEST_F(PortBusCallsTest, UninitialisedSlotRefusesEveryCallAfterItsTextTest) {
  ASSERT_NO_FATAL_FAILURE(Load());
  int value = 5;
  unsigned char byte = 0;
  char text[4] = "abc";
  const struct {
    const char* what;
    unsigned int code, expected;
  } cases[] = {
      {"OutAuxPort", call.OutAuxPort(1, 1), STATUS_NOT_INITIALISED},
      {"InAuxPort null", call.InAuxPort(1, nullptr), STATUS_NOT_INITIALISED},
      {"SetFPDP", call.SetFPDP(1), STATUS_NOT_INITIALISED},
      {"GetNumberIO", call.GetNumberIO(&value), STATUS_NOT_INITIALISED},
      {"SetIODirection", call.SetIODirection(0, 1), STATUS_NOT_INITIALISED},
      {"SetIOLevel", call.SetIOLevel(0, 1), STATUS_NOT_INITIALISED},
      {"GetIOLevel", call.GetIOLevel(0, &value), STATUS_NOT_INITIALISED},
      {"GetIODirection", call.GetIODirection(0, &value), STATUS_NOT_INITIALISED},
      {"SetDACOutput", kelvo.SetDACOutput(1, 12, 0), STATUS_NOT_INITIALISED},
      {"SetDACOutputScale", call.SetDACOutputScale(1), STATUS_NOT_INITIALISED},
      {"SetVerticalRowBuffer", call.SetVerticalRowBuffer(1), STATUS_NOT_INITIALISED},
      {"GetRegisterDump", call.GetRegisterDump(&value), STATUS_NOT_INITIALISED},
      {"SetRegisterDump", call.SetRegisterDump(0), STATUS_NOT_INITIALISED},
      {"I2CWrite", call.I2CWrite(kDevice, 0, 0), STATUS_NOT_INITIALISED},
      {"I2CRead null", kelvo.I2CRead(kDevice, 0, nullptr), STATUS_NOT_INITIALISED},
      {"I2CBurstWrite null", call.I2CBurstWrite(kDevice, 1, nullptr), STATUS_NOT_INITIALISED},
      {"I2CBurstRead", call.I2CBurstRead(kDevice, 1, &byte), STATUS_NOT_INITIALISED},
      {"I2CReset", call.I2CReset(), STATUS_NOT_INITIALISED},
      {"GPIBSend null", call.GPIBSend(0, 1, nullptr), STATUS_PARAM3_INVALID},
      {"GPIBReceive null", call.GPIBReceive(0, 1, nullptr, 4), STATUS_PARAM3_INVALID},
      {"GPIBSend", call.GPIBSend(0, 1, text), STATUS_NOT_INITIALISED},
      {"GPIBReceive", call.GPIBReceive(0, 1, text, 4), STATUS_NOT_INITIALISED},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  EXPECT_EQ(value, 0) << "GetNumberIO clears its output first";
  EXPECT_STREQ(text, "abc");
}

TEST_F(PortBusCallsTest, AuxiliaryPortsOfAUsbCameraAnswerWithoutARequest) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  const std::size_t before = Requests();
  int state = 9;
  EXPECT_EQ(call.OutAuxPort(4, 7), STATUS_SUCCESS);
  EXPECT_EQ(call.InAuxPort(1, &state), STATUS_SUCCESS);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(call.SetFPDP(1), STATUS_SUCCESS);
  EXPECT_EQ(Requests(), before);
}

// The eight lines go to the head as one byte: an output line's bit is set,
// an input line's bit is its level. The cameras are brought up one after
// the other.
TEST_F(PortBusCallsTest, TTLLinesAreOneByteAtTheHeadsLinePort) {
  const struct {
    int product;
    unsigned port;
  } cameras[] = {{kFalcorUltra, 0x3B}, {kMirela, 0x38}};
  std::vector<simcam::TSimulatedUsbCamera*> plugged;
  for (const auto& c : cameras) {
    plugged.push_back(&PlugUsb(c.product));
    ASSERT_TRUE(plugged.back()->Ready());
  }
  ASSERT_NO_FATAL_FAILURE(Load());
  for (int index = 0; index < 2; ++index) {
    const auto& c = cameras[index];
    SCOPED_TRACE(c.product);
    camera = plugged[static_cast<std::size_t>(index)];
    ASSERT_NO_FATAL_FAILURE(Up(index));
    int number = 0;
    ASSERT_EQ(call.GetNumberIO(&number), STATUS_SUCCESS);
    ASSERT_EQ(number, 8);
    for (int i = 0; i < number; ++i) {
      ASSERT_EQ(call.SetIODirection(i, 0), STATUS_SUCCESS);
      ASSERT_EQ(call.SetIOLevel(i, 0), STATUS_SUCCESS);
    }
    EXPECT_EQ(LinePort(c.port), 0x00);
    EXPECT_EQ(call.SetIODirection(3, 1), STATUS_SUCCESS);
    EXPECT_EQ(LinePort(c.port), 0x08);
    EXPECT_EQ(call.SetIOLevel(5, 1), STATUS_SUCCESS);
    EXPECT_EQ(LinePort(c.port), 0x28);
    int value = -1;
    EXPECT_EQ(call.GetIODirection(3, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(camera->Sim().set_ttl_inputs(camera->Device(), 0, c.port, 0x04), 0);
    EXPECT_EQ(call.GetIOLevel(2, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(call.GetIOLevel(1, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0);

    const std::size_t before = Requests();
    const struct {
      const char* what;
      unsigned int code, expected;
    } refusals[] = {
        {"level of line 8", call.SetIOLevel(8, 1), STATUS_PARAM1_INVALID},
        {"level 2", call.SetIOLevel(0, 2), STATUS_PARAM2_INVALID},
        {"direction of line -1", call.SetIODirection(-1, 0), STATUS_PARAM1_INVALID},
        {"direction 2", call.SetIODirection(0, 2), STATUS_PARAM2_INVALID},
        {"level into null", call.GetIOLevel(0, nullptr), STATUS_PARAM2_INVALID},
        {"level of line 8 into null", call.GetIOLevel(8, nullptr), STATUS_PARAM1_INVALID},
        {"direction into null", call.GetIODirection(0, nullptr), STATUS_PARAM2_INVALID},
        {"count into null", call.GetNumberIO(nullptr), STATUS_PARAM1_INVALID},
    };
    for (const auto& r : refusals) EXPECT_EQ(r.code, r.expected) << r.what;
    EXPECT_EQ(Requests(), before);
    ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  }
}

TEST_F(PortBusCallsTest, FailedLineReadLeavesTheLevelAndAnswersItsCode) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  // Every burst transfer fails until cleared, the temperature thread's too.
  ASSERT_EQ(camera->Sim().inject_error(camera->Device(), USBSIM_OP_CONTROL, kBurstRequest, -5, -1), 0);
  int level = 7;
  EXPECT_EQ(call.GetIOLevel(2, &level), STATUS_I2C_ERROR);
  EXPECT_EQ(level, 7);
  camera->Sim().clear_errors();
}

TEST_F(PortBusCallsTest, AnalogueOutputsAreScaledToSixteenBits) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  const struct {
    int option, resolution, value;
    unsigned int code;
    std::vector<uint8_t> bytes;  // sent to the converter, empty for none
  } cases[] = {
      {1, 12, 4095, STATUS_SUCCESS, {0x30, 0xFF, 0xF0}},
      {2, 16, 65535, STATUS_SUCCESS, {0x31, 0xFF, 0xFF}},
      {1, 2, 3, STATUS_SUCCESS, {0x30, 0xC0, 0x00}},
      {1, 12, 4096, STATUS_PARAM3_INVALID, {}},
      {1, 12, -1, STATUS_PARAM3_INVALID, {}},
      {1, 3, 0, STATUS_PARAM2_INVALID, {}},
      {1, 18, 0, STATUS_PARAM2_INVALID, {}},
      {1, 0, 0, STATUS_PARAM2_INVALID, {}},
      {3, 18, 0, STATUS_PARAM1_INVALID, {}},
  };
  // The temperature thread's set-point writes are not the calls'.
  const auto converterWrites = [&](std::size_t before) {
    std::vector<TI2CWrite> writes;
    for (const TI2CWrite& w : WritesSince(before))
      if (!TemperatureDevice(w.device)) writes.push_back(w);
    return writes;
  };
  for (const auto& c : cases) {
    const std::size_t before = I2CWrites(camera->Records()).size();
    EXPECT_EQ(kelvo.SetDACOutput(c.option, c.resolution, c.value), c.code) << c.option << " " << c.resolution;
    const std::vector<TI2CWrite> writes = converterWrites(before);
    if (c.bytes.empty())
      EXPECT_TRUE(writes.empty());
    else
      EXPECT_EQ(writes, (std::vector<TI2CWrite>{{kDAC, c.bytes}}));
  }
  const std::size_t before = I2CWrites(camera->Records()).size();
  EXPECT_EQ(call.SetDACOutputScale(2), STATUS_SUCCESS);
  EXPECT_EQ(call.SetDACOutputScale(1), STATUS_SUCCESS);
  EXPECT_EQ(call.SetDACOutputScale(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(converterWrites(before), (std::vector<TI2CWrite>{{kEngine, {0x2A, 1}}, {kEngine, {0x2A, 0}}}));
}

TEST_F(PortBusCallsTest, CameraWithoutLinesOrOutputsRefusesThem) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kUsbGated));
  const std::size_t before = Requests();
  EXPECT_EQ(call.GetNumberIO(nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(call.SetIOLevel(0, 1), STATUS_UNSUPPORTED);
  EXPECT_EQ(kelvo.SetDACOutput(3, 12, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(kelvo.SetDACOutput(1, 12, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(call.SetDACOutputScale(1), STATUS_UNAVAILABLE);
  EXPECT_EQ(Requests(), before);
}

TEST_F(PortBusCallsTest, UsbTransfersAnswerTheirCountsAndMoveLongBurstsInPieces) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  // The internal bus, which takes a long burst in pieces.
  ASSERT_NO_FATAL_FAILURE(ExternalBus(false));
  unsigned char bytes[8] = {};
  std::size_t before = Requests();
  const struct {
    const char* what;
    unsigned int code, expected;
  } cases[] = {
      {"empty burst without data", call.I2CBurstWrite(kEngine, 0, nullptr), STATUS_SUCCESS},
      {"burst without data", call.I2CBurstWrite(kEngine, 1, nullptr), STATUS_PARAM3_INVALID},
      {"read without data", call.I2CBurstRead(kEngine, 1, nullptr), STATUS_PARAM3_INVALID},
      {"negative burst write", call.I2CBurstWrite(kEngine, -1, bytes), STATUS_I2C_TRANSFER_FAILED},
      {"negative burst read", call.I2CBurstRead(kEngine, -1, bytes), STATUS_PARAM2_INVALID},
      {"register read without data", kelvo.I2CRead(kDevice, 0, nullptr), STATUS_PARAM3_INVALID},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  EXPECT_EQ(Requests(), before);

  unsigned char value = 0;
  ASSERT_EQ(call.I2CWrite(kDevice, 5, 0xA5), STATUS_SUCCESS);
  ASSERT_EQ(kelvo.I2CRead(kDevice, 5, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 0xA5);
  std::vector<unsigned char> burst(5000, 0x11);
  before = camera->Records(USBSIM_OP_CONTROL).size();
  EXPECT_EQ(call.I2CBurstWrite(kDevice, 5000, burst.data()), STATUS_SUCCESS);
  EXPECT_EQ(BurstLengths(before, kBurstRequest), (std::vector<int>{4096, 904}));
}

// A slot sends the transfers to its camera's external bus (the flag is set
// as the library loads) when the camera says it has one, else to the
// internal one.
TEST_F(PortBusCallsTest, ExternalBusFlagChoosesTheBus) {
  ASSERT_NO_FATAL_FAILURE(BringUpUsb(kFalcorUltra));
  unsigned char bytes[2] = {1, 2};
  ASSERT_NO_FATAL_FAILURE(ExternalBus(false));
  std::size_t before = camera->Records(USBSIM_OP_CONTROL).size();
  EXPECT_EQ(call.I2CBurstWrite(kDevice, 2, bytes), STATUS_SUCCESS);
  EXPECT_EQ(BurstLengths(before, kBurstRequest), (std::vector<int>{2}));
  ASSERT_NO_FATAL_FAILURE(ExternalBus(true));
  before = camera->Records(USBSIM_OP_CONTROL).size();
  EXPECT_EQ(call.I2CBurstWrite(kDevice, 2, bytes), STATUS_SUCCESS);
  EXPECT_EQ(BurstLengths(before, kExternalBurstRequest), (std::vector<int>{2}));
  EXPECT_TRUE(BurstLengths(before, kBurstRequest).empty());
}

// The spectrograph library reads 20002 as success, the first three
// parameter codes as a parameter error and every other code as a failed
// transfer: the codes the transfer calls answer fall where it expects.
TEST_F(PortBusCallsTest, SpectrographLibraryReadsTheTransferCodesAsMeant) {
  constexpr unsigned kBusSuccess = 0, kBusFailure = 1, kBusInvalidParameter = 3;
  camera = &PlugUsb(kFalcorUltra);
  ASSERT_TRUE(camera->Ready());
  ASSERT_NO_FATAL_FAILURE(Load());
  unsigned char byte = 0;
  EXPECT_EQ(SDKBusStatus(kelvo.I2CRead(kDevice, 0, &byte)), kBusFailure) << "no camera";
  ASSERT_NO_FATAL_FAILURE(Up(0));
  const struct {
    const char* what;
    unsigned int code, expected;
  } cases[] = {
      {"write", call.I2CWrite(kDevice, 0, 1), kBusSuccess},
      {"read", kelvo.I2CRead(kDevice, 0, &byte), kBusSuccess},
      {"burst read", call.I2CBurstRead(kDevice, 1, &byte), kBusSuccess},
      {"burst write without data", call.I2CBurstWrite(kDevice, 1, nullptr), kBusInvalidParameter},
      {"read without data", kelvo.I2CRead(kDevice, 0, nullptr), kBusInvalidParameter},
      {"negative burst read", call.I2CBurstRead(kDevice, -1, &byte), kBusInvalidParameter},
      {"negative burst write", call.I2CBurstWrite(kDevice, -1, &byte), kBusFailure},
  };
  for (const auto& c : cases) EXPECT_EQ(SDKBusStatus(c.code), c.expected) << c.what;
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 1, kDevice, 0, 1), 0);
  EXPECT_EQ(SDKBusStatus(call.I2CWrite(kDevice, 0, 1)), kBusFailure) << "not acknowledged";
}

// No GPIB library is present: the calls complete at once with success and
// an empty text, and the caller's buffer is written only within size.
TEST_F(PortBusCallsTest, GpibCallsReachTheSharedHandlerWhileAControllerLives) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_NO_FATAL_FAILURE(Load());
  kelvo32 first = 0, second = 0;
  ASSERT_EQ(call.GetCameraHandle(0, &first), STATUS_SUCCESS);
  ASSERT_EQ(call.GetCameraHandle(1, &second), STATUS_SUCCESS);
  ASSERT_NO_FATAL_FAILURE(Up(1));
  ASSERT_NO_FATAL_FAILURE(Up(0));
  char command[] = "*IDN?";
  char empty[] = "";
  EXPECT_EQ(call.GPIBSend(0, 1, command), STATUS_SUCCESS);
  EXPECT_EQ(call.GPIBSend(0, 1, empty), STATUS_SUCCESS);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(call.GPIBReceive(0, 1, buffer, 4), STATUS_SUCCESS);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(std::string(buffer + 4, 4), "xxxx");
  EXPECT_EQ(call.GPIBReceive(0, 1, buffer, 0), STATUS_PARAM4_INVALID);

  // Another slot's controller gone: this one still reaches the handler.
  ASSERT_EQ(call.SetCurrentCamera(second), STATUS_SUCCESS);
  ASSERT_EQ(kelvo.ShutDown(), STATUS_SUCCESS);
  ASSERT_EQ(call.SetCurrentCamera(first), STATUS_SUCCESS);
  EXPECT_EQ(call.GPIBSend(0, 1, command), STATUS_SUCCESS);
  ASSERT_EQ(call.SetCurrentCamera(second), STATUS_SUCCESS);
  EXPECT_EQ(call.GPIBSend(0, 1, command), STATUS_NOT_INITIALISED);
  EXPECT_EQ(call.GPIBSend(0, 1, nullptr), STATUS_PARAM3_INVALID);
  ASSERT_EQ(call.SetCurrentCamera(first), STATUS_SUCCESS);
}

}  // namespace
