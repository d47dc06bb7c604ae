// The light-pulse search of the PCI gated camera through libkelvo.so,
// against a model written from its rule (pulse_search_model.py). The camera
// is the gated card of the simulated card driver, brought up with
// Initialize; the search runs its own single scans through the library's
// acquisition calls. The test is the light: at each start of a scan the
// card's frame is the brightness of a light pulse seen through the gate the
// head's delay generator holds, at the MCP gain the head last received. The
// search is judged by the gates and gains the head received.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "GatedPciCard.h"
#include "LoadedPciFixture.h"
#include "kelvo.h"
#include "kelvostatus.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned long kStartScanRequest = 0x80086C34;
constexpr uint32_t kRegisterWrite = 27;
// The card program's instruction that takes an acquisition's parameter
// block, and the block's words for the acquisition mode, the read mode and
// the values of one image.
constexpr uint32_t kAcquisitionParameters = 7;
constexpr std::size_t kAcquisitionModeWord = 0, kReadModeWord = 1, kImageLengthWord = 27;
constexpr uint32_t kFirstFastWrite = 41, kLastFastWrite = 45;
constexpr uint32_t kEngine = 0x70, kGainDevice = 0x2B;
// The engine's delay-generator registers: command code, operand bytes
// (least significant first) and the register whose write carries it out.
constexpr uint32_t kCommandRegister = 0x01, kFirstOperand = 0x02, kLastOperand = 0x06, kExecuteRegister = 0x07;
// The gate the head holds is in 25 ps steps; the search's T0 of 64 as the
// head holds it, 40 steps to the unit.
constexpr double kGateStep = 25.0;
constexpr uint64_t kSearchT0 = 2560;
constexpr double kGainSettleMs = 100.0;

// What the card held at one moment: the head's delay generator's last T0,
// gate delay and gate end, and its last MCP gain, from the card's register
// writes; the last acquisition parameters the card program took.
struct THeadState {
  uint64_t t0 = 0, gateDelay = 0, gateEnd = 0;
  int gain = -1;
  uint32_t acquisitionMode = 0, readMode = 0, values = 0;
};

bool IsRegisterWrite(const pcisim::SimCard::Instruction& in) {
  return in.code == kRegisterWrite || (in.code >= kFirstFastWrite && in.code <= kLastFastWrite);
}

THeadState HeadState(const std::vector<pcisim::SimCard::Instruction>& executed) {
  THeadState state;
  uint32_t command = 0;
  uint64_t operand = 0;
  for (const auto& in : executed) {
    if (in.code == kAcquisitionParameters && in.data.size() > kImageLengthWord) {
      state.acquisitionMode = in.data[kAcquisitionModeWord];
      state.readMode = in.data[kReadModeWord];
      state.values = in.data[kImageLengthWord];
    }
    if (!IsRegisterWrite(in)) continue;
    if (in.p1 == kGainDevice && in.p2 == 0) state.gain = static_cast<int>(in.p3);
    if (in.p1 != kEngine) continue;
    if (in.p2 == kCommandRegister) {
      command = in.p3;
      operand = 0;
    } else if (in.p2 >= kFirstOperand && in.p2 <= kLastOperand) {
      const unsigned shift = 8 * (in.p2 - kFirstOperand);
      operand = (operand & ~(uint64_t{0xFF} << shift)) | (uint64_t{in.p3 & 0xFFu} << shift);
    } else if (in.p2 == kExecuteRegister) {
      if (command == kGatedT0) state.t0 = operand;
      if (command == kGatedGateDelay) state.gateDelay = operand;
      if (command == kGatedGateEnd) state.gateEnd = operand;
    }
  }
  return state;
}

// The MCP gains the head received since before, in turn; a preparation that
// sends the gain the head already holds adds nothing.
std::vector<int> HeadGains(pcisim::SimCard& card, std::size_t before) {
  std::vector<int> gains;
  const auto executed = card.Executed();
  for (std::size_t i = before; i < executed.size(); ++i)
    if (IsRegisterWrite(executed[i]) && executed[i].p1 == kGainDevice && executed[i].p2 == 0 &&
        (gains.empty() || gains.back() != static_cast<int>(executed[i].p3)))
      gains.push_back(static_cast<int>(executed[i].p3));
  return gains;
}

// One scan as the card saw it.
struct TScan {
  THeadState head;
  Clock::time_point started;  // when the light saw the start
  Clock::time_point ended;    // when it offered the scan's frame
};

// The test's light pulse, shone while it lives: it watches the card for each
// start of a scan and answers it with one frame of the pulse's brightness
// through the head's gate, 2000 plus the overlap's whole part while the gain
// is at least leastGain, else the baseline 1000. The scan failAt (from 0) is
// never answered: the light releases the library's wait on it instead, so
// that the retrieval finds no image.
class TLightPulse {
 public:
  TLightPulse(pcisim::SimCard& card, decltype(&::CancelWait) cancelWait, double delay, double width, int leastGain,
              int failAt = -1)
      : mCard(card),
        mCancelWait(cancelWait),
        mDelay(delay),
        mWidth(width),
        mLeastGain(leastGain),
        mFailAt(failAt),
        mSeen(card.Requests(kStartScanRequest)) {
    mThread = std::thread([this] { Shine(); });
  }
  ~TLightPulse() { Stop(); }
  TLightPulse(const TLightPulse&) = delete;
  TLightPulse& operator=(const TLightPulse&) = delete;

  void Stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
  }
  // The scans it answered, once it is off.
  std::vector<TScan> Scans() {
    Stop();
    return mScans;
  }

 private:
  uint32_t Brightness(const THeadState& head) const {
    const double gateDelay = static_cast<double>(head.gateDelay) * kGateStep;
    const double gateEnd = static_cast<double>(head.gateEnd) * kGateStep;
    const double overlap = std::fmin(gateEnd, mDelay + mWidth) - std::fmax(gateDelay, mDelay);
    if (head.gain >= mLeastGain && overlap > 0) return 2000 + static_cast<uint32_t>(std::floor(overlap));
    return 1000;
  }
  void Shine() {
    int seen = mSeen;
    while (!mStop) {
      const int starts = mCard.Requests(kStartScanRequest);
      if (starts == seen) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      seen = starts;
      TScan scan;
      scan.started = Clock::now();
      scan.head = HeadState(mCard.Executed());
      const bool fail = static_cast<int>(mScans.size()) == mFailAt;
      // Taken before the frame goes: the library's settle can begin no
      // sooner, however late this thread runs again on a loaded machine.
      scan.ended = Clock::now();
      if (!fail) mCard.PostProgress(1, 0, Brightness(scan.head));
      mScans.push_back(scan);
      // The wait may not have begun yet: release it until the next start
      // or the end.
      while (fail && !mStop && mCard.Requests(kStartScanRequest) == seen) {
        mCancelWait();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }

  pcisim::SimCard& mCard;
  decltype(&::CancelWait) mCancelWait;
  const double mDelay, mWidth;
  const int mLeastGain, mFailAt;
  const int mSeen;  // the starts before the light came on
  std::atomic<bool> mStop{false};
  std::vector<TScan> mScans;  // the light's own until it is off
  std::thread mThread;
};

struct TModel {
  std::vector<std::pair<double, double>> gates;
  std::vector<int> gains;
  unsigned int code = 0;
  double delay = 0.0, width = 0.0;
};

// Runs the model, its light seeing the gate in the head's steps, and reads
// its JSON with the Python reader.
TModel Model(double width, double resolution, double pulseDelay, double pulseWidth, int leastGain) {
  std::ostringstream command;
  command.precision(17);
  command << KELVO_PYTHON << " -c \"import json,subprocess,sys; d=json.loads(subprocess.check_output(sys.argv[1:]));"
          << " print(d['code'], repr(float(d['delay'])), repr(float(d['width'])), len(d['gates']), len(d['gains']));"
          << " [print(repr(float(a)), repr(float(b))) for a, b in d['gates']]; [print(g) for g in d['gains']]\" "
          << KELVO_PYTHON << " " << PULSE_MODEL << " " << width << " " << resolution << " " << pulseDelay << " "
          << pulseWidth << " " << leastGain << " " << kGateStep;
  TModel model;
  FILE* out = popen(command.str().c_str(), "r");
  if (out == nullptr) return model;
  std::size_t gates = 0, gains = 0;
  if (std::fscanf(out, "%u %lf %lf %zu %zu", &model.code, &model.delay, &model.width, &gates, &gains) == 5) {
    for (std::size_t i = 0; i < gates; ++i) {
      double d = 0.0, w = 0.0;
      if (std::fscanf(out, "%lf %lf", &d, &w) == 2) model.gates.emplace_back(d, w);
    }
    for (std::size_t i = 0; i < gains; ++i) {
      int g = 0;
      if (std::fscanf(out, "%d", &g) == 1) model.gains.push_back(g);
    }
  }
  pclose(out);
  return model;
}

// A gate as the head holds it: its delay and its end in 25 ps steps.
std::pair<uint64_t, uint64_t> HeadGate(double delay, double width) {
  return {static_cast<uint64_t>(delay / kGateStep), static_cast<uint64_t>((delay + width) / kGateStep)};
}

std::vector<std::pair<uint64_t, uint64_t>> HeadGates(const std::vector<TScan>& scans) {
  std::vector<std::pair<uint64_t, uint64_t>> gates;
  for (const TScan& scan : scans) gates.emplace_back(scan.head.gateDelay, scan.head.gateEnd);
  return gates;
}

// The library's pauses last its time scale times as long.
double TimeScale() {
  const char* text = std::getenv("KELVO_TIME_SCALE");
  return text != nullptr ? std::atof(text) : 1.0;
}

#define SEARCH_CALLS(X)                                                                                       \
  X(GetDDGPulse) X(SetGain) X(GetMCPGain) X(SetReadMode) X(SetAcquisitionMode) X(SetNumberKinetics)          \
  X(SetFVBHBin) X(GetDetector) X(StartAcquisition) X(AbortAcquisition) X(CancelWait)

class PulseSearchPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(SEARCH_CALLS)

  // The gated card up, in a kinetic series of one image, read mode image,
  // the full vertical binning's columns binned by 2, at gain 140.
  void SetUp() override {
    LoadedPciTest::SetUp();
    MakeGatedHead(PlugCard());
    ASSERT_EQ(LoadAndBringUp(GatedPciFolder()), STATUS_SUCCESS) << Log();
    ASSERT_EQ(GetDetector(&columns, &rows), STATUS_SUCCESS);
    ASSERT_EQ(SetGain(140), STATUS_SUCCESS);
    ASSERT_EQ(SetAcquisitionMode(3), STATUS_SUCCESS);
    ASSERT_EQ(SetNumberKinetics(1), STATUS_SUCCESS);
    ASSERT_EQ(SetReadMode(4), STATUS_SUCCESS);
    ASSERT_EQ(SetFVBHBin(2), STATUS_SUCCESS);
  }
  void TearDown() override {
    light.reset();
    LoadedPciTest::TearDown();
  }
  void Shine(double delay, double width, int leastGain, int failAt = -1) {
    light.reset();
    light = std::make_unique<TLightPulse>(*card, CancelWait, delay, width, leastGain, failAt);
  }
  int Gain() {
    int gain = -1;
    EXPECT_EQ(GetMCPGain(&gain), STATUS_SUCCESS);
    return gain;
  }
  int HeadGain() { return HeadState(card->Executed()).gain; }
  // The scan a start of the slot's own settings makes, once the light
  // answered it.
  TScan NextScan() {
    Shine(0.0, 0.0, 0);
    EXPECT_EQ(StartAcquisition(), STATUS_SUCCESS);
    int status = 20072;
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (kelvo.GetStatus(&status) == STATUS_SUCCESS && status == 20072 && Clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(status, 20073) << "idle after the light's frame";
    const std::vector<TScan> scans = light->Scans();
    light.reset();
    return scans.empty() ? TScan{} : scans.back();
  }
  // Every scan a single scan of one full-vertical-binning spectrum (the
  // sensor's columns binned by 2), T0 the search's.
  void ExpectSearchScans(const std::vector<TScan>& scans) {
    for (const TScan& scan : scans) {
      EXPECT_EQ(scan.head.readMode, 0u);
      EXPECT_EQ(scan.head.acquisitionMode, 1u);
      EXPECT_EQ(scan.head.values, static_cast<uint32_t>(columns / 2));
      EXPECT_EQ(scan.head.t0, kSearchT0);
    }
  }
  // The slot's settings put back afterwards: gain (on the head too), read
  // mode and acquisition mode, as the next start shows.
  void ExpectRestored() {
    EXPECT_EQ(Gain(), 140);
    EXPECT_EQ(HeadGain(), 140);
    const THeadState next = NextScan().head;
    EXPECT_EQ(next.readMode, 4u);
    EXPECT_EQ(next.values, static_cast<uint32_t>(columns * rows)) << "read mode image";
    EXPECT_EQ(next.acquisitionMode, 3u) << "a kinetic series";
  }

  int columns = 0, rows = 0;
  std::unique_ptr<TLightPulse> light;
};

TEST_F(PulseSearchPciTest, WidthNotAboveResolutionScansTwoGates) {
  Shine(0.0, 0.0, 0);
  double delay = -1.0, gate = -1.0;
  EXPECT_EQ(GetDDGPulse(1000.0, 2000.0, &delay, &gate), STATUS_SUCCESS);
  const std::vector<TScan> scans = light->Scans();
  EXPECT_EQ(HeadGates(scans), (std::vector<std::pair<uint64_t, uint64_t>>{HeadGate(0.0, 2000.0),
                                                                          HeadGate(1000.0, 2000.0)}));
  EXPECT_EQ(gate, 2000.0);
  EXPECT_EQ(delay, 0.0);
  ExpectSearchScans(scans);
  ExpectRestored();
}

TEST_F(PulseSearchPciTest, GatesGainsAndResultFollowTheModel) {
  struct Case {
    double width, resolution, pulseDelay, pulseWidth;
    int leastGain;
  };
  const Case cases[] = {
      {200000.0, 1000.0, 70000.0, 5000.0, 0},   {262144.0, 512.0, 150000.0, 300.0, 50},
      {100000.0, 3000.0, 10000.0, 40000.0, 0},  {300000.0, 250.0, 299000.0, 900.0, 200},
      {100000.0, 200000.0, 80000.0, 1000.0, 0}, {50000.0, 100.0, 0.0, 0.0, 0},
      {80000.0, 700.0, 65000.0, 20.0, 225},
  };
  const double settle = kGainSettleMs * TimeScale();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.resolution) + " pulse " +
                 std::to_string(c.pulseDelay) + "+" + std::to_string(c.pulseWidth));
    ASSERT_EQ(SetGain(140), STATUS_SUCCESS);
    const TModel model = Model(c.width, c.resolution, c.pulseDelay, c.pulseWidth, c.leastGain);
    ASSERT_NE(model.code, 0u) << "the model ran";
    const std::size_t before = card->Executed().size();
    Shine(c.pulseDelay, c.pulseWidth, c.leastGain);

    double delay = -1.0, gate = -1.0;
    const Clock::time_point called = Clock::now();
    EXPECT_EQ(GetDDGPulse(c.width, c.resolution, &delay, &gate), model.code);
    const std::vector<TScan> scans = light->Scans();
    std::vector<std::pair<uint64_t, uint64_t>> gates;
    for (const auto& g : model.gates) gates.push_back(HeadGate(g.first, g.second));
    EXPECT_EQ(HeadGates(scans), gates);
    EXPECT_EQ(delay, model.delay);
    EXPECT_EQ(gate, model.width);
    std::vector<int> gains = HeadGains(*card, before);
    ASSERT_FALSE(gains.empty());
    gains.pop_back();  // the restored gain
    EXPECT_EQ(gains, model.gains);
    // A scan at a new gain starts no sooner than the settle after the
    // previous scan (or the call).
    int settled = 0;
    int gain = 140;
    Clock::time_point previous = called;
    for (const TScan& scan : scans) {
      const double gap = std::chrono::duration<double, std::milli>(scan.started - previous).count();
      if (scan.head.gain != gain && gap >= settle) ++settled;
      gain = scan.head.gain;
      previous = scan.ended;
    }
    EXPECT_EQ(settled, static_cast<int>(model.gains.size())) << "a 100 ms settle after each gain change";
    ExpectSearchScans(scans);
    ExpectRestored();
  }
}

TEST_F(PulseSearchPciTest, NoPulseRaisesTheGainToTheCeilingAndAnswersNoResult) {
  Shine(0.0, 0.0, 1000);
  const std::size_t before = card->Executed().size();
  double delay = -1.0, gate = -1.0;
  EXPECT_EQ(GetDDGPulse(100000.0, 500.0, &delay, &gate), STATUS_PARAM2_INVALID);
  EXPECT_EQ(gate, 100000.0);
  EXPECT_EQ(delay, 500.0);
  EXPECT_EQ(HeadGains(*card, before), (std::vector<int>{0, 25, 50, 75, 100, 125, 150, 175, 200, 225, 140}));
  const std::vector<TScan> scans = light->Scans();
  EXPECT_EQ(scans.size(), 20u) << "two halves at each gain";
  ExpectSearchScans(scans);
  ExpectRestored();
}

TEST_F(PulseSearchPciTest, FailedRetrievalEndsTheSearchWithTheSearchSettingsInEffect) {
  Shine(70000.0, 5000.0, 0, 3);
  double delay = -1.0, gate = -1.0;
  EXPECT_EQ(GetDDGPulse(200000.0, 1000.0, &delay, &gate), STATUS_ACQUIRING);
  EXPECT_EQ(light->Scans().size(), 4u);
  EXPECT_EQ(delay, -1.0);
  EXPECT_EQ(gate, -1.0);
  ASSERT_EQ(AbortAcquisition(), STATUS_SUCCESS);
  EXPECT_EQ(Gain(), 0) << "the search's gain stays";
  EXPECT_EQ(HeadGain(), 0);
  const THeadState next = NextScan().head;
  EXPECT_EQ(next.readMode, 0u) << "and so does its read mode";
  EXPECT_EQ(next.acquisitionMode, 1u) << "and its acquisition mode";
}

}  // namespace
