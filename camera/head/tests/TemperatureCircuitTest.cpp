// The temperature circuit objects over a recording I2C bus.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "I2CInterface.h"
#include "KelvoClock.h"
#include "KelvoException.h"
#include "TemperatureCircuit.h"
#include "kelvostatus.h"

namespace {

// A double of hardware: the head's I2C bus, which records burst writes and
// answers burst reads from a queue.
struct RecordingBus : TI2CInterface {
  std::vector<std::vector<unsigned char>> writes;
  std::vector<unsigned char> writeDevices;
  std::deque<std::vector<unsigned char>> reads;
  std::vector<unsigned char> readDevices;
  // Both answers stay in force until a test changes them. A refused write is still recorded; a
  // refused read leaves the queue as it was.
  unsigned int writeAnswer = STATUS_SUCCESS;
  unsigned int readAnswer = STATUS_SUCCESS;

  unsigned int Write(unsigned char, unsigned char, unsigned char) override { return STATUS_SUCCESS; }
  unsigned int Read(unsigned char, unsigned char, unsigned char*) override { return STATUS_SUCCESS; }
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override {
    writeDevices.push_back(device);
    writes.emplace_back(data, data + length);
    return writeAnswer;
  }
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override {
    readDevices.push_back(device);
    if (readAnswer != STATUS_SUCCESS) return readAnswer;
    // An empty queue answers two zero bytes, enough for the one- and two-byte reads here. A queued
    // answer must hold at least length bytes, since the copy below takes that many.
    std::vector<unsigned char> next = reads.empty() ? std::vector<unsigned char>(2, 0) : reads.front();
    if (!reads.empty()) reads.pop_front();
    std::memcpy(data, next.data(), static_cast<size_t>(length));
    return STATUS_SUCCESS;
  }
};

template <typename Make>
void ExpectThrows(Make make, const char* text, int code) {
  // Only TKelvoException is compared; any other exception leaves the helper and fails the test in
  // the framework.
  try {
    make();
    ADD_FAILURE() << "no exception for " << text;
  } catch (const TKelvoException& e) {
    EXPECT_STREQ(e.GetText(), text);
    EXPECT_EQ(e.GetCode(), code);
  }
}

TEST(TemperatureCircuitTest, SensorReadShiftsTheBigEndianWordAndAppliesTheEquation) {
  RecordingBus bus;
  TEquationLinear equation;
  // 0x1234 shifted right by 4 is 0x123 = 291, and 0.0625*291-40 = -21.8125.
  equation.SetEquationParameters(0.0625, -40.0);
  TConverterShiftRight shift(4);
  TI2CEquationReader reader(&bus, &equation, &shift, 0x18, 0, 2);
  bus.reads.push_back({0x12, 0x34});
  double value = 99.0;
  ASSERT_EQ(reader.Read(value), 0u);
  EXPECT_DOUBLE_EQ(value, 0.0625 * 291 - 40.0) << "raw 0x1234 gives code 0x123";
  EXPECT_EQ(bus.readDevices, (std::vector<unsigned char>{0x18}));

  bus.readAnswer = STATUS_I2C_TRANSFER_FAILED;
  value = 7.0;
  EXPECT_EQ(reader.Read(value), 1u);
  EXPECT_EQ(value, 7.0) << "a failed read leaves the value";
}

TEST(TemperatureCircuitTest, DelayedReaderFetchesTheSecondConversionAfterItsDelay) {
  std::vector<uint32_t> pauses;
  // A static pointer lets the observer lambda work without a capture. The observer is taken off
  // after the first read, so that later pauses are not added to the local vector.
  static std::vector<uint32_t>* seen = nullptr;
  seen = &pauses;
  KelvoUtility::SetSleepObserver([](uint32_t ms) { seen->push_back(ms); });
  KelvoUtility::TManualTimeScope manual;
  RecordingBus bus;
  TEquationLinear equation;
  TConverterRangeCheck check(8);
  TI2CEquationReader reader(&bus, &equation, &check, 0x30, 33, 1);
  // The delay of 33 makes the reader read twice: 0x11 is dropped, and 0x42 = 66 passes the 8-bit
  // check.
  bus.reads.push_back({0x11});
  bus.reads.push_back({0x42});
  double value = 0.0;
  ASSERT_EQ(reader.Read(value), 0u);
  KelvoUtility::SetSleepObserver(nullptr);
  EXPECT_EQ(value, 0x42) << "one byte: the code is the byte itself, from the second read";
  EXPECT_EQ(bus.readDevices.size(), 2u);
  EXPECT_EQ(pauses, (std::vector<uint32_t>{33}));

  bus.reads.push_back({0x05});
  bus.reads.push_back({0x06});
  // Two bits allow codes up to 3, so the second answer, 6, is refused and value keeps -1.0.
  TConverterRangeCheck narrow(2);
  TI2CEquationReader refusing(&bus, &equation, &narrow, 0x30, 1, 1);
  value = -1.0;
  EXPECT_EQ(refusing.Read(value), 1u) << "a converter refusal is a failed read";
  EXPECT_EQ(value, -1.0);
}

TEST(TemperatureCircuitTest, WriterSendsCommandAndBigEndianCodeAndRefusesValuesOutsideSixteenBits) {
  RecordingBus bus;
  TEquationLinear equation;
  TConverterRangeCheck check(16);
  TI2CEquationWriter writer(&bus, &equation, &check, 0x41, true, 0x30, 2);
  // Both values would cut to a valid code, 0 and 65535, if they were cast first; the range is
  // checked on the double.
  EXPECT_EQ(writer.Write(-0.5), 1u);
  EXPECT_EQ(writer.Write(65535.5), 1u);
  EXPECT_TRUE(bus.writes.empty()) << "refused values send nothing";
  EXPECT_EQ(writer.Write(65535.0), 0u);
  // The fraction is cut, not rounded: 291.9 becomes 291 = 0x0123, sent high byte first after the
  // command 0x30.
  EXPECT_EQ(writer.Write(291.9), 0u);
  EXPECT_EQ(bus.writes, (std::vector<std::vector<unsigned char>>{{0x30, 0xFF, 0xFF}, {0x30, 0x01, 0x23}}));
  EXPECT_EQ(bus.writeDevices, (std::vector<unsigned char>{0x41, 0x41}));

  // A zero slope makes the code infinite or not a number: refused, never cast.
  equation.SetEquationParameters(0.0, 5.0);
  EXPECT_EQ(writer.Write(5.0), 1u);
  EXPECT_EQ(writer.Write(6.0), 1u);
  EXPECT_EQ(bus.writes.size(), 2u);

  bus.writeAnswer = STATUS_I2C_TRANSFER_FAILED;
  equation.SetEquationParameters(1.0, 0.0);
  EXPECT_EQ(writer.Write(10.0), 1u) << "a refused transfer is a failure";

  RecordingBus small;
  TConverterRangeCheck byte(8);
  // With the command flag false only data goes out. 300 needs nine bits and is refused by the
  // 8-bit check; 200 fits.
  TI2CEquationWriter single(&small, &equation, &byte, 0x2C, false, 0, 1);
  EXPECT_EQ(single.Write(300.0), 1u) << "a code the converter refuses";
  EXPECT_EQ(single.Write(200.0), 0u);
  EXPECT_EQ(small.writes, (std::vector<std::vector<unsigned char>>{{200}})) << "one data byte, no command byte";
}

TEST(TemperatureCircuitTest, ConvertersCheckTheirBitCounts) {
  ExpectThrows([] { TConverterRangeCheck c(17); }, "TConverterRangeCheck parameter (_u8_numberOfBits) is invalid", 101);
  ExpectThrows([] { TConverterShiftRight c(17); }, "TConverterShiftRight parameter (_u8_numberOfBitsToShift) is invalid",
               101);
  // 16 is the largest count both take. A shift by 16 leaves nothing of a 16-bit value, and the
  // range check lets all of it through.
  TConverterRangeCheck sixteen(16);
  TConverterShiftRight shift16(16);
  EXPECT_EQ(sixteen.ConvertValue(65535), 65535);
  EXPECT_EQ(shift16.ConvertValue(65535), 0);
  // Twelve bits reach 4095; 4096 is the first value refused, and here the converter throws where
  // the reader and writer answer 1.
  TConverterRangeCheck twelve(12);
  EXPECT_EQ(twelve.ConvertValue(4095), 4095);
  ExpectThrows([&] { twelve.ConvertValue(4096); }, "TConverterRangeCheck::ConvertValue parameter (_u16_value) is invalid",
               101);
}

TEST(TemperatureCircuitTest, ReaderAndWriterRefuseMissingPartsInOrder) {
  RecordingBus bus;
  TEquationLinear equation;
  TConverterShiftRight shift(0);
  // Each row supplies one more part than the row before, and every row has the bad byte count 3.
  // The message therefore proves the order of checks: bus, equation, converter, then bytes.
  struct Case {
    TI2CInterface* i2c;
    IEquation* equation;
    IConverter* converter;
    unsigned char bytes;
    const char* what;
    int code;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, 3, "mp_i2cInterface is NULL", 100},
      {&bus, nullptr, nullptr, 3, "mp_equation is NULL", 100},
      {&bus, &equation, nullptr, 3, "mp_converter is NULL", 100},
      {&bus, &equation, &shift, 3, "muc_numberOfDataBytes is invalid", 101},
  };
  for (const Case& c : cases) {
    ExpectThrows([&] { TI2CEquationReader r(c.i2c, c.equation, c.converter, 0x18, 0, c.bytes); },
                 (std::string("TI2CEquationReader parameter ") + c.what).c_str(), c.code);
    ExpectThrows([&] { TI2CEquationWriter w(c.i2c, c.equation, c.converter, 0x41, true, 0x30, c.bytes); },
                 (std::string("TI2CEquationWriter parameter ") + c.what).c_str(), c.code);
  }
}

TEST(TemperatureCircuitTest, DeviceAnswersOneForMissingPartsAndPassesResultsOn) {
  RecordingBus bus;
  TEquationLinear equation;
  TConverterShiftRight shift(4);
  TConverterRangeCheck check(16);
  TI2CEquationReader reader(&bus, &equation, &shift, 0x18, 0, 2);
  TI2CEquationWriter writer(&bus, &equation, &check, 0x41, true, 0x30, 2);
  // Every part may be missing; the matching call then answers 1 and leaves value and the bus
  // alone.
  TTemperatureIndependentReaderWriter empty(nullptr, nullptr, nullptr);
  double value = 3.0;
  EXPECT_EQ(empty.GetSensorTemperature(value), 1u);
  EXPECT_EQ(empty.SetTargetTemperature(1.0), 1u);
  EXPECT_EQ(empty.GetTargetTemperature(value), 1u);
  EXPECT_EQ(value, 3.0);
  EXPECT_TRUE(bus.readDevices.empty() && bus.writes.empty());

  TTemperatureIndependentReaderWriter device(&reader, &writer, nullptr);
  // 0x0100 shifted right by 4 is 16, and the default equation passes the code through.
  bus.reads.push_back({0x01, 0x00});
  EXPECT_EQ(device.GetSensorTemperature(value), 0u);
  EXPECT_EQ(value, 16.0);
  EXPECT_EQ(device.SetTargetTemperature(-1.0), 1u) << "the writer's refusal";
  EXPECT_EQ(device.SetTargetTemperature(20.0), 0u);
  EXPECT_EQ(device.GetTargetTemperature(value), 1u) << "no target reader";
}

}  // namespace
