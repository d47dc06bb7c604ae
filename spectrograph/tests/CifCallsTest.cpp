// The exported calls over units of the test's own, put in the list through
// the singleton's list maker: what each call hands the interfaces, its checks
// in order, and every exception type turned into a result code.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "Calibration.h"
#include "CorvellaCifIndex.h"
#include "SpectrographHardware.h"
#include "SpectrographList.h"
#include "SpectrographSDK.h"
#include "corvellacif.h"

namespace {

// What a fake throws from its next operations, and what it was asked.
struct TScript {
  std::function<void()> thrower;  // empty: nothing is thrown
  std::vector<std::string> calls;
  // The call is recorded before the thrower runs, so an operation that throws still appears in the
  // list, and a thrower can look at calls.back() to see which operation it is in.
  void Hit(const std::string& call) {
    calls.push_back(call);
    if (thrower) thrower();
  }
  // Compares the whole text, arguments included: "SetGrating" alone does not match "SetGrating 0".
  bool Called(const std::string& call) const {
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }
};

// The fakes reach the current test's script through this pointer. It must be set before any fake
// is used and stay set until the units are closed, since Hit does not check for null.
TScript* gScript = nullptr;
void Hit(const std::string& call) { gScript->Hit(call); }

// Each answer is fixed, and the comma operator makes Hit run first, so a scripted exception leaves
// before any value is returned or written. Widths and wavelengths are recorded as whole numbers:
// 100.0 becomes "100".
class FakeWavelength : public ISpectrographWavelength {
 public:
  void SetWavelength(float nm) override { Hit("SetWavelength " + std::to_string(static_cast<int>(nm))); }
  float GetWavelength() override { return Hit("GetWavelength"), 500.0f; }
  void GotoZeroOrder() override { Hit("GotoZeroOrder"); }
  bool AtZeroOrder() override { return Hit("AtZeroOrder"), true; }
  void GetDispersion(float& low, float& high) override { Hit("GetDispersion"), low = 1, high = 2; }
  void GetDispersionFor(float, float& low, float& high, int pixel) override {
    Hit("GetDispersionFor " + std::to_string(pixel)), low = 3, high = 4;
  }
  void GetDispersionAt(float, float&, float&, int, int, int) override { Hit("GetDispersionAt"); }
  // The limits depend on the 0-based grating: 0 gives 100 to 150 and 1 gives 200 to 250. A
  // wavelength accepted or refused therefore shows which grating the call asked about.
  void GetWavelengthLimits(int grating, float& minimum, float& maximum) override {
    Hit("GetWavelengthLimits " + std::to_string(grating));
    minimum = 100.0f * (grating + 1);
    maximum = minimum + 50.0f;
  }
  int GetCurrentWaveStepPosition() override { return 0; }
  bool IsPresent() override { return Hit("IsPresent wavelength"), true; }
};

class FakeGrating : public ISpectrographGrating {
 public:
  int grating = 1;  // 0-based
  std::string blaze = "500";
  float home = 0, offset = 0;
  // The new grating is stored only after Hit returns, so a scripted exception leaves the old one
  // in place. Later wavelength checks depend on this value.
  void SetGrating(int g) override { Hit("SetGrating " + std::to_string(g)), grating = g; }
  int GetGrating() override { return Hit("GetGrating"), grating; }
  void Reset() override { Hit("Reset grating"); }
  void UnsafeReset() override { Hit("UnsafeReset grating"); }
  int GetNumberGratings() override { return Hit("GetNumberGratings"), 3; }
  // The text handed out points into blaze, so it is valid only until the test changes that string.
  void GetGratingInfo(int g, float& lines, const char*& text, float& h, float& o) override {
    Hit("GetGratingInfo " + std::to_string(g));
    lines = 1200;
    text = blaze.c_str();
    h = home;
    o = offset;
  }
  void SetDetectorOffset(int a, int b, int o) override {
    Hit("SetDetectorOffset " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(o));
  }
  int GetDetectorOffset(int a, int b) override {
    return Hit("GetDetectorOffset " + std::to_string(a) + "," + std::to_string(b)), 17;
  }
  // The short forms record a different text, so a call that used them instead of the two-port
  // forms would not match the expected operation.
  void SetDetectorOffset(int) override { Hit("SetDetectorOffset short"); }
  int GetDetectorOffset() override { return Hit("GetDetectorOffset short"), 0; }
  void SetGratingOffset(int g, int o) override {
    Hit("SetGratingOffset " + std::to_string(g) + "," + std::to_string(o));
  }
  int GetGratingOffset(int g) override { return Hit("GetGratingOffset " + std::to_string(g)), 5; }
  void GratingOffsetAutoAdjust() override {}
  void GratingOffsetCancelAutoAdjust() override {}
  void SetTurret(int t) override { Hit("SetTurret " + std::to_string(t)); }
  int GetTurret() override { return Hit("GetTurret"), 2; }
};

// Each slit puts its 0-based position into the recorded text, so tests can tell which of the four
// was reached.
class FakeSlit : public ISpectrographSlit {
 public:
  explicit FakeSlit(int position) : mName(std::to_string(position)) {}
  std::string mode;
  bool modeThrows = false;
  void SetSlit(float width) override { Hit("SetSlit " + mName + " " + std::to_string(static_cast<int>(width))); }
  float GetSlit() override { return Hit("GetSlit " + mName), 42.0f; }
  void SetSlitMode(const char*) override {}
  // Reading the mode is not recorded, and it fails through its own flag instead of the script's
  // thrower. A test can thus make just this query fail while SetSlit still works.
  const char* GetSlitMode() override {
    if (modeThrows) throw TCorvellaException(3);
    return mode.c_str();
  }
  void Reset() override { Hit("Reset slit " + mName); }
  void UnsafeReset() override {}
  int GetSlitStep() override { return 0; }

 private:
  std::string mName;
};

class FakeFlipper : public ISpectrographFlipper {
 public:
  explicit FakeFlipper(int position) : mName(std::to_string(position)) {}
  TPortPosition GetPort() override { return Hit("GetPort " + mName), Port1; }
  void SetFlipperPort(TPortPosition port) override {
    Hit("SetFlipperPort " + mName + " " + std::to_string(static_cast<int>(port)));
  }
  void Reset() override { Hit("Reset flipper " + mName); }
  // Returns false but fills both limits; the exported call is expected to succeed and deliver them
  // all the same.
  bool GetCCDLimits(TPortPosition port, float& low, float& high) override {
    Hit("GetCCDLimits " + mName + " " + std::to_string(static_cast<int>(port)));
    low = 180, high = 1000;
    return false;
  }

 private:
  std::string mName;
};

class FakeFilter : public ISpectrographFilter {
 public:
  std::string info = "Red";
  std::string received;
  void SetFilter(int f) override { Hit("SetFilter " + std::to_string(f)); }
  int GetFilter() override { return Hit("GetFilter"), 4; }
  void Reset() override { Hit("Reset filter"); }
  // Writes the whole size it was given, as a careless unit would.
  void GetFilterInfo(int f, char* text, int size) override {
    Hit("GetFilterInfo " + std::to_string(f) + " " + std::to_string(size));
    std::memset(text, 'x', static_cast<size_t>(size));
    // The terminator is copied only if it fits. With 300 characters and a size of 239 the text
    // fills the whole space without one, so the caller has to terminate it.
    std::memcpy(text, info.c_str(), std::min(info.size() + 1, static_cast<size_t>(size)));
  }
  void SetFilterInfo(int f, const char* text) override {
    Hit("SetFilterInfo " + std::to_string(f));
    received = text;
  }
};

class FakeFocusMirror : public ISpectrographFocusMirror {
 public:
  // Moves are relative to the current position. From 100, with a maximum of 1000, steps from -100
  // to 900 stay in range.
  int current = 100, maximum = 1000;
  void SetMirrorFocus(int steps) override { Hit("SetMirrorFocus " + std::to_string(steps)); }
  int GetMirrorFocus() override { return Hit("GetMirrorFocus"), current; }
  int GetFocusMirrorMaxSteps() override { return Hit("GetFocusMirrorMaxSteps"), maximum; }
  void Reset() override { Hit("Reset focus"); }
  int FocusMirrorAutoFocus() override { return 0; }
  int FocusMirrorCancelAutoFocus() override { return 0; }
};

class FakeShutter : public ISpectrographShutter {
 public:
  void SetExternalShutter(int mode) override { Hit("SetExternalShutter " + std::to_string(mode)); }
  int GetExternalShutter() override { return Hit("GetExternalShutter"), 1; }
  // Only mode 0 is possible, so both answers can be tested.
  bool IsExternalModePossible(int mode) override { return Hit("IsExternalModePossible"), mode == 0; }
  void SetInternalShutter(int) override {}
  int GetInternalShutter() override { return 0; }
  bool InternalShutterAvailable() override { return false; }
  void LoadShutterValues() override { Hit("LoadShutterValues"); }
  void ExternalChange() override { Hit("ExternalChange"); }
};

class FakeAccessory : public ISpectrographAccessory {
 public:
  // The state is printed as 0 or 1, which shows that any nonzero argument, such as 5, arrives as
  // true.
  void SetAccessory(int line, bool state) override {
    Hit("SetAccessory " + std::to_string(line) + " " + std::to_string(state));
  }
  bool GetAccessoryState(int line) override { return Hit("GetAccessoryState " + std::to_string(line)), line == 2; }
  bool IsPresent() override { return Hit("IsPresent accessory"), false; }
};

class FakeEeprom : public ISpectrographEEPROM {
 public:
  int GetNumberGratings() override { return 3; }
  void GetGratingInfoEx(int, float&, const char*&, float&, float&) override {}
  void GetGratingInfo(int, float&, const char*&) override {}
  void GetOpticalParams(float& f, float& a, float& t) override { Hit("GetOpticalParams"), f = 1, a = 2, t = 3; }
};

// A unit with no driver behind it: fakes fill the interface pointers of the base class, so the
// exported calls run their real checks and translations and stop at a recorded text.
class FakeUnit : public TSpectrographHardware {
 public:
  // Interfaces at the flipper and slit positions listed; all others filled.
  FakeUnit(std::vector<int> flippers = {0, 1}, std::vector<int> slits = {0, 1, 2, 3}) : TSpectrographHardware(0) {
    // The base class pointer and the typed one share one object: the exported calls use the first,
    // the tests set answers through the second.
    mWavelength = wavelength = new FakeWavelength;
    mGrating = grating = new FakeGrating;
    mFilter = filter = new FakeFilter;
    mFocusMirror = focus = new FakeFocusMirror;
    mShutter = new FakeShutter;
    mAccessory = new FakeAccessory;
    mEeprom = new FakeEeprom;
    for (int f : flippers) mFlippers[f] = new FakeFlipper(f);
    for (int s : slits) mSlits[s] = slit[s] = new FakeSlit(s);
  }
  void Initialise() override { Hit("Initialise"); }
  // The serial field is cleared first so a shorter text leaves nothing of the previous one. A text
  // that fills the field has no terminator after it.
  void SetSerial(const std::string& text) {
    std::memset(mSerial, 0, kSerialLength);
    std::memcpy(mSerial, text.c_str(), std::min(text.size(), static_cast<size_t>(kSerialLength)));
  }

  FakeWavelength* wavelength;
  FakeGrating* grating;
  FakeFilter* filter;
  FakeFocusMirror* focus;
  // Positions not listed in the constructor stay null and must not be used by a test.
  FakeSlit* slit[4] = {};
};

// The list the next CorvellaInitialize gets.
std::vector<FakeUnit*> gUnits;
// Set to make the list maker itself fail, before any unit has been taken from gUnits.
std::function<void()> gListThrower;

// Stands in for the search for devices and ignores the directory. The units pass from gUnits to
// the new list, and gUnits is emptied so that TearDown deletes only units that were never handed
// over.
TSpectrographList* MakeList(char*) {
  if (gListThrower) gListThrower();
  auto* items = new TSpectrographList::TSpectrographListItem[gUnits.size()];
  for (size_t i = 0; i < gUnits.size(); ++i) {
    items[i].kind = 2;
    items[i].hardware = gUnits[i];
    // The calibration has no detector, so its width and pixel count can come only from the
    // exported setters.
    items[i].calibration = new TCalibration(nullptr, gUnits[i]);
  }
  // Taken before the clear below, which would make it 0. With no units the list gets a null array,
  // not an empty one.
  const int count = static_cast<int>(gUnits.size());
  gUnits.clear();
  if (count == 0) {
    delete[] items;
    items = nullptr;
  }
  return new TSpectrographList(items, count);
}

// A writable array, because the call takes a char pointer that is not const.
char kDirectory[] = "/nowhere";

class CifCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gScript = &script;
    TSpectrographSDK::SetListMaker(&MakeList);
  }
  void TearDown() override {
    // Closing comes first, while gScript still points to a live script that the fakes can record
    // into. The list maker is removed afterwards so that no later test builds its list from here.
    CorvellaClose();
    TSpectrographSDK::SetListMaker(nullptr);
    for (FakeUnit* u : gUnits) delete u;
    gUnits.clear();
    gListThrower = nullptr;
    gScript = nullptr;
  }
  // One unit (or more), initialised; the script starts empty.
  FakeUnit* Start(int count = 1) {
    for (int i = 0; i < count; ++i) gUnits.push_back(new FakeUnit);
    // The pointer is saved before initialising, because MakeList empties gUnits. It stays usable
    // as long as the list holds the unit.
    FakeUnit* first = gUnits.front();
    EXPECT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
    // Removes the entries made by Initialise, so a test sees only the calls it makes itself.
    script.calls.clear();
    return first;
  }
  TScript script;
};

// Flippers and slits count from 1 and ports from 0. Slit 2 is the second input slit and slit 3 the
// output slit. 3 is one past the last flipper, 2 one past the last port, and 0 is refused wherever
// counting starts at 1.
TEST_F(CifCallsTest, IndexTranslations) {
  EXPECT_EQ(SDKFlipperIndexToFlipperPosition(1), ISpectrographFlipper::EntranceFlipper);
  EXPECT_EQ(SDKFlipperIndexToFlipperPosition(2), ISpectrographFlipper::ExitFlipper);
  EXPECT_EQ(SDKPortIndexToPortPosition(0), ISpectrographFlipper::Port0);
  EXPECT_EQ(SDKPortIndexToPortPosition(1), ISpectrographFlipper::Port1);
  const ISpectrographSlit::TSlitPosition slits[] = {ISpectrographSlit::InputSlit, ISpectrographSlit::SecondInputSlit,
                                                    ISpectrographSlit::OutputSlit,
                                                    ISpectrographSlit::SecondOutputSlit};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(SDKSlitIndexToSlitPosition(i), slits[i - 1]);
  for (int bad : {-1, 0, 3}) {
    // Caught by hand because the code inside the exception matters too; ADD_FAILURE covers a
    // translation that does not throw.
    try {
      SDKFlipperIndexToFlipperPosition(bad);
      ADD_FAILURE() << bad;
    } catch (const TCorvellaException& e) {
      EXPECT_EQ(e.code, 1);
    }
  }
  EXPECT_THROW(SDKPortIndexToPortPosition(2), TCorvellaException);
  EXPECT_THROW(SDKSlitIndexToSlitPosition(5), TCorvellaException);
  EXPECT_THROW(SDKSlitIndexToSlitPosition(0), TCorvellaException);
}

// Each row: a call, what it answers, and the operation the unit must (or,
// with an empty text, must not) have been asked for.
struct TCheckCase {
  const char* name;
  std::function<unsigned int()> call;
  unsigned int code;
  // Compared as a whole text. When empty, queries are still allowed, since some checks need an
  // answer from the unit first.
  const char* operation;
};

TEST_F(CifCallsTest, ChecksInOrderAndWhatReachesTheUnit) {
  // Two units make device 2 the first invalid number. The rows run in order on the first unit and
  // share its state: "grating 1" selects the grating whose limits, 100 to 150, the wavelength rows
  // rely on, so moving that row changes their results.
  FakeUnit* unit = Start(2);
  // The mode text decides the widest opening: with this one a width of 3000 is accepted, while the
  // plain slit below stops at 2500.
  unit->slit[0]->mode = "slit-i24";
  unit->slit[2]->mode = "SLIT";
  int i = 0;
  float f = 0;
  // Numbers are 1-based outside and 0-based inside, so filter 6 arrives as 5 and turret 3 as 2.
  // Limits are tried on both sides: 240000 passes, 240001 does not. NaN compares false with
  // everything, so a range check must accept what lies inside, not refuse what lies outside. The
  // result code names the failing argument, and a bad device number is reported ahead of a bad
  // filter.
  const TCheckCase cases[] = {
      {"filter 0", [] { return CorvellaSetFilter(0, 0); }, CORVELLA_PARAM2_INVALID, ""},
      {"filter 7", [] { return CorvellaSetFilter(0, 7); }, CORVELLA_PARAM2_INVALID, ""},
      {"filter 6", [] { return CorvellaSetFilter(0, 6); }, CORVELLA_SUCCESS, "SetFilter 5"},
      {"turret 4", [] { return CorvellaSetTurret(0, 4); }, CORVELLA_PARAM2_INVALID, ""},
      {"turret 3", [] { return CorvellaSetTurret(0, 3); }, CORVELLA_SUCCESS, "SetTurret 2"},
      {"detector 240000", [] { return CorvellaSetDetectorOffset(0, 240000); }, CORVELLA_SUCCESS,
       "SetDetectorOffset 0,0,240000"},
      {"detector -240001", [] { return CorvellaSetDetectorOffset(0, -240001); }, CORVELLA_PARAM2_INVALID, ""},
      {"detector 240001", [] { return CorvellaSetDetectorOffset(0, 240001); }, CORVELLA_PARAM2_INVALID, ""},
      {"port 2 offset", [] { return CorvellaSetDetectorOffsetPort2(0, -5); }, CORVELLA_SUCCESS,
       "SetDetectorOffset 0,1,-5"},
      {"Ex 240001", [] { return CorvellaSetDetectorOffsetEx(0, 1, 0, 240001); }, CORVELLA_PARAM4_INVALID, ""},
      {"Ex ports unchecked", [] { return CorvellaSetDetectorOffsetEx(0, 9, -3, 1); }, CORVELLA_SUCCESS,
       "SetDetectorOffset 9,-3,1"},
      {"grating offset 20001", [] { return CorvellaSetGratingOffset(0, 1, 20001); }, CORVELLA_PARAM3_INVALID, ""},
      {"grating 0 offset", [] { return CorvellaSetGratingOffset(0, 0, 1); }, CORVELLA_PARAM2_INVALID, ""},
      {"grating 3 offset", [] { return CorvellaSetGratingOffset(0, 3, -20000); }, CORVELLA_SUCCESS,
       "SetGratingOffset 2,-20000"},
      {"grating 4", [] { return CorvellaSetGrating(0, 4); }, CORVELLA_PARAM2_INVALID, ""},
      {"grating 1", [] { return CorvellaSetGrating(0, 1); }, CORVELLA_SUCCESS, "SetGrating 0"},
      {"slit width 9.9", [] { return CorvellaSetAutoSlitWidth(0, 1, 9.9f); }, CORVELLA_PARAM3_INVALID, ""},
      {"slit width 24001", [] { return CorvellaSetAutoSlitWidth(0, 1, 24001.0f); }, CORVELLA_PARAM3_INVALID, ""},
      {"slit 5", [] { return CorvellaSetAutoSlitWidth(0, 5, 100.0f); }, CORVELLA_PARAM2_INVALID, ""},
      {"3000 on a slit-i24 slit", [] { return CorvellaSetAutoSlitWidth(0, 1, 3000.0f); }, CORVELLA_SUCCESS,
       "SetSlit 0 3000"},
      {"3000 on a plain slit", [] { return CorvellaSetOutputSlit(0, 3000.0f); }, CORVELLA_PARAM3_INVALID, ""},
      {"2500 on a plain slit", [] { return CorvellaSetOutputSlit(0, 2500.0f); }, CORVELLA_SUCCESS, "SetSlit 2 2500"},
      {"NaN width", [] { return CorvellaSetSlit(0, std::nanf("")); }, CORVELLA_PARAM3_INVALID, ""},
      {"CCD limits null high", [&] { return CorvellaGetCCDLimits(0, 0, &f, nullptr); }, CORVELLA_PARAM4_INVALID, ""},
      {"CCD limits null low", [&] { return CorvellaGetCCDLimits(0, 0, nullptr, &f); }, CORVELLA_PARAM3_INVALID, ""},
      {"CCD limits port 2", [&] { return CorvellaGetCCDLimits(0, 2, &f, &f); }, CORVELLA_PARAM2_INVALID, ""},
      {"CCD limits port 1", [&] { return CorvellaGetCCDLimits(0, 1, &f, &f); }, CORVELLA_SUCCESS,
       "GetCCDLimits 1 1"},
      {"flipper 3", [] { return CorvellaSetFlipperMirror(0, 3, 0); }, CORVELLA_PARAM2_INVALID, ""},
      {"port 2", [] { return CorvellaSetFlipperMirror(0, 1, 2); }, CORVELLA_PARAM3_INVALID, ""},
      {"entrance flipper", [] { return CorvellaSetFlipperMirror(0, 1, 1); }, CORVELLA_SUCCESS, "SetFlipperPort 0 1"},
      {"port alias", [] { return CorvellaSetPort(0, 0); }, CORVELLA_SUCCESS, "SetFlipperPort 1 0"},
      {"flipper null port", [] { return CorvellaGetFlipperMirror(0, 1, nullptr); }, CORVELLA_PARAM3_INVALID, ""},
      {"shutter 2", [] { return CorvellaSetShutter(0, 2); }, CORVELLA_PARAM2_INVALID, ""},
      {"shutter 1", [] { return CorvellaSetShutter(0, 1); }, CORVELLA_SUCCESS, "SetExternalShutter 1"},
      {"mode possible -1", [&] { return CorvellaIsModePossible(0, -1, &i); }, CORVELLA_PARAM2_INVALID, ""},
      {"accessory 3", [] { return CorvellaSetAccessory(0, 3, 1); }, CORVELLA_PARAM2_INVALID, ""},
      {"accessory 2 on", [] { return CorvellaSetAccessory(0, 2, 5); }, CORVELLA_SUCCESS, "SetAccessory 2 1"},
      {"accessory 1 off", [] { return CorvellaSetAccessory(0, 1, 0); }, CORVELLA_SUCCESS, "SetAccessory 1 0"},
      {"focus below 0", [] { return CorvellaSetFocusMirror(0, -101); }, CORVELLA_PARAM2_INVALID, ""},
      {"focus to 0", [] { return CorvellaSetFocusMirror(0, -100); }, CORVELLA_SUCCESS, "SetMirrorFocus -100"},
      {"focus beyond max", [] { return CorvellaSetFocusMirror(0, 901); }, CORVELLA_PARAM2_INVALID, ""},
      {"focus to max", [] { return CorvellaSetFocusMirror(0, 900); }, CORVELLA_SUCCESS, "SetMirrorFocus 900"},
      // The limits of the current grating, 1 since "grating 1" above.
      {"wavelength below", [] { return CorvellaSetWavelength(0, 99.0f); }, CORVELLA_PARAM2_INVALID, ""},
      {"wavelength above", [] { return CorvellaSetWavelength(0, 151.0f); }, CORVELLA_PARAM2_INVALID, ""},
      {"wavelength low end", [] { return CorvellaSetWavelength(0, 100.0f); }, CORVELLA_SUCCESS, "SetWavelength 100"},
      {"wavelength high end", [] { return CorvellaSetWavelength(0, 150.0f); }, CORVELLA_SUCCESS,
       "SetWavelength 150"},
      {"dispersion pixel", [&] { return CorvellaGetDispersionFor(0, 500, &f, &f, 1); }, CORVELLA_SUCCESS,
       "GetDispersionFor 0"},
      {"pixel width 0.5", [] { return CorvellaSetPixelWidth(0, 0.5f); }, CORVELLA_PARAM2_INVALID, ""},
      {"pixel width NaN", [] { return CorvellaSetPixelWidth(0, std::nanf("")); }, CORVELLA_PARAM2_INVALID, ""},
      {"pixels 0", [] { return CorvellaSetNumberPixels(0, 0); }, CORVELLA_PARAM2_INVALID, ""},
      {"calibration null", [] { return CorvellaGetCalibration(0, nullptr, 4); }, CORVELLA_PARAM2_INVALID, ""},
      {"calibration size 0", [&] { return CorvellaGetCalibration(0, &f, 0); }, CORVELLA_PARAM3_INVALID, ""},
      {"coefficients 3rd null", [&] { return CorvellaGetPixelCalibrationCoefficients(0, &f, &f, nullptr, &f); },
       CORVELLA_PARAM4_INVALID, ""},
      {"coefficients 4th null", [&] { return CorvellaGetPixelCalibrationCoefficients(0, &f, &f, &f, nullptr); },
       CORVELLA_PARAM5_INVALID, ""},
      {"coefficients slit 2", [] { return CorvellaSetAutoSlitCoefficients(0, 2, 1, 2, 3, 4); },
       CORVELLA_PARAM2_INVALID, ""},
      {"coefficients without driver", [] { return CorvellaSetAutoSlitCoefficients(0, 1, 1, 2, 3, 4); },
       CORVELLA_NOT_SUPPORTED, ""},
      {"device -1", [] { return CorvellaSetFilter(-1, 1); }, CORVELLA_PARAM1_INVALID, ""},
      {"device n", [] { return CorvellaSetFilter(2, 1); }, CORVELLA_PARAM1_INVALID, ""},
      {"device n before the filter", [] { return CorvellaSetFilter(2, 0); }, CORVELLA_PARAM1_INVALID, ""},
  };
  for (const TCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the record is cleared between rows, so an operation of an earlier row cannot satisfy
    // this one; the unit keeps its grating.
    script.calls.clear();
    EXPECT_EQ(c.call(), c.code);
    if (c.operation[0] != '\0') {
      EXPECT_TRUE(script.Called(c.operation));
    } else {
      // rfind with position 0 tests for a prefix. A refused call may have read the limits or the
      // current position, but any other operation means it acted before its checks were done.
      for (const std::string& call : script.calls)
        EXPECT_TRUE(call.rfind("Get", 0) == 0 || call.rfind("IsPresent", 0) == 0) << "a refused call moved: " << call;
    }
  }
}

TEST_F(CifCallsTest, SlitModeThatCannotBeReadIsAPlainSlit) {
  FakeUnit* unit = Start();
  unit->slit[0]->modeThrows = true;
  // The exception from the mode query does not reach the result: the slit falls back to the plain
  // limit, so 3000 is refused as a width, not reported as a communication error.
  EXPECT_EQ(CorvellaSetSlit(0, 3000.0f), CORVELLA_PARAM3_INVALID);
  EXPECT_EQ(CorvellaSetSlit(0, 2000.0f), CORVELLA_SUCCESS);
  // Compared within its first 15 characters.
  unit->slit[0]->modeThrows = false;
  // The first 15 characters reach past the mode name into the extra text, so this is no match and
  // the plain limit applies.
  unit->slit[0]->mode = "SLIT-I24 and more text";
  EXPECT_EQ(CorvellaSetSlit(0, 3000.0f), CORVELLA_PARAM3_INVALID);
}

TEST_F(CifCallsTest, MissingInterfaces) {
  // No flippers, and only the slit at position 0, which is slit 1 outside.
  gUnits.push_back(new FakeUnit({}, {0}));
  ASSERT_EQ(CorvellaInitialize(kDirectory), CORVELLA_SUCCESS);
  int present = 7, port = 0;
  float width = 0;
  // A missing slit is an answer here, not an error: the call succeeds and writes 0 over the 7. The
  // flipper's presence call below differs and reports a communication error.
  EXPECT_EQ(CorvellaAutoSlitIsPresent(0, 3, &present), CORVELLA_SUCCESS);
  EXPECT_EQ(present, 0);
  EXPECT_EQ(CorvellaAutoSlitIsPresent(0, 1, nullptr), CORVELLA_PARAM3_INVALID);
  EXPECT_EQ(CorvellaGetOutputSlit(0, &width), CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(CorvellaOutputSlitReset(0), CORVELLA_COMMUNICATION_ERROR);
  // The width is valid, so the missing slit alone decides the result.
  EXPECT_EQ(CorvellaSetOutputSlit(0, 100.0f), CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(CorvellaGetPort(0, &port), CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(CorvellaFlipperIsPresent(0, &present), CORVELLA_COMMUNICATION_ERROR);
  EXPECT_EQ(CorvellaFlipperReset(0), CORVELLA_COMMUNICATION_ERROR);
  float low = 0, high = 0;
  EXPECT_EQ(CorvellaGetCCDLimits(0, 0, &low, &high), CORVELLA_COMMUNICATION_ERROR);
}

// Buffers of exactly the documented sizes, on the heap so that AddressSanitizer
// sees a byte written beyond them.
TEST_F(CifCallsTest, TextsFitTheDocumentedBuffers) {
  FakeUnit* unit = Start();
  // Far longer than the buffer: 19 characters and a terminator must remain.
  unit->SetSerial(std::string(49, 'S'));
  std::unique_ptr<char[]> serial(new char[CORVELLA_SERIAL_NUMBER_SIZE]);
  ASSERT_EQ(CorvellaGetSerialNumber(0, serial.get()), CORVELLA_SUCCESS);
  EXPECT_EQ(std::string(serial.get()), std::string(19, 'S'));

  unit->SetSerial("AB");
  ASSERT_EQ(CorvellaGetSerialNumber(0, serial.get()), CORVELLA_SUCCESS);
  EXPECT_STREQ(serial.get(), "AB");
  // The rest of the buffer is zeroed, so none of the S characters from the previous call remain
  // behind the short text.
  for (int i = 2; i < CORVELLA_SERIAL_NUMBER_SIZE; ++i) EXPECT_EQ(serial[i], 0) << i;

  unit->grating->blaze = std::string(100, 'B');
  unit->grating->home = -2.9f;
  // Too large for an int. Converting such a float directly is undefined in C++, so the call has to
  // limit it, here to INT_MAX, while -2.9 is merely cut to -2.
  unit->grating->offset = 1e20f;
  std::unique_ptr<char[]> blaze(new char[CORVELLA_BLAZE_SIZE]);
  float lines = 0;
  int home = 0, offset = 0;
  ASSERT_EQ(CorvellaGetGratingInfo(0, 2, &lines, blaze.get(), &home, &offset), CORVELLA_SUCCESS);
  EXPECT_EQ(std::string(blaze.get()), std::string(31, 'B'));
  EXPECT_TRUE(script.Called("GetGratingInfo 1"));
  EXPECT_EQ(home, -2) << "truncated toward zero";
  EXPECT_EQ(offset, INT_MAX);

  // The call asks the unit for 239 characters. The fake fills all of them without a terminator, so
  // the call itself must end the text.
  unit->filter->info = std::string(300, 'F');
  std::unique_ptr<char[]> info(new char[CORVELLA_FILTER_INFO_SIZE]);
  ASSERT_EQ(CorvellaGetFilterInfo(0, 6, info.get()), CORVELLA_SUCCESS);
  EXPECT_TRUE(script.Called("GetFilterInfo 5 239"));
  EXPECT_EQ(std::string(info.get()), std::string(239, 'F'));

  // The writing direction has a different limit: the unit receives 255 characters, not the 239
  // that reading allows.
  const std::string text(300, 'T');
  ASSERT_EQ(CorvellaSetFilterInfo(0, 1, text.c_str()), CORVELLA_SUCCESS);
  EXPECT_EQ(unit->filter->received, std::string(255, 'T'));
  EXPECT_EQ(CorvellaSetFilterInfo(0, 7, text.c_str()), CORVELLA_PARAM2_INVALID);
}

// The size must include the terminator: "SUCCESS" needs 8, and with 7 the text is cut to "SUCCES"
// and the size is reported as invalid. "CORVELLA NOT INITIALIZED" has 24 characters, so a size of
// 24 loses the last one. Codes without a text of their own still succeed with a general one.
TEST_F(CifCallsTest, Descriptions) {
  struct {
    int code;
    int size;
    const char* text;
    unsigned int result;
  } const cases[] = {
      {20202, 8, "SUCCESS", CORVELLA_SUCCESS},
      {20202, 7, "SUCCES", CORVELLA_PARAM3_INVALID},
      {20202, 1, "", CORVELLA_PARAM3_INVALID},
      {20201, 64, "COMMUNICATION ERROR", CORVELLA_SUCCESS},
      {20266, 64, "PARAMETER 1 INVALID", CORVELLA_SUCCESS},
      {20267, 64, "PARAMETER 2 INVALID", CORVELLA_SUCCESS},
      {20268, 64, "PARAMETER 3 INVALID", CORVELLA_SUCCESS},
      {20269, 64, "ERROR CODE NOT AVAILABLE", CORVELLA_SUCCESS},
      {20270, 64, "ERROR CODE NOT AVAILABLE", CORVELLA_SUCCESS},
      {20275, 64, "CORVELLA NOT INITIALIZED", CORVELLA_SUCCESS},
      {20292, 64, "ERROR CODE NOT AVAILABLE", CORVELLA_SUCCESS},
      {-1, 64, "ERROR CODE NOT AVAILABLE", CORVELLA_SUCCESS},
      {20275, 24, "CORVELLA NOT INITIALIZE", CORVELLA_PARAM3_INVALID},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(c.size);
    // Allocated at exactly the size passed, so that a write past the end can be detected.
    std::vector<char> text(static_cast<size_t>(c.size), '#');
    EXPECT_EQ(CorvellaGetFunctionReturnDescription(c.code, text.data(), c.size), c.result);
    EXPECT_STREQ(text.data(), c.text);
  }
  char untouched[4] = {'#', '#', '#', '#'};
  // With no room even for a terminator, nothing may be written.
  EXPECT_EQ(CorvellaGetFunctionReturnDescription(20202, untouched, 0), CORVELLA_PARAM3_INVALID);
  EXPECT_EQ(CorvellaGetFunctionReturnDescription(20202, untouched, -5), CORVELLA_PARAM3_INVALID);
  EXPECT_EQ(untouched[0], '#');
  // Sizes above 64 use 64 bytes at most.
  char large[200];
  std::memset(large, '#', sizeof large);
  EXPECT_EQ(CorvellaGetFunctionReturnDescription(20202, large, 200), CORVELLA_SUCCESS);
  EXPECT_EQ(large[64], '#');
}

// Every exception type, out of an interface or out of the list, is a result
// code; the library stays usable after each.
TEST_F(CifCallsTest, EveryExceptionTypeBecomesACode) {
  // The int has no standard base class, so only a catch-all handler can stop it; the others check
  // the library's own type and the standard ones.
  const std::pair<const char*, std::function<void()>> throwers[] = {
      {"TCorvellaException", [] { throw TCorvellaException(4); }},
      {"bad_alloc", [] { throw std::bad_alloc(); }},
      {"runtime_error", [] { throw std::runtime_error("x"); }},
      {"int", [] { throw 7; }},
  };
  for (const auto& thrower : throwers) {
    SCOPED_TRACE(thrower.first);
    FakeUnit* unit = Start();
    // Set only after Start, because Initialise also goes through Hit and would already fail there.
    script.thrower = thrower.second;
    int i = 0;
    float f = 5, values[2] = {};
    char text[CORVELLA_FILTER_INFO_SIZE];
    // Arguments are valid, so each call gets past its own checks and reaches an operation of the
    // unit, where the exception starts. The calibration calls reach it indirectly, through the
    // unit they were built with. An exported call that talks to the unit belongs in this list.
    const std::function<unsigned int()> calls[] = {
        [&] { return CorvellaGetWavelength(0, &f); },
        [&] { return CorvellaSetWavelength(0, 210.0f); },
        [&] { return CorvellaGotoZeroOrder(0); },
        [&] { return CorvellaAtZeroOrder(0, &i); },
        [&] { return CorvellaGetDispersion(0, &f, &f); },
        [&] { return CorvellaGetWavelengthLimits(0, 1, &f, &f); },
        [&] { return CorvellaSetGrating(0, 1); },
        [&] { return CorvellaGetGrating(0, &i); },
        [&] { return CorvellaWavelengthReset(0); },
        [&] { return CorvellaWavelengthUnsafeReset(0); },
        [&] { return CorvellaGetGratingInfo(0, 1, &f, text, &i, &i); },
        [&] { return CorvellaGetDetectorOffset(0, &i); },
        [&] { return CorvellaSetGratingOffset(0, 1, 0); },
        [&] { return CorvellaGetTurret(0, &i); },
        [&] { return CorvellaSetFilter(0, 1); },
        [&] { return CorvellaGetFilterInfo(0, 1, text); },
        [&] { return CorvellaSetFilterInfo(0, 1, "x"); },
        [&] { return CorvellaFilterReset(0); },
        [&] { return CorvellaGetFlipperMirror(0, 2, &i); },
        [&] { return CorvellaFlipperMirrorReset(0, 1); },
        [&] { return CorvellaGetCCDLimits(0, 0, &f, &f); },
        [&] { return CorvellaSetAutoSlitWidth(0, 1, 100.0f); },
        [&] { return CorvellaGetAutoSlitWidth(0, 4, &f); },
        [&] { return CorvellaAutoSlitReset(0, 2); },
        [&] { return CorvellaSetShutter(0, 0); },
        [&] { return CorvellaGetShutter(0, &i); },
        [&] { return CorvellaIsModePossible(0, 0, &i); },
        [&] { return CorvellaLoadShutterValues(0); },
        [&] { return CorvellaExternalChange(0); },
        [&] { return CorvellaSetAccessory(0, 1, 1); },
        [&] { return CorvellaGetAccessoryState(0, 1, &i); },
        [&] { return CorvellaAccessoryIsPresent(0, &i); },
        [&] { return CorvellaSetFocusMirror(0, 1); },
        [&] { return CorvellaGetFocusMirror(0, &i); },
        [&] { return CorvellaFocusMirrorReset(0); },
        [&] { return CorvellaEepromGetOpticalParams(0, &f, &f, &f); },
        [&] { return CorvellaGetCalibration(0, values, 2); },
        [&] { return CorvellaGetPixelCalibrationCoefficients(0, &f, &f, &f, &f); },
    };
    int n = 0;
    for (const auto& call : calls) {
      SCOPED_TRACE(n++);
      EXPECT_EQ(call(), CORVELLA_COMMUNICATION_ERROR);
    }
    // Earlier calls share f, so it is set again; otherwise a 0 left by one of them could hide a
    // missing write.
    f = 5;
    EXPECT_EQ(CorvellaGetWavelength(0, &f), CORVELLA_COMMUNICATION_ERROR);
    EXPECT_EQ(f, 0.0f) << "the wavelength reads 0 on a failure";
    script.thrower = nullptr;
    // The same unit answers again once nothing throws: filter 4 inside is 5 outside.
    EXPECT_EQ(CorvellaGetFilter(0, &i), CORVELLA_SUCCESS);
    EXPECT_EQ(i, 5);
    (void)unit;

    // The list itself throwing: no list, not initialised.
    gListThrower = thrower.second;
    // A failed initialisation does not fall back to the list of the round before: that list is
    // gone, and even the device count is refused until the next Start.
    EXPECT_EQ(CorvellaInitialize(kDirectory), CORVELLA_NOT_INITIALIZED);
    EXPECT_EQ(CorvellaGetNumberDevices(&i), CORVELLA_NOT_INITIALIZED);
    EXPECT_EQ(TSpectrographSDK::Instance()->GetSpectrographList(), nullptr);
    // Must be cleared before the next round, whose Start expects the initialisation to succeed.
    gListThrower = nullptr;
  }
}

TEST_F(CifCallsTest, UnitInitialisationThatThrowsStopsTheLoop) {
  for (int i = 0; i < 3; ++i) gUnits.push_back(new FakeUnit);
  // The second unit's Initialise throws; the third is never asked.
  int initialised = 0;
  // Hit has already recorded the call, so its name is at the back. Only the second Initialise
  // throws; other operations pass.
  script.thrower = [&] {
    if (script.calls.back() == "Initialise" && ++initialised == 2) throw std::bad_alloc();
  };
  // Start is not used here, since it expects success. The list was built before the loop over the
  // units and is kept when the loop stops, so all three units are counted and even the third,
  // never initialised, can be called.
  EXPECT_EQ(CorvellaInitialize(kDirectory), CORVELLA_COMMUNICATION_ERROR);
  script.thrower = nullptr;
  EXPECT_EQ(initialised, 2);
  int count = 0;
  ASSERT_EQ(CorvellaGetNumberDevices(&count), CORVELLA_SUCCESS) << "initialised all the same";
  EXPECT_EQ(count, 3);
  int filter = 0;
  EXPECT_EQ(CorvellaGetFilter(2, &filter), CORVELLA_SUCCESS);
}

TEST_F(CifCallsTest, AnswersThroughThePlainCalls) {
  // The fake's answers are 0-based for grating, turret and filter, 1, 2 and 4, and come out one
  // higher. Ports and yes-or-no answers are not shifted.
  Start();
  int i = 0, j = 0;
  float low = 0, high = 0;
  EXPECT_EQ(CorvellaGetGrating(0, &i), CORVELLA_SUCCESS);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(CorvellaGetTurret(0, &i), CORVELLA_SUCCESS);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(CorvellaGetFilter(0, &i), CORVELLA_SUCCESS);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(CorvellaGetDetectorOffsetEx(0, 1, 1, &i), CORVELLA_SUCCESS);
  EXPECT_TRUE(script.Called("GetDetectorOffset 1,1"));
  // The short form for port 2 stands for the pair 0,1: entrance port 0 and exit port 1.
  EXPECT_EQ(CorvellaGetDetectorOffsetPort2(0, &i), CORVELLA_SUCCESS);
  EXPECT_TRUE(script.Called("GetDetectorOffset 0,1"));
  EXPECT_EQ(CorvellaGetAccessoryState(0, 2, &i), CORVELLA_SUCCESS);
  EXPECT_EQ(i, 1);
  EXPECT_EQ(CorvellaAccessoryIsPresent(0, &i), CORVELLA_SUCCESS);
  EXPECT_EQ(i, 0);
  // "Not possible" is delivered through the output as 0; the call itself succeeds.
  EXPECT_EQ(CorvellaIsModePossible(0, 1, &i), CORVELLA_SUCCESS);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(CorvellaAtZeroOrder(0, &i), CORVELLA_SUCCESS);
  EXPECT_EQ(i, 1);
  // The limits are delivered although the fake returns false.
  EXPECT_EQ(CorvellaGetCCDLimits(0, 1, &low, &high), CORVELLA_SUCCESS);
  EXPECT_EQ(low, 180.0f);
  // Flipper 1 outside is the entrance flipper at position 0, as the recorded text below confirms.
  EXPECT_EQ(CorvellaGetFlipperMirror(0, 1, &j), CORVELLA_SUCCESS);
  EXPECT_EQ(j, 1);
  EXPECT_TRUE(script.Called("GetPort 0"));
  EXPECT_EQ(CorvellaWavelengthUnsafeReset(0), CORVELLA_SUCCESS);
  EXPECT_TRUE(script.Called("Reset grating")) << "the unsafe reset is the same call";
  EXPECT_FALSE(script.Called("UnsafeReset grating"));
  EXPECT_EQ(CorvellaLoadShutterValues(0), CORVELLA_SUCCESS);
  EXPECT_EQ(CorvellaExternalChange(0), CORVELLA_SUCCESS);
  EXPECT_TRUE(script.Called("ExternalChange"));
  EXPECT_EQ(DllEntryPoint(nullptr, 0, nullptr), 1);
  // The check uses the number of units in the current list: with one unit, 0 is the only valid
  // number.
  EXPECT_TRUE(validDeviceNumber(0));
  EXPECT_FALSE(validDeviceNumber(1));
  EXPECT_FALSE(validDeviceNumber(-1));
}

}  // namespace
