// The simulated card's controller program: the card side of the instruction
// protocol, over the head model shared with the simulated USB cameras.
#include "SimInstructionTable.h"
#include "SimPciDriver.h"
#include "SimProductTable.h"
#include "SimThermalHead.h"

namespace pcisim {

namespace {

constexpr uint32_t kAcknowledge = 0x80000000u;
constexpr int kIn2 = 5, kIn3 = 6, kIn4 = 7;  // mailbox indexes of incoming 2..4
constexpr uint32_t kNotAcknowledged = 2;     // program's error word: the device did not acknowledge
constexpr uint8_t kLatchMode = 0x1B;         // engine register: the next burst is a block download

}  // namespace

void SimCard::StartProgram(uint16_t headProduct) {
  std::lock_guard<std::mutex> lock(mLock);
  mProgram = true;
  usbsim::SetupHeadIdentity(head, usbsim::LookupProduct(headProduct));
}

std::vector<SimCard::Instruction> SimCard::Executed() {
  std::lock_guard<std::mutex> lock(mLock);
  return mExecuted;
}

std::vector<std::pair<int, uint32_t>> SimCard::Written() {
  std::lock_guard<std::mutex> lock(mLock);
  return mWritten;
}

// Called with mLock held.
void SimCard::ProgramTakes(int index, uint32_t word) {
  mWritten.emplace_back(index + 1, word);
  if (stallOutbound || index != 0) return;  // p1..p3 wait for the code
  mOpreg[13] &= ~0xFull;                    // mailbox 1 taken at once
  if (!mCollecting) {
    mInstruction = Instruction{};
    mInstruction.code = word;
    mInstruction.p1 = static_cast<uint32_t>(mMailbox[1]);
    mInstruction.p2 = static_cast<uint32_t>(mMailbox[2]);
    mInstruction.p3 = static_cast<uint32_t>(mMailbox[3]);
    mOpreg[13] &= ~0xFFFFull;
    if (!InstructionHasData(word)) {
      Execute();
      return;
    }
    mCollecting = true;
    mExpected = InstructionDataWords(mInstruction.code, mInstruction.p1, mInstruction.p2) + 1;
    return;
  }
  if (--mExpected > 0) {
    mInstruction.data.push_back(word);
    return;
  }
  mCollecting = false;
  mInstruction.checksum = word;
  uint32_t sum = 0;
  for (uint32_t w : mInstruction.data) sum += w;
  mInstruction.checksumGood = sum == word;
  Execute();
}

// Called with mLock held: runs the instruction and queues its replies.
void SimCard::Execute() {
  const Instruction& in = mInstruction;
  mExecuted.push_back(in);
  const uint32_t code = wrongReplyCode ? in.code + 1 : in.code;
  const auto refusal = refuseCodes.find(in.code);
  const bool acknowledges = refuseWithWord == 0 && refusal == refuseCodes.end();
  const uint32_t errorWord = refusal != refuseCodes.end() ? refusal->second : refuseWithWord;
  // A refused or failed instruction comes back without the acknowledge bit
  // and with the program's error word.
  auto reply = [&](uint32_t p1, uint32_t p2, bool ok = true) {
    uint32_t replyCode = code, first = p1;
    if (ok && acknowledges)
      replyCode |= kAcknowledge;
    else if (ok)
      first = errorWord;
    mReplies.push_back({{kIn2, replyCode}, {kIn3, first}, {kIn4, p2}});
  };
  if (!in.checksumGood) {
    reply(1, 0, false);
    PresentNextReply();
    return;
  }
  const uint8_t device = static_cast<uint8_t>(in.p1);
  const bool headTransfer = (in.code >= 27 && in.code <= 30) || (in.code >= 41 && in.code <= 45);
  const bool headGone = headTransfer && transfersLeft == 0;
  if (headTransfer && transfersLeft > 0) --transfersLeft;
  switch (in.code) {
    case 2: reply(hardwareWords[0], hardwareWords[1]); break;
    case 3: reply(programVersion, 0); break;
    case 27:
    case 41: case 42: case 43: case 44: case 45: {
      const uint8_t bytes[2] = {static_cast<uint8_t>(in.p2), static_cast<uint8_t>(in.p3)};
      const bool acknowledged = !headGone && head.Write(device, bytes, 2);
      if (acknowledged && device == usbsim::kEngineFPGA && bytes[0] == kLatchMode && bytes[1] == 0)
        mEngineBlockNext = true;
      reply(acknowledged ? 0 : kNotAcknowledged, 0, acknowledged);
      break;
    }
    case 28: {
      // gating: a read the head does not answer.
      usbsim::SimI2CDevice& target = head.Device(device);
      if (headGone) {
        reply(kNotAcknowledged, 0, false);
        break;
      }
      if (target.readNakCount != 0) {
        if (target.readNakCount > 0) --target.readNakCount;
        reply(kNotAcknowledged, 0, false);
        break;
      }
      reply(head.ReadRegister(device, static_cast<uint8_t>(in.p2)), 0);
      break;
    }
    case 29: {
      std::vector<uint8_t> bytes;
      for (uint32_t w : in.data) bytes.push_back(static_cast<uint8_t>(w));
      if (device == usbsim::kEngineFPGA && mEngineBlockNext) {
        mEngineBlockNext = false;
        downloadStream.insert(downloadStream.end(), bytes.begin(), bytes.end());
        reply(0, 0);
        reply(0, 0);
        break;
      }
      const bool acknowledged = !headGone && head.Write(device, bytes.data(), bytes.size());
      if (acknowledged && device == usbsim::kEngineFPGA && bytes.size() == 2 && bytes[0] == kLatchMode &&
          bytes[1] == 0)
        mEngineBlockNext = true;
      reply(0, 0);
      reply(acknowledged ? 0 : kNotAcknowledged, 0, acknowledged);
      break;
    }
    case 30: {
      if (headGone) {
        reply(kNotAcknowledged, 0, false);
        break;
      }
      std::vector<uint8_t> bytes(in.p2);
      head.BurstRead(device, bytes.data(), bytes.size());
      mExecuted.back().answer = bytes;
      reply(0, 0);
      if (acknowledges && !wrongReplyCode)
        for (uint8_t b : bytes) mReplies.push_back({{kIn2, b}});
      break;
    }
    case 32:
    case 34:
      if (carryOutStepperMoves) StepperMove(in);
      reply(0, 0);
      reply(0, 0);
      break;
    case 35: reply(scatterAnswer, 0); break;
    case 26: reply(bitstreamAnswer, 0); break;
    case 46:
      if (in.p1 == 2) {
        reply(powerState, 0);
      } else {
        powerState = in.p1 != 0 ? 1 : 0;
        // The card does not answer while it switches the camera's supply.
        if (!silentWhileSwitchingPower) reply(0, 0);
      }
      break;
    case 11: reply(auxInputs[in.p1 & 7], 0); break;
    case 40: reply(thresholdCount, 0); break;
    case 12:
      auxOutputs[in.p1 & 7] = in.p2;
      reply(0, 0);
      break;
    // The cooler's instructions reach the head's thermal model when it has one.
    case 16:
    case 17:
    case 33: {
      uint32_t answer = 0;
      if (head.thermal != nullptr && head.thermal->Instruction(in.code, in.p1, in.p2, &answer))
        reply(answer, 0);
      else
        reply(0, 0);
      break;
    }
    default: reply(0, 0); break;
  }
  PresentNextReply();
}

// Called with mLock held. Instruction 32 carries {period, pulses, pattern
// length, pattern...}, 34 {steps, fast, slow, increment, first, second}.
void SimCard::StepperMove(const Instruction& in) {
  std::vector<uint8_t> pattern;
  uint64_t writes = 0;
  if (in.code == 32 && in.data.size() >= 3) {
    writes = in.data[1];
    for (size_t i = 3; i < in.data.size() && i - 3 < in.data[2]; ++i) pattern.push_back(static_cast<uint8_t>(in.data[i]));
  } else if (in.code == 34 && in.data.size() >= 6) {
    writes = 2ull * in.data[0];
    pattern = {static_cast<uint8_t>(in.data[4]), static_cast<uint8_t>(in.data[5])};
  }
  if (pattern.empty()) return;
  const uint8_t device = static_cast<uint8_t>(in.p1);
  for (uint64_t i = 0; i < writes; ++i) head.Write(device, &pattern[i % pattern.size()], 1);
}

// Called with mLock held.
void SimCard::PresentNextReply() {
  if (mUnread > 0 || mReplies.empty()) return;
  const Reply next = mReplies.front();
  mReplies.pop_front();
  for (const auto& box : next) {
    mMailbox[box.first] = box.second;
    mOpreg[13] |= 1ull << (4 * box.first);
  }
  mUnread = static_cast<int>(next.size());
}

// Called with mLock held after the library read an incoming mailbox.
void SimCard::ProgramRead(int) {
  if (mUnread > 0 && --mUnread == 0) PresentNextReply();
}

}  // namespace pcisim
