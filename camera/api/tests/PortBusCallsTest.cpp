// The auxiliary port, TTL line, analogue output, register, I2C and GPIB
// calls end to end through the public header, on slots brought up with the
// real parts over the simulated USB cameras and a classic PCI card: what
// reaches the camera (the card's instruction log, the USB requests, the
// head's line port), the refusals in their order with nothing sent, and how
// the spectrograph library reads the I2C calls' codes.
#include <cstring>
#include <string>
#include <vector>

#include "AcqData.h"
#include "HardwareRoutines.h"
#include "InitialisedSlotFixture.h"
#include "Micro.h"
#include "SDKControl.h"
#include "TemperatureThread.h"

namespace {

constexpr int kMirela = 14, kUsbGated = 15;
constexpr uint32_t kAuxWrite = 12, kI2CWriteInstruction = 27, kI2CResetInstruction = 31;
constexpr unsigned kEngine = 0x70, kDAC = 0x30, kDevice = 0x20;
constexpr int kBurstRequest = 0xB1, kExternalBurstRequest = 0xD1;

class PortBusCallsTest : public InitialisedSlotTest {
 protected:
  AcqData& Acq() { return *Acquisition[0]; }

  // A USB camera in slot 0 whose temperature thread is stopped, so that the
  // requests a case counts are the calls' own.
  void BringUpUsb(int product) {
    camera = &PlugUsb(product);
    ASSERT_TRUE(camera->Ready());
    ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
    StopTemperatureThread(0);
  }
  void BringUpPci() {
    card = &PlugClassicPciCard();
    ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections()), STATUS_SUCCESS);
  }
  std::size_t Instructions(uint32_t code) {
    std::size_t n = 0;
    for (const pcisim::SimCard::Instruction& i : card->Executed()) n += i.code == code ? 1 : 0;
    return n;
  }
  // The control requests the camera received, less the device-descriptor
  // reads of the transport's reset check, which runs every second.
  std::size_t Requests() {
    constexpr int kGetDescriptor = 6;
    std::size_t n = 0;
    for (const usbsim_record& r : camera->Records(USBSIM_OP_CONTROL)) n += r.request == kGetDescriptor ? 0 : 1;
    return n;
  }
  // The lengths of the burst requests of one kind sent since before.
  std::vector<int> BurstLengths(std::size_t before, int request) {
    std::vector<usbsim_record> all = camera->Records(USBSIM_OP_CONTROL);
    std::vector<int> lengths;
    for (std::size_t i = before; i < all.size(); ++i)
      if (all[i].request == request && (all[i].request_type & 0x80) == 0) lengths.push_back(all[i].length);
    return lengths;
  }
  int LinePort(unsigned address) { return camera->Sim().get_ttl_outputs(camera->Device(), 0, address); }

  simcam::TSimulatedUsbCamera* camera = nullptr;
  pcisim::SimCard* card = nullptr;
};

TEST_F(PortBusCallsTest, UninitialisedSlotRefusesEveryCallAfterItsTextTest) {
  int value = 5;
  unsigned char byte = 0;
  char text[4] = "abc";
  const struct {
    const char* what;
    unsigned int code, expected;
  } cases[] = {
      {"OutAuxPort", OutAuxPort(1, 1), STATUS_NOT_INITIALISED},
      {"InAuxPort null", InAuxPort(1, nullptr), STATUS_NOT_INITIALISED},
      {"SetFPDP", SetFPDP(1), STATUS_NOT_INITIALISED},
      {"GetNumberIO", GetNumberIO(&value), STATUS_NOT_INITIALISED},
      {"SetIODirection", SetIODirection(0, 1), STATUS_NOT_INITIALISED},
      {"SetIOLevel", SetIOLevel(0, 1), STATUS_NOT_INITIALISED},
      {"GetIOLevel", GetIOLevel(0, &value), STATUS_NOT_INITIALISED},
      {"GetIODirection", GetIODirection(0, &value), STATUS_NOT_INITIALISED},
      {"SetDACOutput", SetDACOutput(1, 12, 0), STATUS_NOT_INITIALISED},
      {"SetDACOutputScale", SetDACOutputScale(1), STATUS_NOT_INITIALISED},
      {"SetVerticalRowBuffer", SetVerticalRowBuffer(1), STATUS_NOT_INITIALISED},
      {"GetRegisterDump", GetRegisterDump(&value), STATUS_NOT_INITIALISED},
      {"SetRegisterDump", SetRegisterDump(0), STATUS_NOT_INITIALISED},
      {"SetRegisterMode", SetRegisterMode(1), STATUS_NOT_INITIALISED},
      {"I2CWrite", I2CWrite(kDevice, 0, 0), STATUS_NOT_INITIALISED},
      {"I2CRead null", I2CRead(kDevice, 0, nullptr), STATUS_NOT_INITIALISED},
      {"I2CBurstWrite null", I2CBurstWrite(kDevice, 1, nullptr), STATUS_NOT_INITIALISED},
      {"I2CBurstRead", I2CBurstRead(kDevice, 1, &byte), STATUS_NOT_INITIALISED},
      {"I2CReset", I2CReset(), STATUS_NOT_INITIALISED},
      {"GPIBSend null", GPIBSend(0, 1, nullptr), STATUS_PARAM3_INVALID},
      {"GPIBReceive null", GPIBReceive(0, 1, nullptr, 4), STATUS_PARAM3_INVALID},
      {"GPIBSend", GPIBSend(0, 1, text), STATUS_NOT_INITIALISED},
      {"GPIBReceive", GPIBReceive(0, 1, text, 4), STATUS_NOT_INITIALISED},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  EXPECT_EQ(value, 0) << "GetNumberIO clears its output first";
  EXPECT_STREQ(text, "abc");
}

TEST_F(PortBusCallsTest, AuxiliaryPortsAndFPDPAreCardInstructions) {
  BringUpPci();
  const std::size_t before = card->Executed().size();
  EXPECT_EQ(OutAuxPort(0, 1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(OutAuxPort(5, 1), STATUS_PARAM1_INVALID);
  int state = 9;
  EXPECT_EQ(InAuxPort(1, nullptr), STATUS_PARAM2_INVALID);
  EXPECT_EQ(InAuxPort(5, &state), STATUS_PARAM1_INVALID);
  EXPECT_EQ(card->Executed().size(), before);

  EXPECT_EQ(OutAuxPort(4, 7), STATUS_SUCCESS);
  EXPECT_EQ(card->auxOutputs[4], 1u);
  card->auxInputs[2] = 1;
  EXPECT_EQ(InAuxPort(2, &state), STATUS_SUCCESS);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(SetFPDP(5), STATUS_SUCCESS);
  EXPECT_EQ(card->auxOutputs[7], 131u);
  EXPECT_EQ(SetFPDP(0), STATUS_SUCCESS);
  EXPECT_EQ(card->auxOutputs[7], 130u);

  card->refuseCodes[kAuxWrite] = 0x77;
  EXPECT_NE(OutAuxPort(1, 1), STATUS_SUCCESS);
  card->refuseCodes.clear();
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(OutAuxPort(0, 1), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

TEST_F(PortBusCallsTest, AuxiliaryPortsOfAUsbCameraAnswerWithoutARequest) {
  BringUpUsb(kFalcorUltra);
  const std::size_t before = Requests();
  int state = 9;
  EXPECT_EQ(OutAuxPort(4, 7), STATUS_SUCCESS);
  EXPECT_EQ(InAuxPort(1, &state), STATUS_SUCCESS);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(SetFPDP(1), STATUS_SUCCESS);
  EXPECT_EQ(Requests(), before);
}

// The eight lines go to the head as one byte: an output line's bit is set,
// an input line's bit is its level.
TEST_F(PortBusCallsTest, TTLLinesAreOneByteAtTheHeadsLinePort) {
  const struct {
    int product;
    unsigned port;
  } cameras[] = {{kFalcorUltra, 0x3B}, {kMirela, 0x38}};
  for (const auto& c : cameras) {
    SCOPED_TRACE(c.product);
    BringUpUsb(c.product);
    int number = 0;
    ASSERT_EQ(GetNumberIO(&number), STATUS_SUCCESS);
    ASSERT_EQ(number, 8);
    for (int i = 0; i < number; ++i) {
      ASSERT_EQ(SetIODirection(i, 0), STATUS_SUCCESS);
      ASSERT_EQ(SetIOLevel(i, 0), STATUS_SUCCESS);
    }
    EXPECT_EQ(LinePort(c.port), 0x00);
    EXPECT_EQ(SetIODirection(3, 1), STATUS_SUCCESS);
    EXPECT_EQ(LinePort(c.port), 0x08);
    EXPECT_EQ(SetIOLevel(5, 1), STATUS_SUCCESS);
    EXPECT_EQ(LinePort(c.port), 0x28);
    int value = -1;
    EXPECT_EQ(GetIODirection(3, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);

    ASSERT_EQ(camera->Sim().set_ttl_inputs(camera->Device(), 0, c.port, 0x04), 0);
    EXPECT_EQ(GetIOLevel(2, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GetIOLevel(1, &value), STATUS_SUCCESS);
    EXPECT_EQ(value, 0);

    const std::size_t before = Requests();
    const struct {
      const char* what;
      unsigned int code, expected;
    } refusals[] = {
        {"level of line 8", SetIOLevel(8, 1), STATUS_PARAM1_INVALID},
        {"level 2", SetIOLevel(0, 2), STATUS_PARAM2_INVALID},
        {"direction of line -1", SetIODirection(-1, 0), STATUS_PARAM1_INVALID},
        {"direction 2", SetIODirection(0, 2), STATUS_PARAM2_INVALID},
        {"level into null", GetIOLevel(0, nullptr), STATUS_PARAM2_INVALID},
        {"level of line 8 into null", GetIOLevel(8, nullptr), STATUS_PARAM1_INVALID},
        {"direction into null", GetIODirection(0, nullptr), STATUS_PARAM2_INVALID},
        {"count into null", GetNumberIO(nullptr), STATUS_PARAM1_INVALID},
    };
    for (const auto& r : refusals) EXPECT_EQ(r.code, r.expected) << r.what;
    EXPECT_EQ(Requests(), before);
    ShutDownSlots();
    usb.clear();
  }
}

TEST_F(PortBusCallsTest, FailedLineReadLeavesTheLevelAndAnswersItsCode) {
  BringUpUsb(kFalcorUltra);
  ASSERT_EQ(camera->Sim().inject_error(camera->Device(), USBSIM_OP_CONTROL, kBurstRequest, -5, 1), 0);
  int level = 7;
  EXPECT_EQ(GetIOLevel(2, &level), STATUS_I2C_ERROR);
  EXPECT_EQ(level, 7);
  camera->Sim().clear_errors();
}

TEST_F(PortBusCallsTest, AnalogueOutputsAreScaledToSixteenBits) {
  BringUpUsb(kFalcorUltra);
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
  for (const auto& c : cases) {
    const std::size_t before = I2CWrites(camera->Records()).size();
    EXPECT_EQ(SetDACOutput(c.option, c.resolution, c.value), c.code) << c.option << " " << c.resolution;
    const std::vector<TI2CWrite> writes = WritesSince(*camera, before);
    if (c.bytes.empty())
      EXPECT_TRUE(writes.empty());
    else
      EXPECT_EQ(writes, (std::vector<TI2CWrite>{{kDAC, c.bytes}}));
  }
  const std::size_t before = I2CWrites(camera->Records()).size();
  EXPECT_EQ(SetDACOutputScale(2), STATUS_SUCCESS);
  EXPECT_EQ(SetDACOutputScale(1), STATUS_SUCCESS);
  EXPECT_EQ(SetDACOutputScale(3), STATUS_PARAM1_INVALID);
  EXPECT_EQ(WritesSince(*camera, before), (std::vector<TI2CWrite>{{kEngine, {0x2A, 1}}, {kEngine, {0x2A, 0}}}));
}

TEST_F(PortBusCallsTest, CameraWithoutLinesOrOutputsRefusesThem) {
  BringUpUsb(kUsbGated);
  const std::size_t before = Requests();
  EXPECT_EQ(GetNumberIO(nullptr), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetIOLevel(0, 1), STATUS_UNSUPPORTED);
  EXPECT_EQ(SetDACOutput(3, 12, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(SetDACOutput(1, 12, 0), STATUS_UNAVAILABLE);
  EXPECT_EQ(SetDACOutputScale(1), STATUS_UNAVAILABLE);
  EXPECT_EQ(Requests(), before);
}

TEST_F(PortBusCallsTest, ReadoutSettingsAreRecordedForTheNextUpload) {
  BringUpPci();
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetRegisterDump(0), STATUS_SUCCESS);
  EXPECT_EQ(gNeedsUpload[0], 1);
  Acq().mSRDumpCapability = 2;
  EXPECT_EQ(SetRegisterDump(1), STATUS_PARAM1_INVALID);
  EXPECT_EQ(SetRegisterDump(2), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mSRDump, 2);
  int mode = 0;
  EXPECT_EQ(GetRegisterDump(nullptr), STATUS_PARAM1_INVALID);
  EXPECT_EQ(GetRegisterDump(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2);
  gNeedsUpload[0] = 0;
  EXPECT_EQ(SetVerticalRowBuffer(-3), STATUS_SUCCESS);
  EXPECT_EQ(Acq().mVerticalRowBuffer, -3);
  EXPECT_EQ(gNeedsUpload[0], 1);
  EXPECT_EQ(SetRegisterMode(2), STATUS_SUCCESS);
  EXPECT_EQ(GetRegisterMode(&mode), STATUS_SUCCESS);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(Acq().RegisterMode, 2);
  EXPECT_EQ(GetRegisterMode(nullptr), STATUS_PARAM1_INVALID);
}

TEST_F(PortBusCallsTest, UsbTransfersAnswerTheirCountsAndMoveLongBurstsInPieces) {
  BringUpUsb(kFalcorUltra);
  // The internal bus, which takes a long burst in pieces.
  gblbUseExternalI2C[0] = false;
  unsigned char bytes[8] = {};
  std::size_t before = Requests();
  const struct {
    const char* what;
    unsigned int code, expected;
  } cases[] = {
      {"empty burst without data", I2CBurstWrite(kEngine, 0, nullptr), STATUS_SUCCESS},
      {"burst without data", I2CBurstWrite(kEngine, 1, nullptr), STATUS_PARAM3_INVALID},
      {"read without data", I2CBurstRead(kEngine, 1, nullptr), STATUS_PARAM3_INVALID},
      {"negative burst write", I2CBurstWrite(kEngine, -1, bytes), STATUS_I2C_TRANSFER_FAILED},
      {"negative burst read", I2CBurstRead(kEngine, -1, bytes), STATUS_PARAM2_INVALID},
      {"register read without data", I2CRead(kDevice, 0, nullptr), STATUS_PARAM3_INVALID},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, c.expected) << c.what;
  EXPECT_EQ(Requests(), before);

  unsigned char value = 0;
  ASSERT_EQ(I2CWrite(kDevice, 5, 0xA5), STATUS_SUCCESS);
  ASSERT_EQ(I2CRead(kDevice, 5, &value), STATUS_SUCCESS);
  EXPECT_EQ(value, 0xA5);
  std::vector<unsigned char> burst(5000, 0x11);
  before = camera->Records(USBSIM_OP_CONTROL).size();
  EXPECT_EQ(I2CBurstWrite(kDevice, 5000, burst.data()), STATUS_SUCCESS);
  EXPECT_EQ(BurstLengths(before, kBurstRequest), (std::vector<int>{4096, 904}));
}

// With the external-bus flag (set at load) the transfers take the camera's
// external bus, which the camera says it has; without it the internal one.
TEST_F(PortBusCallsTest, ExternalBusFlagChoosesTheBus) {
  BringUpUsb(kFalcorUltra);
  unsigned char bytes[2] = {1, 2};
  gblbUseExternalI2C[0] = false;
  std::size_t before = camera->Records(USBSIM_OP_CONTROL).size();
  EXPECT_EQ(I2CBurstWrite(kDevice, 2, bytes), STATUS_SUCCESS);
  EXPECT_EQ(BurstLengths(before, kBurstRequest), (std::vector<int>{2}));
  gblbUseExternalI2C[0] = true;
  before = camera->Records(USBSIM_OP_CONTROL).size();
  EXPECT_EQ(I2CBurstWrite(kDevice, 2, bytes), STATUS_SUCCESS);
  EXPECT_EQ(BurstLengths(before, kExternalBurstRequest), (std::vector<int>{2}));
  EXPECT_TRUE(BurstLengths(before, kBurstRequest).empty());
}

TEST_F(PortBusCallsTest, PciCardRefusesBadAddressesAndNegativeCountsBeforeSending) {
  BringUpPci();
  unsigned char bytes[4] = {};
  const std::size_t before = card->Executed().size();
  EXPECT_EQ(I2CWrite(0x80, 0, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(I2CWrite(0x00, 0, 0), STATUS_PARAM1_INVALID);
  EXPECT_EQ(I2CBurstWrite(kEngine, -1, bytes), STATUS_PARAM2_INVALID);
  EXPECT_EQ(I2CBurstRead(kEngine, -1, bytes), STATUS_PARAM2_INVALID);
  EXPECT_EQ(card->Executed().size(), before);

  // The external bus of a card is its internal one; a reset is always the
  // internal bus's.
  ASSERT_TRUE(gblbUseExternalI2C[0]);
  EXPECT_EQ(I2CWrite(kDevice, 1, 2), STATUS_SUCCESS);
  EXPECT_EQ(Instructions(kI2CWriteInstruction), 1u);
  EXPECT_EQ(I2CReset(), STATUS_SUCCESS);
  EXPECT_EQ(Instructions(kI2CResetInstruction), 1u);
  mMicroStatus[0] = kSlotInitialisingOrFailed;
  EXPECT_EQ(I2CReset(), STATUS_CAMERA_NOT_RESPONDING);
  mMicroStatus[0] = kSlotIdle;
}

// The spectrograph library reads 20002 as success, the first three
// parameter codes as a parameter error and every other code as a failed
// transfer: the codes the transfer calls answer fall where it expects.
TEST_F(PortBusCallsTest, SpectrographLibraryReadsTheTransferCodesAsMeant) {
  constexpr unsigned kBusSuccess = 0, kBusFailure = 1, kBusInvalidParameter = 3;
  unsigned char byte = 0;
  EXPECT_EQ(SDKBusStatus(I2CRead(kDevice, 0, &byte)), kBusFailure) << "no camera";
  BringUpUsb(kFalcorUltra);
  const struct {
    const char* what;
    unsigned int code, expected;
  } cases[] = {
      {"write", I2CWrite(kDevice, 0, 1), kBusSuccess},
      {"read", I2CRead(kDevice, 0, &byte), kBusSuccess},
      {"burst read", I2CBurstRead(kDevice, 1, &byte), kBusSuccess},
      {"burst write without data", I2CBurstWrite(kDevice, 1, nullptr), kBusInvalidParameter},
      {"read without data", I2CRead(kDevice, 0, nullptr), kBusInvalidParameter},
      {"negative burst read", I2CBurstRead(kDevice, -1, &byte), kBusInvalidParameter},
      {"negative burst write", I2CBurstWrite(kDevice, -1, &byte), kBusFailure},
  };
  for (const auto& c : cases) EXPECT_EQ(SDKBusStatus(c.code), c.expected) << c.what;
  ASSERT_EQ(camera->Sim().refuse_i2c_register(camera->Device(), 1, kDevice, 0, 1), 0);
  EXPECT_EQ(SDKBusStatus(I2CWrite(kDevice, 0, 1)), kBusFailure) << "not acknowledged";
}

// No GPIB library is present: the calls complete at once with success and
// an empty text, and the caller's buffer is written only within size.
TEST_F(PortBusCallsTest, GpibCallsReachTheSharedHandlerWhileAControllerLives) {
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_TRUE(PlugUsb(kFalcorUltra).Ready());
  ASSERT_EQ(BringUp(0), STATUS_SUCCESS);
  ASSERT_EQ(BringUp(1), STATUS_SUCCESS);
  PCICardNum = 0;
  char command[] = "*IDN?";
  char empty[] = "";
  EXPECT_EQ(GPIBSend(0, 1, command), STATUS_SUCCESS);
  EXPECT_EQ(GPIBSend(0, 1, empty), STATUS_SUCCESS);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(GPIBReceive(0, 1, buffer, 4), STATUS_SUCCESS);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(std::string(buffer + 4, 4), "xxxx");
  EXPECT_EQ(GPIBReceive(0, 1, buffer, 0), STATUS_PARAM4_INVALID);

  // Another slot's controller gone: this one still reaches the handler.
  PCICardNum = 1;
  ASSERT_EQ(ShutDown(), STATUS_SUCCESS);
  PCICardNum = 0;
  EXPECT_EQ(GPIBSend(0, 1, command), STATUS_SUCCESS);
  PCICardNum = 1;
  EXPECT_EQ(GPIBSend(0, 1, command), STATUS_NOT_INITIALISED);
  EXPECT_EQ(GPIBSend(0, 1, nullptr), STATUS_PARAM3_INVALID);
  PCICardNum = 0;
}

}  // namespace
