// The IRIG calls through libkelvo.so on a PCI card's camera brought up with
// Initialize on the simulated card driver, whose stand-in library the
// program links: it takes the library's system calls on the card's nodes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LoadedPciFixture.h"
#include "kelvo.h"

namespace {

// The product of a head that decodes an IRIG time code input on USB.
constexpr uint16_t kIRIGHead = 22;

#define IRIG_CALLS(X) X(GetIRIGData) X(SetIRIGModulation)

class IRIGPciTest : public LoadedPciTest {
 protected:
  KELVO_PCI_PROGRAM_CALLS(IRIG_CALLS)

  // A classic card on node 0 with a head of the product; the library is
  // loaded once the card is in, and the program's calls are there to call.
  void PlugCardAndLoad(uint16_t headProduct) {
    PlugCard(headProduct);
    LoadWithTheCards();
    ASSERT_FALSE(HasFailure());
  }
};

// A PCI card names no product, so its camera's capabilities never offer IRIG
// decoding, whichever head it drives: the calls are refused as unsupported
// before the card is asked, and the caller's buffer is left as it was.
TEST_F(IRIGPciTest, CardCameraOffersNoIRIGAndLeavesTheBufferAlone) {
  unsigned char record[17];
  std::memset(record, 0xA5, sizeof record);
  ASSERT_NO_FATAL_FAILURE(PlugCardAndLoad(kIRIGHead));
  EXPECT_EQ(GetIRIGData(record, 0), 20075u) << "not initialised";
  ASSERT_EQ(BringUp(ClassicFolder("irig_pci")), 20002u) << Log();
  KelvoCapabilities caps{};
  caps.size = sizeof caps;
  ASSERT_EQ(kelvo.GetCapabilities(&caps), 20002u);
  EXPECT_EQ(caps.features & 0x80000000u, 0u) << "IRIG support";
  for (unsigned int frame : {0u, 1u, 1048576u}) EXPECT_EQ(GetIRIGData(record, frame), 20991u) << frame;
  EXPECT_EQ(GetIRIGData(nullptr, 0), 20991u) << "the support before the buffer";
  EXPECT_EQ(SetIRIGModulation(1), 20991u);
  for (unsigned char byte : record) EXPECT_EQ(byte, 0xA5);
}

}  // namespace
