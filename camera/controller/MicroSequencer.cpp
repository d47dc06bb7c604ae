// Timing program upload: the slot's pattern and loop-block texts into the
// sequencer of the camera's engine FPGA, as register writes of the older
// (Voza) sequencer or as the image of the newer (Cyclone) one.
#include <cctype>
#include <cstring>
#include <vector>

#include "Device.h"
#include "I2cAddress.h"
#include "KelvoClock.h"
#include "KelvoSystemSettings.h"
#include "Micro.h"
#include "PatternGenerator.h"
#include "SequencerText.h"
#include "kelvostatus.h"

using namespace KelvoInstruction;

namespace {

// Registers of the older sequencer.
constexpr unsigned char kVozaEnable = 0x2D;
// Writes go out in the order enable, load, hold, clock, select; the first one also shows whether
// the bus answers.
constexpr unsigned char kVozaLoad = 0x30;
constexpr unsigned char kVozaHold = 0x35;
constexpr unsigned char kVozaSelect = 0x24;
// Byte k of a pattern row goes to register 1 + k, so a full row of six bytes fills registers 1 to
// 6.
constexpr unsigned char kFirstPatternRegister = 1;
constexpr int kPatternWordBytes = 6;
constexpr int kPatternRows = 512;
// Zero rows written after the last row of the text.
constexpr int kTrailingZeroRows = 4;
// Rows of loop block 1 an exposure change rewrites.
constexpr int kExposureRows = 4;
constexpr unsigned char kBlock1First = 7, kBlock1Strobe = 34;
constexpr uint32_t kVernierSettleMs = 10;

constexpr unsigned char kFifoReset = 4, kFifoRun = 5;
constexpr unsigned char kICCDAdcSetup[2] = {0x49, 0x59};

// The settings are built from the ini name at each call; UploadData, UploadFunction and
// UploadPattern all ask here before they send anything.
bool PatternLoadingOff(const char* ini) { return KelvoUtility::TKelvoSystemSettings(ini).NoPatternFileLoad(); }

}  // namespace

// Needs a pattern and loop blocks together, as one without the other is no program to run. m_slot
// indexes the generator array directly, so a valid slot must be set before the call. The pattern
// is copied as sent inside the two upload paths, the loop blocks only here at the end.
int Micro::UploadData(bool wholeFirstBlock) {
  TPatternGenerator& generator = patternGenerator[m_slot];
  if (!generator.IsLoopBlock() || !generator.IsPattern()) return STATUS_SUCCESS;
  if (PatternLoadingOff(m_detectorIni) || generator.IsDataIdentical()) return STATUS_SUCCESS;
  int status = STATUS_SUCCESS;
  // USB heads and engine versions above 100 have the newer sequencer. On USB the firmware is
  // loaded first, and only once the checks above have found something to send.
  if (m_usbDevicePresent || m_engineVersion > 100) {
    if (m_usbDevicePresent) LoadFirmware();
    status = UploadToCyclonePatternGenerator();
  } else {
    status = UploadToVozaPatternGenerator(wholeFirstBlock);
    if (m_vernierChannel == 0) KelvoUtility::SleepMilliseconds(kVernierSettleMs);
  }
  // A refused upload sent no loop block: they stay due for the next one.
  if (status != STATUS_SUCCESS) return status;
  // Must come after the upload: UploadFunction and the newer path compare against this copy to
  // decide which loop blocks to skip.
  generator.CopyLoopBlocks();
  return STATUS_SUCCESS;
}

// Stops the clock, fills the pattern and the five loop blocks, then starts the clock again.
// UploadPattern and UploadFunction each skip what has not changed, so a call may write little more
// than the control registers.
int Micro::UploadToVozaPatternGenerator(bool wholeFirstBlock) {
  auto write = [this](unsigned char reg, unsigned char value) {
    const unsigned char bytes[2] = {reg, value};
    return I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, bytes);
  };
  // If this first write fails, the method returns before it has touched the clock or any table.
  const unsigned int first = write(kVozaEnable, 1);
  if (first != STATUS_SUCCESS) return static_cast<int>(first);
  write(kVozaLoad, 1);
  write(kVozaHold, 1);
  write(Ti2cAddress::Clock, 0);
  write(kVozaSelect, 0);

  UploadPattern();
  // A whole first block goes through UploadFunction, which leaves it out when it is identical. The
  // short form below writes its opening rows without that comparison.
  if (wholeFirstBlock) {
    UploadFunction(1, kBlock1First, kBlock1Strobe);
  } else if (const char* block = patternGenerator[m_slot].GetLoopBlock(0)) {
    int rows = 0;
    KelvoSequencerText::ForEachRow(block, KelvoSequencerText::kEndAtNegative, [&](const std::vector<unsigned char>& bytes) {
      // The count is tested before it is raised: rows 0 to 3 are written and the fifth row is
      // turned away.
      if (rows++ >= kExposureRows) return false;
      for (size_t k = 0; k < bytes.size(); ++k) write(static_cast<unsigned char>(kBlock1First + k), bytes[k]);
      I2CWrite(Ti2cAddress::EngineFPGA, kBlock1Strobe, 0);
      return true;
    });
  }
  // Each block has its own data registers and its own strobe. Block 3 starts at 16 with its strobe
  // at 20, so its rows have room for four bytes (16 to 19); a fifth would land on the strobe.
  // Blocks 4 and 5 are spaced the same way.
  UploadFunction(2, 11, 37);
  UploadFunction(3, 16, 20);
  UploadFunction(4, 21, 25);
  UploadFunction(5, 28, 32);

  // The clock restarts only after all tables are written, and the hold is released last.
  write(kVozaSelect, 0);
  write(Ti2cAddress::Clock, 0);
  write(Ti2cAddress::Clock, 1);
  write(Ti2cAddress::Clock, 1);
  write(kVozaHold, 0);
  return STATUS_SUCCESS;
}

// Counts blocks from 1 while the generator counts from 0, hence block - 1. Each row is sent byte
// by byte to consecutive registers and then closed with a write to the strobe register; strobe 0
// means no closing write. The block is not marked as sent here.
int Micro::UploadFunction(int block, int firstRegister, int strobeRegister) {
  TPatternGenerator& generator = patternGenerator[m_slot];
  if (PatternLoadingOff(m_detectorIni) || !generator.IsLoopBlock() || generator.IsLoopBlockIdentical(block - 1))
    return STATUS_SUCCESS;
  const char* text = generator.GetLoopBlock(block - 1);
  if (text == nullptr) return STATUS_SUCCESS;
  KelvoSequencerText::ForEachRow(text, KelvoSequencerText::kEndAtNegative, [&](const std::vector<unsigned char>& bytes) {
    for (size_t k = 0; k < bytes.size(); ++k) {
      const unsigned char pair[2] = {static_cast<unsigned char>(firstRegister + static_cast<int>(k)), bytes[k]};
      I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, pair);
    }
    if (strobeRegister != 0) {
      const unsigned char strobe[2] = {static_cast<unsigned char>(strobeRegister), 0};
      I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, strobe);
    }
    return true;
  });
  return STATUS_SUCCESS;
}

int Micro::UploadPattern() {
  TPatternGenerator& generator = patternGenerator[m_slot];
  // With an identical pattern no row is sent, not even the zero rows.
  if (PatternLoadingOff(m_detectorIni) || !generator.IsPattern() || generator.IsPatternIdentical())
    return STATUS_SUCCESS;
  std::vector<std::vector<unsigned char>> rows;
  KelvoSequencerText::ForEachRow(generator.GetPattern(), KelvoSequencerText::kSkipNegative,
                                 [&](const std::vector<unsigned char>& bytes) {
                                   rows.push_back(bytes);
                                   return true;
                                 });
  // Ten text rows give 9 here, so the loop writes rows 0 to 13: ten of text and four of zeros. An
  // empty text gives -1 and still writes four zero rows. With 510 text rows the limit of 512
  // leaves room for just two zero rows.
  const int lastTextRow = static_cast<int>(rows.size()) - 1;
  const std::vector<unsigned char> zeroRow(kPatternWordBytes, 0);
  for (int row = 0; row < kPatternRows && row <= lastTextRow + kTrailingZeroRows; ++row) {
    const std::vector<unsigned char>& bytes = row <= lastTextRow ? rows[static_cast<size_t>(row)] : zeroRow;
    for (size_t k = 0; k < bytes.size(); ++k) {
      const unsigned char pair[2] = {static_cast<unsigned char>(kFirstPatternRegister + k), bytes[k]};
      I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, pair);
    }
    // The write to IncPL ends every row, so it must follow the row's last byte.
    const unsigned char commit[2] = {Ti2cAddress::IncPL, 0};
    I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, commit);
  }
  generator.CopyPattern();
  return STATUS_SUCCESS;
}

// Area 0 is the pattern and area i is loop block i - 1. With individual loading only changed areas
// are sent, one by one; otherwise all areas are gathered into one image and sent together.
int Micro::UploadToCyclonePatternGenerator() {
  TPatternGenerator& generator = patternGenerator[m_slot];
  const bool individual = IsIndividualLoadingAvailable();

  // Every area is parsed before anything is sent: a text that does not fit
  // its area refuses the whole upload, so the camera never holds a program
  // half old and half new, and the image is never overrun.
  std::vector<unsigned char> areas[KelvoSequencerText::kAreas];
  bool send[KelvoSequencerText::kAreas] = {};
  for (int i = 0; i < KelvoSequencerText::kAreas; ++i) {
    // Without individual loading this is true for every area, since the image replaces the whole
    // program and an area left out would arrive as zeros.
    send[i] = !(individual && (i == 0 ? generator.IsPatternIdentical() : generator.IsLoopBlockIdentical(i - 1)));
    if (!send[i]) continue;
    const char* text = i == 0 ? generator.GetPattern() : generator.GetLoopBlock(i - 1);
    if (!KelvoSequencerText::ParseArea(text, KelvoSequencerText::AreaSize(i), areas[i])) return STATUS_PATTERN_ERROR;
  }

  // Comes after the parsing, so a refused text leaves the clock as it was.
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, 0);
  std::vector<unsigned char> image(KelvoSequencerText::kImageSize, 0);
  if (m_usbDevicePresent) {
    I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, kFifoReset);
    if (mp_device != nullptr) mp_device->FlushFIFO(false);
  }
  auto sendBlock = [this](unsigned char* bytes, int count) {
    // An empty block is not sent: the transport would take an empty
    // download for a file name.
    if (count <= 0) return;
    if (m_usbDevicePresent) {
      if (mp_device != nullptr) mp_device->Download(reinterpret_cast<char*>(bytes), count);
    } else {
      // The latch is written before every burst, not once per upload.
      I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Latch27IICMode, 0);
      I2CBurstWrite(Ti2cAddress::EngineFPGA, count, bytes);
    }
  };
  for (int i = 0; i < KelvoSequencerText::kAreas; ++i) {
    if (!send[i]) continue;
    const std::vector<unsigned char>& bytes = areas[i];
    if (individual) {
      // The image serves as a plain send buffer here: each area is copied to its start, and only
      // the area's own length is sent.
      if (!bytes.empty()) std::memcpy(image.data(), bytes.data(), bytes.size());
      // Area 0 gives 1, area 1 gives 3, area 2 gives 7. The values are odd, so the second write
      // below (0, 2, 6) just clears bit 0.
      const unsigned char select = static_cast<unsigned char>(i == 0 ? 1 : 4 * (i - 1) + 3);
      if (!IsBrevanType()) {
        I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, select);
        I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, static_cast<unsigned char>(select - 1));
      }
      sendBlock(image.data(), static_cast<int>(bytes.size()));
    } else {
      // An area with no rows (a loop block the program does not have) has no
      // data to copy.
      if (!bytes.empty()) std::memcpy(image.data() + KelvoSequencerText::AreaOffset(i), bytes.data(), bytes.size());
    }
  }
  generator.CopyPattern();
  // The whole image is sent at its full size, whatever the texts fill; the unused bytes stay 0.
  if (!individual) {
    if (m_usbDevicePresent) {
      I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, kFifoReset);
      if (mp_device != nullptr) mp_device->FlushFIFO(false);
      I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, 0);
    }
    sendBlock(image.data(), static_cast<int>(image.size()));
  }
  if (m_usbDevicePresent) I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::FifoControl, kFifoRun);
  // Both values go to the same register, in the order of the array.
  if (std::strstr(m_cameraModel, "USB ICCD") != nullptr) {
    for (unsigned char value : kICCDAdcSetup) {
      const unsigned char pair[2] = {Ti2cAddress::MAX1133KHzADCReg, value};
      I2CBurstWrite(Ti2cAddress::EngineFPGA, 2, pair);
    }
  }
  // The clock was stopped before the first transfer and starts again only when everything is in
  // place.
  I2CWrite(Ti2cAddress::EngineFPGA, Ti2cAddress::Clock, 1);
  return STATUS_SUCCESS;
}

int Micro::UpLoadPattern(unsigned int* words, int count, int second) {
  // The length is sent in bytes as 32 bits. 1073741823 words make 4294967292 bytes and still fit;
  // one word more would wrap to 0.
  if (count < 0 || static_cast<uint64_t>(count) > 0xFFFFFFFFull / 4) return STATUS_PARAM2_INVALID;
  // A null pointer is accepted with a count of 0, which sends the instruction with no data.
  if (count > 0 && words == nullptr) return STATUS_PARAM1_INVALID;
  TInstruction instruction{kUpLoadPattern, static_cast<uint32_t>(4 * static_cast<uint64_t>(count)),
                           static_cast<uint32_t>(second), 0};
  TInstruction reply;
  return UpLoadInstruction(instruction, reply, reinterpret_cast<unsigned char*>(words));
}
