// Camera families and capabilities by product id, FPGA version and head texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "ControllerUnderTest.h"
#include "EngineRequests.h"
#include "GpibOSHandler.h"
#include "KelvoTestFiles.h"

namespace {

using Predicate = bool (Micro::*)();


// Controllers of a product over the simulated cameras: the controller reads
// the product id from its transport.
class MicroFamilyTest : public ControllerFolderTest {
 protected:
  MicroFamilyTest() : ControllerFolderTest("family") {}
  // mWorld is declared after micro, so leaving both to their destructors would free the simulated
  // world while the controller is still open on its card. The explicit order closes the
  // controller, then the world, and then lets the base fixture clean up.
  void TearDown() override {
    micro.reset();
    mWorld.reset();
    ControllerFolderTest::TearDown();
  }
  // micro becomes the controller of a simulated USB camera of product, or of
  // the simulated PCI card for -1 (a card's product id); the last one goes
  // first. The product id the controller reads: -1 also for a USB device of
  // a product that is no camera, which leaves the slot to the PCI card.
  int Use(int product, bool camera = true) {
    micro.reset();
    mWorld.reset();
    sim.reset();
    // The old pointer came from the world just destroyed. It stays null for a USB product, and
    // RunTillAbortRestartTable relies on that to tell whether there is a card to set up.
    card = nullptr;
    if (product < 0) {
      mWorld = std::make_unique<pcisim::SimPciWorld>();
      card = &StartPciCard(*mWorld);
      micro = OpenPciController(ini);
    } else {
      sim.add_device(1, kVendor, static_cast<unsigned>(product), 0x0100);
      micro = std::make_unique<ControllerUnderTest>(ini, 0);
    }
    int id = 0;
    micro->GetProductID(&id);
    EXPECT_EQ(id, camera ? product : -1) << product;
    return id;
  }

  std::unique_ptr<ControllerUnderTest> micro;
  pcisim::SimCard* card = nullptr;  // the PCI card of product -1

 private:
  std::unique_ptr<pcisim::SimPciWorld> mWorld;
};

struct Family {
  const char* name;
  Predicate predicate;
  std::vector<int> products;
};

// Checks the table in both directions: each id from -1 to 30 is put to each predicate, so a family
// that accepts one product too many fails just like one that misses a product. For instance 17
// must satisfy both FalcorUltra and FalcorUltraRel1, 18 only the first of the two.
TEST_F(MicroFamilyTest, ProductPredicatesAnswerTheirTables) {
  const Family families[] = {
      {"Fennick", &Micro::IsFennickPresent, {1}},
      {"Brevan", &Micro::IsBrevanPresent, {5}},
      {"Carrow", &Micro::IsCarrowPresent, {12}},
      {"CarrowXL", &Micro::IsCarrowXLPresent, {22}},
      {"CarrowLR", &Micro::IsCarrowLRPresent, {26}},
      {"Pellan", &Micro::IsPellanPresent, {13}},
      {"PellanCCD", &Micro::IsPellanCCDPresent, {21}},
      {"Mirela", &Micro::IsMirelaPresent, {14}},
      {"FalcorUltra", &Micro::IsFalcorUltraPresent, {17, 18}},
      {"FalcorUltraRel1", &Micro::IsFalcorUltraRel1Present, {17}},
      {"Ostrel", &Micro::IsOstrelPresent, {7, 8}},
      {"USBICCD", &Micro::IsUSBICCDPresent, {9}},
      {"USBGatrix", &Micro::IsUSBGatrixPresent, {15}},
      {"BrevanType", &Micro::IsBrevanType, {5, 12, 13, 14, 15, 17, 18, 21, 22, 26}},
      {"PellanType", &Micro::IsPellanType, {13, 14, 15, 17, 18, 21, 22, 26}},
      {"CoolerInhibitor", &Micro::IsCoolerInhibitorUsed, {13, 14, 15, 21, 22, 26}},
      {"DualPreAmp", &Micro::IsDualPreAmpPresent, {17, 18, 22, 26}},
      {"ImageSize", &Micro::FPGARequiresImageSize, {17, 18, 21, 22, 26}},
      {"ExtraInterrupt", &Micro::IsExtraInterruptAvailable, {14, 17, 18}},
      {"ESDWarnings", &Micro::IsESDWarningsAvailableViaFPGA, {22}},
      {"DamageWarnings", &Micro::IsDamageWarningsAvailableViaFPGA, {17, 18}},
      {"OutputAmpSelect", &Micro::IsOutputAmpSelectAvailableViaFPGA, {17}},
      {"DefectCorrection", &Micro::IsDefectCorrectionAvailableViaFPGA, {17, 18, 26}},
      {"AdditionalADC", &Micro::IsAdditionalADCConfigurable, {17, 18}},
  };
  // Products of no family that are no camera either read as a card's.
  const std::vector<int> notCameras = {2, 3, 10, 11, 16, 19, 20, 23, 24, 25, 27, 28, 29, 30};
  // The ids 0, 4 and 6 are in no row and not in notCameras either: they must be read back as
  // themselves and still satisfy no predicate.
  for (int id = -1; id <= 30; ++id) {
    Use(id, std::find(notCameras.begin(), notCameras.end(), id) == notCameras.end());
    for (const Family& f : families) {
      const bool expected = std::find(f.products.begin(), f.products.end(), id) != f.products.end();
      // The parentheses around the member access are required, since a call binds tighter than the
      // .* operator.
      EXPECT_EQ(((*micro).*f.predicate)(), expected) << f.name << " product " << id;
    }
  }
}

// The argument is the amplifier. The products in the loop are asked with 1, the value product 14
// refuses, and product 22 with 0, the value 14 grants, so neither can pass by sharing the rule of
// 14.
TEST_F(MicroFamilyTest, DigitalPreAmpOfAMirelaHeadIsOnItsFirstAmplifierOnly) {
  Use(14);
  EXPECT_TRUE(micro->IsDigitalPreAmpPresent(0));
  EXPECT_FALSE(micro->IsDigitalPreAmpPresent(1));
  for (int id : {13, 17, 18, 21, 26}) {
    Use(id);
    EXPECT_TRUE(micro->IsDigitalPreAmpPresent(1)) << id;
  }
  Use(22);
  EXPECT_FALSE(micro->IsDigitalPreAmpPresent(0));
}

// In this table the first character of the hardware text decides later, true from D on in either
// case, and the second decides hv: AB is an early head with the flag, D1 a later one without it. A
// one-character text and no text at all give neither.
TEST_F(MicroFamilyTest, ICCDRevisionDecidesDDGLiteDACWidthsAndFrontEnd) {
  struct Case {
    const char* hardware;
    bool later, hv;
  };
  const Case cases[] = {{"C1", false, false}, {"D1", true, false}, {"d1", true, false},    {"A", false, false},
                        {"AB", false, true},  {"Zz", true, true},  {nullptr, false, false}};
  for (const Case& c : cases) {
    Use(9);
    micro->SetHeadTexts("ICCD", c.hardware);
    const std::string label = c.hardware != nullptr ? c.hardware : "(none)";
    EXPECT_EQ(micro->IsDDGLitePresent(), c.later) << label;
    EXPECT_EQ(micro->IsCombinedRead1Present(), c.later) << label;
    EXPECT_EQ(micro->GetMCPGainDACSize(), c.later ? 12 : 8) << label;
    EXPECT_EQ(micro->GetMCPVoltageDACSize(), c.later ? 12 : 8) << label;
    EXPECT_EQ(micro->IsHVFlagPresent(), c.hv) << label;
    // Each side is asked one question: an earlier head gives 20991 for argument 0, a later one
    // gives 20066 for 2, the status the gain and gating tests also expect for arguments out of
    // range.
    if (!c.later) EXPECT_EQ(micro->I2CFrontEndControl(0), 20991u) << label;
    if (c.later) EXPECT_EQ(micro->I2CFrontEndControl(2), 20066u) << label;
  }
  // Product 15 has the 12-bit gain DAC without any head text and without DDG Lite, so the width
  // cannot be derived from IsDDGLitePresent alone.
  Use(15);
  EXPECT_EQ(micro->GetMCPGainDACSize(), 12);
  EXPECT_FALSE(micro->IsDDGLitePresent());
}

TEST_F(MicroFamilyTest, GatedFPGAVersionStandsInWhenADelayGeneratorIsPresent) {
  // Gives the engine and the gated FPGA versions that cannot be confused. It captures this and not
  // the controller, because Use replaces micro between the calls.
  auto versions = [this](unsigned int ddgPresent) {
    micro->m_fpgaVersion = 5;
    micro->m_fpgaRevision = 3;
    micro->m_gatrixFPGAVersion = 101;
    micro->m_ddgPresent = ddgPresent;
  };
  Use(-1);
  versions(0);
  EXPECT_EQ(micro->GetFPGAVersion(), 5);
  micro->m_ddgPresent = 1;
  EXPECT_EQ(micro->GetFPGAVersion(), 101);
  EXPECT_EQ(micro->GetFPGARevision(), 0);
  Use(9);
  versions(1);
  EXPECT_EQ(micro->GetFPGAVersion(), 5) << "a USB ICCD keeps its engine version";
  EXPECT_EQ(micro->GetFPGARevision(), 3);
}

// Walks the thresholds from both sides. A PCIe card does without the restart only if its FPGA is
// at least 7 and its program at least 437: 7 with 437 passes, while 6 with 500 and 7 with 436 do
// not. Product 13 changes at FPGA 7, product 1 at FPGA 8, and products 14, 18 and 26 need no
// restart even at FPGA 1.
TEST_F(MicroFamilyTest, RunTillAbortRestartTable) {
  struct Case {
    const char* name;
    int product, fpga;
    bool usb, pcie, classic;
    unsigned int program;
    bool restart;
  };
  const Case cases[] = {
      {"PCIe, FPGA 6, new program", -1, 6, false, true, false, 500, true},
      {"PCIe, FPGA 7, new program", -1, 7, false, true, false, 437, false},
      {"PCIe, FPGA 7, old program", -1, 7, false, true, false, 436, true},
      {"Falcor Ultra", 18, 1, true, false, false, 0, false},
      {"Carrow LR", 26, 1, true, false, false, 0, false},
      {"Mirela", 14, 1, true, false, false, 0, false},
      {"Pellan FPGA 6", 13, 6, true, false, false, 0, true},
      {"Pellan FPGA 7", 13, 7, true, false, false, 0, false},
      {"Fennick FPGA 7", 1, 7, true, false, false, 0, true},
      {"Fennick FPGA 8", 1, 8, true, false, false, 0, false},
      {"classic card", -1, 1, false, false, true, 0, false},
      {"newer card", -1, 1, false, false, false, 0, true},
  };
  for (const Case& c : cases) {
    Use(c.product);
    // The card's program reports its version in the low half of its answer.
    if (card != nullptr) card->programVersion = c.program;
    micro->m_fpgaVersion = c.fpga;
    micro->m_usbDevicePresent = c.usb;
    micro->m_corsalindPCIe = c.pcie;
    micro->m_classicCard = c.classic;
    EXPECT_EQ(micro->RTARequiresRestart(), c.restart) << c.name;
    EXPECT_EQ(micro->IsRTARequiresRestart(), c.restart) << c.name;
  }
}

// Version and revision count as a pair for product 18: 7 with revision 0 and 6 with revision 16
// have the 32-bit total, 6 with revision 15 does not. Comparing the revision alone would refuse
// the first of these.
TEST_F(MicroFamilyTest, FrameTotalsLoadingAndInterruptsFollowTheFPGAVersion) {
  Use(-1);
  micro->m_usbDevicePresent = false;
  EXPECT_TRUE(micro->Is32BitFrameTotal());
  micro->m_fpgaVersion = 3;
  EXPECT_TRUE(micro->IsIndividualLoadingAvailable());
  struct Case {
    int product, version, revision;
    bool total32, loading, multiple;
  };
  const Case cases[] = {
      {21, 1, 0, true, false, false}, {18, 7, 0, true, true, true},    {18, 6, 16, true, true, true},
      {18, 6, 15, false, true, true}, {13, 2, 0, false, false, false}, {1, 5, 0, false, false, true},
      {1, 4, 0, false, false, false}, {8, 3, 0, false, true, false},
  };
  for (const Case& c : cases) {
    Use(c.product);
    EXPECT_TRUE(micro->GetUSBDevicePresent());
    micro->m_fpgaVersion = c.version;
    micro->m_fpgaRevision = c.revision;
    EXPECT_EQ(micro->Is32BitFrameTotal(), c.total32) << c.product << "/" << c.version;
    EXPECT_EQ(micro->IsIndividualLoadingAvailable(), c.loading) << c.product << "/" << c.version;
    EXPECT_EQ(micro->IsMultipleImagePerUSBInterruptAvailable(), c.multiple) << c.product << "/" << c.version;
  }
  Use(8);
  micro->m_fpgaVersion = 1;
  micro->m_toviR = true;
  EXPECT_TRUE(micro->IsIndividualLoadingAvailable()) << "a Tovi R head loads individually whatever its FPGA";
}

// The number of bits depends on both the text and the product: the same text gives 12 for product
// 15, 16 for product 26 and 8 for product 5 with a generation of 1. Without a text on product 15,
// or with generation 0 on product 5, the answer is 0.
TEST_F(MicroFamilyTest, TemperatureControlBitsAndHeadTexts) {
  Use(15);
  EXPECT_EQ(micro->getTemperatureControlBits(), 0);
  micro->SetSystemConfigText("aA");
  EXPECT_EQ(micro->getTemperatureControlBits(), 12);
  Use(26);
  micro->SetSystemConfigText("aA");
  EXPECT_EQ(micro->getTemperatureControlBits(), 16);
  Use(5);
  micro->SetSystemConfigText("aA");
  micro->m_falcorGeneration = 0;
  EXPECT_EQ(micro->getTemperatureControlBits(), 0);
  micro->m_falcorGeneration = 1;
  EXPECT_EQ(micro->getTemperatureControlBits(), 8);

  EXPECT_FALSE(micro->IsCCDColour()) << "no head model text";
  micro->SetHeadTexts("DV246", "A");
  EXPECT_TRUE(micro->IsCCDColour());
  EXPECT_TRUE(micro->IsVacuumCooling());
  micro->m_toviR = true;
  micro->SetHeadModel("TOVI MONO");
  EXPECT_FALSE(micro->IsVacuumCooling());
}

struct Listener : TMicroAcquisitionListener {
  std::vector<std::pair<unsigned, unsigned>> images;
  void NewData(unsigned int image, unsigned int repeat) override { images.emplace_back(image, repeat); }
};

TEST(MicroObject, NewDataGoesToTheAcquisitionListener) {
  ControllerUnderTest bare{ControllerUnderTest::NoTransport{}};
  bare.NewData(1, 1);  // no listener: nothing to tell
  Listener listener;
  const std::string ini = KelvoTest::UniqueDir("micro_object") + "/detector.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\n"));
  ControllerUnderTest micro(ini, 3, &listener);
  // Called through the listener interface, so the call has to be dispatched to the controller. The
  // 7 and the 2 differ so that swapped arguments show up.
  TAcquisitionMemoryStoreListener& store = micro;
  store.NewData(7, 2);
  EXPECT_EQ(listener.images, (std::vector<std::pair<unsigned, unsigned>>{{7, 2}}));
}

// The handler is shared by the controllers through a static accessor. The first controller is
// destroyed first on purpose: the handler must last for the remaining one and go away only with
// that. The opening check for null also requires that no earlier test leaves a controller alive.
TEST(MicroObject, GpibHandlerLivesFromTheFirstControllerToTheLast) {
  const std::string ini = KelvoTest::UniqueDir("micro_gpib") + "/detector.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\nDemoMode=1\nProductID=5\n"));
  EXPECT_EQ(Micro::GetGpibOSHandler(), nullptr);
  auto first = std::make_unique<ControllerUnderTest>(ini, 0);
  TGpibOSHandler* handler = Micro::GetGpibOSHandler();
  ASSERT_NE(handler, nullptr);
  auto second = std::make_unique<ControllerUnderTest>(ini, 1);
  EXPECT_EQ(Micro::GetGpibOSHandler(), handler);
  first.reset();
  ASSERT_EQ(Micro::GetGpibOSHandler(), handler) << "the other controller keeps its handler";
  EXPECT_EQ(Micro::GetGpibOSHandler()->SendText(0, 1, "*IDN?"), 20002u);
  second.reset();
  EXPECT_EQ(Micro::GetGpibOSHandler(), nullptr);
}

// This test sets up no simulated camera or card, so the 5 has to come from the settings file, and
// it must reach the family predicates too. The interrupt, instruction and driver memory calls
// report 20002, the success status, without hardware.
TEST(MicroObject, DemoModeSendsNothingAndTakesTheProductFromTheSettings) {
  const std::string ini = KelvoTest::UniqueDir("micro_demo") + "/detector.ini";
  ASSERT_TRUE(KelvoTest::WriteFile(ini, "[System]\nDemoMode=1\nProductID=5\n"));
  ControllerUnderTest micro(ini, 0);
  int id = 0;
  micro.GetProductID(&id);
  EXPECT_EQ(id, 5);
  EXPECT_TRUE(micro.IsBrevanPresent());
  EXPECT_EQ(micro.VirtualiseInterrupt(false), 20002);
  EXPECT_EQ(micro.GetSlot(), 0xFFFF) << "no card location in demo mode";
  TInstruction in{2, 0, 0, 0}, reply;
  EXPECT_EQ(micro.UpLoadInstruction(in, reply, nullptr), 20002);
  EXPECT_EQ(micro.ConfigureDriverMemory(16, 16), 20002u);
}

}  // namespace
