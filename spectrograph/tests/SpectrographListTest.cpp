// The list of units, built through the stand-in libkelvo.so (found by name
// on LD_LIBRARY_PATH) with the maker's spectrograph on its bus and the
// outside maker's units at 0x58 behind it or on the stand-in serial kit.
#include <gtest/gtest.h>

#include <link.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Calibration.h"
#include "KelvoClock.h"
#include "KelvoLibSimApi.h"
#include "PexarHardware.h"
#include "PexarTolvane.h"
#include "SimUsb.h"
#include "SpectrographHardware.h"
#include "SpectrographList.h"
#include "SpectrographSDK.h"
#include "TolvaneUnitModel.h"

// Allocation failure on demand, limited to the allocations the list's own
// code and the camera library's controller make (the layers below are not
// judged here): the n-th of them from
// now throws once. The list's code is found in the program's symbol table.
namespace {
std::atomic<long> gFailAt{0};
std::atomic<long> gAllocations{0};
std::atomic<bool> gCounting{false};
struct TRange {
  uintptr_t begin, end;
};
TRange gListCode[64];
std::atomic<int> gListCodeCount{0};

bool FromTheList(void* caller) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(caller);
  for (int i = 0; i < gListCodeCount.load(); ++i)
    if (at >= gListCode[i].begin && at < gListCode[i].end) return true;
  return false;
}

void* Allocate(std::size_t size, void* caller) {
  if ((gCounting.load() || gFailAt.load() > 0) && FromTheList(caller)) {
    if (gCounting.load()) ++gAllocations;
    long left = gFailAt.load();
    if (left > 0 && gFailAt.compare_exchange_strong(left, left - 1) && left == 1) throw std::bad_alloc();
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The code under test, from nm's listing of this program.
int FindListCode() {
  // The program's load bias (the first object listed): what is added to its
  // symbols' addresses, none when it is linked at a fixed address.
  uintptr_t base = 0;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        *static_cast<uintptr_t*>(data) = info->dlpi_addr;
        return 1;
      },
      &base);
  char program[1024] = {};
  if (readlink("/proc/self/exe", program, sizeof program - 1) <= 0) return 0;
  const std::string command = std::string("nm -S --defined-only '") + program + "'";
  FILE* listing = popen(command.c_str(), "r");
  if (listing == nullptr) return 0;
  char line[4096];
  int count = 0;
  while (std::fgets(line, sizeof line, listing) != nullptr && count < 64) {
    unsigned long address = 0, size = 0;
    char type = 0;
    char name[3000];
    if (std::sscanf(line, "%lx %lx %c %2999s", &address, &size, &type, name) != 4) continue;
    if (type != 't' && type != 'T') continue;
    // The list, the singleton, and the bus and detector the camera
    // library's controller makes once the library is initialised.
    static const char* const kCode[] = {"17TSpectrographList", "16TSpectrographSDK",
                                        "make_uniqueI16TSDKI2CInterface", "make_uniqueI21TSDKDetectorInterface"};
    bool wanted = false;
    for (const char* part : kCode) wanted = wanted || std::strstr(name, part) != nullptr;
    if (!wanted) continue;
    gListCode[count++] = {base + address, base + address + size};
  }
  pclose(listing);
  gListCodeCount = count;
  return count;
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void* operator new[](std::size_t size) { return Allocate(size, __builtin_return_address(0)); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

char kDirectory[] = "/opt/kelvo/config";

class SpectrographListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SimUsb_Reset();
    ASSERT_TRUE(api.Load()) << "the stand-in libkelvo.so must come first on LD_LIBRARY_PATH";
    ASSERT_STREQ(api.marker(), "full");
    api.reset();
  }
  void TearDown() override {
    TSpectrographSDK::Kill();
    SimUsb_Reset();
  }

  // One of the maker's spectrographs answering on the camera bus.
  void PutBusSpectrograph() {
    ASSERT_EQ(api.load_fixture("3.0"), 0);
    ASSERT_EQ(api.write_eeprom(0, 1, reinterpret_cast<const unsigned char*>("KELVO"), 5), 0);
  }
  // An outside unit behind a USB-serial chip of the stand-in kit.
  void PutUsbUnit(const char* serial) {
    usbUnit.systemInfo = std::string("KELVO,VR600,") + serial + ",x,V2.7";
    SimUsbSerialPeer peer = usbUnit.Peer();
    ASSERT_GE(SimUsb_AttachSerialChip(0x0403, 0xD493, &peer), 0);
  }
  static std::string OutsideSerial(TSpectrographHardware* unit) {
    auto* outside = dynamic_cast<TPexarHardware*>(unit);
    if (outside == nullptr) return "not an outside unit";
    char f[5][TPexarTolvane::kInfoFieldSize];
    if (outside->Spectrograph()->GetPexarTolvane()->GetSystemInfoEx(f[0], f[1], f[2], f[3], f[4]) != 0) return "?";
    return f[2];
  }

  KelvoUtility::TManualTimeScope manualTime;
  KelvoLibSimApi api;
  TTolvaneUnitModel usbUnit;
};

TEST_F(SpectrographListTest, BusUnitsComeFirstThenTheOutsideUnits) {
  PutBusSpectrograph();
  ASSERT_EQ(api.attach_outside_unit("VR120i"), 0);
  PutUsbUnit("USB7");
  {
    TSpectrographList list(kDirectory);
    ASSERT_EQ(list.GetNumberDevices(), 3);

    EXPECT_EQ(list.GetKind(0), 1);
    EXPECT_NE(list.GetRawCorvella(0), nullptr);
    ASSERT_NE(list.GetDevice(0), nullptr);
    EXPECT_NE(list.GetCalibration(0), nullptr);
    char serial[20] = {};
    list.GetDevice(0)->GetSerialNumber(serial, sizeof serial);
    EXPECT_STREQ(serial, "VR0042");
    // The bus unit's calibration sees the camera's detector.
    int pixels = 0;
    api.set_detector(1024, 256);
    EXPECT_EQ(list.GetCalibration(0)->GetNumberPixels(pixels), 0u);
    EXPECT_EQ(pixels, 1024);

    for (int i : {1, 2}) {
      SCOPED_TRACE(i);
      EXPECT_EQ(list.GetKind(i), 2);
      EXPECT_EQ(list.GetRawCorvella(i), nullptr);
      ASSERT_NE(list.GetDevice(i), nullptr);
      ASSERT_NE(list.GetCalibration(i), nullptr);
      // No detector behind an outside unit: only a count set here counts.
      pixels = -1;
      EXPECT_EQ(list.GetCalibration(i)->GetNumberPixels(pixels), 0u);
      EXPECT_EQ(pixels, 0);
      list.GetCalibration(i)->SetNumberPixels(512);
      EXPECT_EQ(list.GetCalibration(i)->GetNumberPixels(pixels), 0u);
      EXPECT_EQ(pixels, 512);
    }
    // The unit at 0x58 is place 0 of the outside units, the USB one after.
    EXPECT_EQ(OutsideSerial(list.GetDevice(2)), "USB7");
    EXPECT_NE(OutsideSerial(list.GetDevice(1)), "USB7");
    EXPECT_NE(OutsideSerial(list.GetDevice(1)), "?");

    for (int outside : {-1, 3, 1000}) {
      SCOPED_TRACE(outside);
      EXPECT_EQ(list.GetDevice(outside), nullptr);
      EXPECT_EQ(list.GetCalibration(outside), nullptr);
      EXPECT_EQ(list.GetRawCorvella(outside), nullptr);
      EXPECT_EQ(list.GetKind(outside), 0);
    }
    EXPECT_EQ(api.call_count("ShutDown"), 0);
  }
  // The bus unit closed while the camera library was still there.
  EXPECT_EQ(api.outside_count("GOODBYE"), 1);
  EXPECT_EQ(api.call_count("Initialize"), 1);
  EXPECT_EQ(api.call_count("ShutDown"), 1);
}

TEST_F(SpectrographListTest, NothingFoundLeavesAnEmptyList) {
  TSpectrographList list(kDirectory);
  EXPECT_EQ(list.GetNumberDevices(), 0);
  EXPECT_EQ(list.GetDevice(0), nullptr);
  EXPECT_EQ(list.GetDevice(-1), nullptr);
  EXPECT_EQ(list.GetCalibration(0), nullptr);
  EXPECT_EQ(list.GetRawCorvella(0), nullptr);
}

TEST_F(SpectrographListTest, CameraLibraryThatFailsToInitialiseLeavesOnlyTheUsbUnits) {
  PutBusSpectrograph();
  ASSERT_EQ(api.attach_outside_unit("VR600"), 0);
  PutUsbUnit("USB1");
  api.set_answer("Initialize", 20075);
  {
    TSpectrographList list(kDirectory);
    ASSERT_EQ(list.GetNumberDevices(), 1);
    EXPECT_EQ(list.GetKind(0), 2);
    EXPECT_EQ(OutsideSerial(list.GetDevice(0)), "USB1");
  }
  EXPECT_EQ(api.outside_count(""), 0) << "the bus of a camera that did not open is not used";
  EXPECT_EQ(api.call_count("ShutDown"), 1);
}

TEST_F(SpectrographListTest, SecondListReplacesTheFirstAfterTheCameraLibraryIsShutDown) {
  PutBusSpectrograph();
  ASSERT_EQ(api.attach_outside_unit("VR120i"), 0);  // a model that says goodbye on closing
  TSpectrographSDK* sdk = TSpectrographSDK::Instance();
  EXPECT_EQ(sdk, TSpectrographSDK::Instance());
  EXPECT_EQ(sdk->GetSpectrographList(), nullptr);

  sdk->CreateSpectrographList(kDirectory);
  TSpectrographList* first = sdk->GetSpectrographList();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetNumberDevices(), 2);
  EXPECT_EQ(api.outside_count("GOODBYE"), 0);

  sdk->CreateSpectrographList(kDirectory);
  ASSERT_NE(sdk->GetSpectrographList(), nullptr);
  EXPECT_EQ(sdk->GetSpectrographList()->GetNumberDevices(), 2);
  EXPECT_EQ(api.outside_count("GOODBYE"), 1);
  EXPECT_EQ(api.call_count("Initialize"), 2);
  EXPECT_EQ(api.call_count("ShutDown"), 1);

  TSpectrographSDK::Kill();
  EXPECT_EQ(api.outside_count("GOODBYE"), 2);
  EXPECT_EQ(api.call_count("ShutDown"), 2);
  TSpectrographSDK::Kill();  // harmless twice
  EXPECT_EQ(TSpectrographSDK::Instance()->GetSpectrographList(), nullptr);
}

// The list's own allocations, and those of the camera library's controller
// after the library is initialised, failing one at a time: the exception reaches
// the caller, the singleton holds no list, the units already built are
// released (LeakSanitizer judges at exit) and the camera library is shut
// down every time it was opened.
TEST_F(SpectrographListTest, BuildingThatFailsMidwayReleasesWhatWasBuilt) {
  PutBusSpectrograph();
  ASSERT_EQ(api.attach_outside_unit("VR120i"), 0);
  PutUsbUnit("USB3");
  ASSERT_GE(FindListCode(), 4) << "the program's symbol table names the list's code";
  TSpectrographSDK* sdk = TSpectrographSDK::Instance();

  gAllocations = 0;
  gCounting = true;
  sdk->CreateSpectrographList(kDirectory);
  gCounting = false;
  const long total = gAllocations.load();
  ASSERT_GE(total, 14) << "list, controller, counter, items, the bus and detector of the camera, the unit objects";
  ASSERT_EQ(sdk->GetSpectrographList()->GetNumberDevices(), 3);
  TSpectrographSDK::Kill();
  sdk = TSpectrographSDK::Instance();

  for (long n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    gFailAt = n;
    EXPECT_THROW(sdk->CreateSpectrographList(kDirectory), std::bad_alloc);
    gFailAt = 0;
    EXPECT_EQ(sdk->GetSpectrographList(), nullptr);
    EXPECT_EQ(api.call_count("ShutDown"), api.call_count("Initialize"));
    TSpectrographSDK::Kill();
    sdk = TSpectrographSDK::Instance();
    if (HasFailure()) break;
  }
}

}  // namespace
