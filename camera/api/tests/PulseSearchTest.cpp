// The light-pulse search of the PCI gated camera against a model written
// from its rule (pulse_search_model.py). The slot is a real one over the
// simulated card, whose head receives every MCP gain, and the search sets
// read and acquisition modes through the library's calls; its scans are the
// bench's (IPulseSearchScans), as the simulated card has no light to see:
// each spectrum holds the brightness of a light pulse seen through the
// scan's gate at the gain the head last received. The search is judged by
// the gates and gains it asks for.
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AcqData.h"
#include "ExportedCalls.h"
#include "InitialisedSlotFixture.h"
#include "IntensifierCalls.h"
#include "KelvoClock.h"
#include "Micro.h"

namespace {

constexpr uint8_t kGainDevice = 0x2B;
constexpr unsigned int kInjectedFailure = STATUS_NO_DATA_AVAILABLE;

// The test's light pulse and what the search did.
struct TBench {
  pcisim::SimCard* card = nullptr;
  double pulseDelay = 0.0, pulseWidth = 0.0;
  int leastGain = 0;
  double gateDelay = 0.0, gateWidth = 0.0;
  std::vector<std::pair<double, double>> gates;
  // The read and acquisition modes each scan ran in.
  std::vector<int> readModes, acquisitionModes;
  std::vector<kelvou32> sizes;
  int failRetrievalAt = -1;  // the retrieval (from 0) that fails
  int retrievals = 0;
  int settles = 0;
};
TBench bench;

// The gain the head holds: the card's last write to the MCP gain register.
int HeadGain() {
  int gain = -1;
  for (const auto& in : bench.card->Executed())
    if (in.code == 27 && in.p1 == kGainDevice && in.p2 == 0) gain = static_cast<int>(in.p3);
  return gain;
}

std::vector<int> HeadGains(std::size_t before) {
  std::vector<int> gains;
  const auto executed = bench.card->Executed();
  for (std::size_t i = before; i < executed.size(); ++i)
    if (executed[i].code == 27 && executed[i].p1 == kGainDevice && executed[i].p2 == 0)
      gains.push_back(static_cast<int>(executed[i].p3));
  return gains;
}

int32_t Brightness() {
  const double overlap = std::fmin(bench.gateDelay + bench.gateWidth, bench.pulseDelay + bench.pulseWidth) -
                         std::fmax(bench.gateDelay, bench.pulseDelay);
  if (HeadGain() >= bench.leastGain && overlap > 0) return 2000 + static_cast<int32_t>(std::floor(overlap));
  return 1000;
}

void CountSettles(uint32_t ms) {
  if (ms == 100) ++bench.settles;
}

// The card's scans: the spectrum's middle value is the pulse's brightness
// through the gate, the rest a baseline.
class TBenchScans : public IPulseSearchScans {
 public:
  unsigned int Scan(double, double delay, double width, kelvo32* values, kelvou32 count) override {
    bench.gateDelay = delay;
    bench.gateWidth = width;
    bench.gates.emplace_back(delay, width);
    bench.readModes.push_back(Acquisition[0]->readout_mode);
    bench.acquisitionModes.push_back(Acquisition[0]->mode);
    if (bench.retrievals++ == bench.failRetrievalAt) return kInjectedFailure;
    bench.sizes.push_back(count);
    for (kelvou32 i = 0; i < count; ++i) values[i] = i == count / 2 ? Brightness() : 900;
    return STATUS_SUCCESS;
  }
};
TBenchScans benchScans;

}  // namespace

namespace {

struct TModel {
  std::vector<std::pair<double, double>> gates;
  std::vector<int> gains;
  unsigned int code = 0;
  double delay = 0.0, width = 0.0;
};

// Runs the model and reads its JSON with the Python reader.
TModel Model(double width, double resolution, double pulseDelay, double pulseWidth, int leastGain) {
  std::ostringstream command;
  command.precision(17);
  command << KELVO_PYTHON << " -c \"import json,subprocess,sys; d=json.loads(subprocess.check_output(sys.argv[1:]));"
          << " print(d['code'], repr(float(d['delay'])), repr(float(d['width'])), len(d['gates']), len(d['gains']));"
          << " [print(repr(float(a)), repr(float(b))) for a, b in d['gates']]; [print(g) for g in d['gains']]\" "
          << KELVO_PYTHON << " " << PULSE_MODEL << " " << width << " " << resolution << " " << pulseDelay << " "
          << pulseWidth << " " << leastGain;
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

class PulseSearchTest : public InitialisedSlotTest {
 protected:
  void SetUp() override {
    InitialisedSlotTest::SetUp();
    bench = TBench{};
    pcisim::SimCard& card = PlugClassicPciCard();
    card.head.delayGenerator.enabled = true;
    bench.card = &card;
    ASSERT_EQ(BringUp(0, kClassicSystem, ClassicCardSections("Gatrix=1\n")), STATUS_SUCCESS);
    AcqData& acq = *Acquisition[0];
    acq.Gain = 140;
    acq.mode = 3;
    acq.readout_mode = 4;
    acq.no_horizontal_pixels = 512;
    acq.mFVBHBin = 2;
    KelvoUtility::SetSleepObserver(CountSettles);
    SetPulseSearchScans(&benchScans);
  }
  void TearDown() override {
    SetPulseSearchScans(nullptr);
    KelvoUtility::SetSleepObserver(nullptr);
    InitialisedSlotTest::TearDown();
  }
  // The search's settings put back: gain (on the head too), read mode and
  // acquisition mode.
  // Every scan in full vertical binning and single scan, and the slot's
  // settings put back afterwards: gain (on the head too), read mode and
  // acquisition mode.
  void ExpectRestored() {
    for (int mode : bench.readModes) EXPECT_EQ(mode, 0);
    for (int mode : bench.acquisitionModes) EXPECT_EQ(mode, 1);
    EXPECT_EQ(Acquisition[0]->Gain, 140);
    EXPECT_EQ(HeadGain(), 140);
    EXPECT_EQ(Acquisition[0]->readout_mode, 4);
    EXPECT_EQ(Acquisition[0]->mode, 3);
  }
};

TEST_F(PulseSearchTest, WidthNotAboveResolutionScansTwoGates) {
  double delay = -1.0, width = -1.0;
  EXPECT_EQ(GetDDGPulse(1000.0, 2000.0, &delay, &width), STATUS_SUCCESS);
  const std::vector<std::pair<double, double>> gates = {{0.0, 2000.0}, {1000.0, 2000.0}};
  EXPECT_EQ(bench.gates, gates);
  EXPECT_EQ(width, 2000.0);
  EXPECT_EQ(delay, 0.0);
  EXPECT_EQ(bench.sizes, (std::vector<kelvou32>{256, 256})) << "512 columns binned by 2";
  ExpectRestored();
}

TEST_F(PulseSearchTest, GatesGainsAndResultFollowTheModel) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.resolution) + " pulse " +
                 std::to_string(c.pulseDelay) + "+" + std::to_string(c.pulseWidth));
    bench.gates.clear();
    bench.readModes.clear();
    bench.acquisitionModes.clear();
    bench.pulseDelay = c.pulseDelay;
    bench.pulseWidth = c.pulseWidth;
    bench.leastGain = c.leastGain;
    bench.settles = 0;
    Acquisition[0]->Gain = 140;
    const std::size_t before = bench.card->Executed().size();
    const TModel model = Model(c.width, c.resolution, c.pulseDelay, c.pulseWidth, c.leastGain);
    ASSERT_NE(model.code, 0u) << "the model ran";

    double delay = -1.0, width = -1.0;
    EXPECT_EQ(GetDDGPulse(c.width, c.resolution, &delay, &width), model.code);
    EXPECT_EQ(bench.gates, model.gates);
    EXPECT_EQ(delay, model.delay);
    EXPECT_EQ(width, model.width);
    std::vector<int> gains = HeadGains(before);
    ASSERT_FALSE(gains.empty());
    gains.pop_back();  // the restored gain
    EXPECT_EQ(gains, model.gains);
    EXPECT_EQ(bench.settles, static_cast<int>(model.gains.size())) << "a 100 ms settle after each gain change";
    ExpectRestored();
  }
}

TEST_F(PulseSearchTest, NoPulseRaisesTheGainToTheCeilingAndAnswersNoResult) {
  bench.leastGain = 1000;
  const std::size_t before = bench.card->Executed().size();
  double delay = -1.0, width = -1.0;
  EXPECT_EQ(GetDDGPulse(100000.0, 500.0, &delay, &width), STATUS_PARAM2_INVALID);
  EXPECT_EQ(width, 100000.0);
  EXPECT_EQ(delay, 500.0);
  EXPECT_EQ(HeadGains(before), (std::vector<int>{0, 25, 50, 75, 100, 125, 150, 175, 200, 225, 140}));
  EXPECT_EQ(bench.gates.size(), 20u) << "two halves at each gain";
  ExpectRestored();
}

TEST_F(PulseSearchTest, FailedRetrievalEndsTheSearchWithTheSearchSettingsInEffect) {
  bench.pulseDelay = 70000.0;
  bench.pulseWidth = 5000.0;
  bench.failRetrievalAt = 3;
  double delay = -1.0, width = -1.0;
  EXPECT_EQ(GetDDGPulse(200000.0, 1000.0, &delay, &width), kInjectedFailure);
  EXPECT_EQ(bench.gates.size(), 4u);
  EXPECT_EQ(delay, -1.0);
  EXPECT_EQ(width, -1.0);
  EXPECT_EQ(Acquisition[0]->Gain, 0) << "the search's gain stays";
  EXPECT_EQ(HeadGain(), 0);
  EXPECT_EQ(Acquisition[0]->readout_mode, 0) << "and so do its modes";
  EXPECT_EQ(Acquisition[0]->mode, 1);
}

}  // namespace
