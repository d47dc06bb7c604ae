// Tests against the simulated cameras: the stand-in USB library comes first
// on LD_LIBRARY_PATH, so the library binds it by name as it would the real one.
#ifndef KELVO_TRANSPORT_TESTS_USBTESTFIXTURE_H
#define KELVO_TRANSPORT_TESTS_USBTESTFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "CypressLibUsbDirect.h"
#include "KelvoClock.h"
#include "UsbCamSimApi.h"

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Load()) << "libusb-0.1.so.4 on the library path is not the simulator";
    sim.reset();
    KelvoUtility::SetTimeScale(0.001);  // the cameras' time too: Load handed them the library clock
  }
  void TearDown() override { KelvoUtility::SetTimeScale(1.0); }

  std::unique_ptr<CypressLibUsbDirect> NewList() {
    return std::make_unique<CypressLibUsbDirect>(std::make_unique<TLibUsbIF>());
  }

  std::vector<usbsim_record> Records(int op = USBSIM_OP_ANY) {
    std::vector<usbsim_record> out;
    for (unsigned i = 0; i < sim.record_count(); ++i) {
      usbsim_record r;
      sim.get_record(i, &r);
      if (op == USBSIM_OP_ANY || r.op == op) out.push_back(r);
    }
    return out;
  }

  UsbCamSimApi sim;
};

#endif
