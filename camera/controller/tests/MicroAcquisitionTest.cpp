// The controller side of an acquisition against the simulated PCI card and
// USB camera, with the real acquisition memory: prepare, start, abort, the
// run-till-abort restarts and the counting questions over the store.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AcqData.h"
#include "AcquisitionFixture.h"
#include "EngineRequests.h"
#include "FormatSpoolTestSupport.h"
#include "KelvoClock.h"
#include "KelvoSpoolKeys.h"
#include "KelvoTestFiles.h"
#include "SlotState.h"
#include "SpoolerControl.h"
#include "ktkmfio.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the card's head received as two-byte bursts to the engine FPGA.
std::vector<Bytes> EngineBursts(const std::vector<pcisim::SimCard::Instruction>& executed) {
  // The bursts keep the order in which the card executed them, so a test can compare a whole
  // sequence. Instructions with another code, or with another first parameter than 0x70, are left
  // out.
  std::vector<Bytes> out;
  for (const auto& in : executed)
    if (in.code == 29 && in.p1 == 0x70) {
      Bytes bytes;
      // Each instruction word carries one byte in its low eight bits, so the words 0x23 and 1
      // become the burst {0x23, 1}. Anything above the low byte is dropped without notice.
      for (uint32_t word : in.data) bytes.push_back(static_cast<uint8_t>(word));
      out.push_back(bytes);
    }
  return out;
}

// Each case makes just one factor zero: no images of 12 values, then three images of none. Either
// alone must stop the prepare before it builds a store or talks to the card, which is why the
// store type and the request count are checked as well as the status.
TEST_F(AcquisitionTest, PrepareRefusesAnAcquisitionWithoutSize) {
  struct Case {
    unsigned int images, length;
  };
  for (const Case& c : {Case{0, 12}, Case{3, 0}}) {
    SCOPED_TRACE(std::to_string(c.images) + " images of " + std::to_string(c.length));
    Shape(c.images, 4, 3);
    // This call comes after Shape so that the length under test is the one the prepare sees,
    // although the shape itself is still 4 by 3.
    micro->SetAcquisitionPointer(nullptr, c.length);
    EXPECT_EQ(micro->PrepareAcquisition(), 20004u);
    EXPECT_FALSE(micro->IsAcquisitionPrepared());
    EXPECT_EQ(micro->GetAcquisitionSetup()->GetStoreType(), 0) << "no memory built";
    EXPECT_EQ(card->Requests(kScanParamsRequest), 0) << "no scan parameters sent";
  }
}

TEST_F(AcquisitionTest, PrepareSendsTheScanShapeAndHandsTheRingToTheTransport) {
  struct Case {
    const char* name;
    int storageMode;
    bool ringWords;  // words 1, 3 and 4 describe the ring
  };
  for (const Case& c : {Case{"images through the ring", 0, true}, Case{"transport storage mode", 1, false}}) {
    SCOPED_TRACE(c.name);
    micro->SetStorageMode(c.storageMode);
    Micro::TAcquisitionShape shape = Shape(5, 4, 3);
    shape.accumulations = 2;
    shape.acquisitionMode = 3;
    shape.prescans = 1;
    micro->SetAcquisitionShape(shape);
    micro->m_imagesPerDMA = 4;
    ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
    EXPECT_TRUE(micro->IsAcquisitionPrepared());
    TCircularBufferProxy* ring = micro->GetAcquisitionSetup()->GetCircularBuffer();
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(gblCirBuffer[0].buffer, ring) << "the transport reports into the ring";
    // The slot count is read back from the ring because its size is the controller's decision. The
    // test pins only that the card is told the same number as the ring holds.
    const uint64_t slots = ring->GetNumberImages();
    // Between the two cases only words 1, 3 and 4 change. With the ring they are 5, 1 and the slot
    // count; in transport storage mode they fall back to 1, 0 and 1, while the other four words
    // stay as they are.
    const std::vector<uint64_t> expected =
        c.ringWords ? std::vector<uint64_t>{2, 5, 3, 1, slots, 0, 4} : std::vector<uint64_t>{2, 1, 3, 0, 1, 0, 4};
    EXPECT_EQ(std::vector<uint64_t>(card->scanParams, card->scanParams + 7), expected);
  }
}

// Only the choice is tested here, through ChooseMemory, without a prepare. Spooling decides first:
// the TIFF row has pointer mode 1 and still gets its spooler. With spooling off the method is
// ignored, as the second row shows with method 5, and the pointer mode alone decides.
TEST_F(AcquisitionTest, TheSpoolSettingsAndTheStoreModeChooseTheMemory) {
  using Kind = ControllerUnderTest::TMemoryKind;
  struct Case {
    int active, method;
    bool sixteen;
    unsigned int pointerMode;
    Kind expected;
  };
  // Built-in methods 0 and 2 fix the width whatever the store uses: method 0 with a 16-bit store
  // gives the 32-bit spool, and method 2 with a 32-bit store gives the 16-bit one.
  const Case cases[] = {
      {0, 0, false, 0, Kind::Fixed},
      {0, 5, true, 1, Kind::CircularBufferPointer},
      {0, 0, false, 2, Kind::None},
      // Format spoolers come before the RAM disk and the built-in chain.
      {1, 5, false, 0, Kind::Fits},
      {1, 6, true, 0, Kind::Kmf},
      {1, 7, false, 1, Kind::Tiff},
      {1, 4, true, 0, Kind::RamDisk},
      {1, 0, true, 0, Kind::BuiltInSpool32},
      {1, 2, false, 0, Kind::BuiltInSpool16},
      // Any other method spools in the store's own width.
      {1, 1, true, 0, Kind::BuiltInSpool16},
      {1, 3, false, 0, Kind::BuiltInSpool32},
      {1, 9, true, 0, Kind::BuiltInSpool16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("active " + std::to_string(c.active) + " method " + std::to_string(c.method));
    micro->SetSpool(c.active, c.method, "/tmp/stem", 0, 0, false);
    Micro::TAcquisitionShape shape = Shape(2, 4, 2, c.sixteen);
    shape.circularBufferPointerMode = c.pointerMode;
    micro->SetAcquisitionShape(shape);
    EXPECT_EQ(micro->ChooseMemory(), c.expected);
  }
}

// Store type 1 stands for 32-bit pixels, 2 for 16-bit and 0 for no store. Pointer modes 0 and 1
// both follow the pixel width; mode 2 has no memory kind, so the prepare answers 20010 and leaves
// nothing built.
TEST_F(AcquisitionTest, MemoryInThePixelWidthOfTheStoreOrNothingForAnUnknownMode) {
  struct Case {
    bool sixteen;
    unsigned int pointerMode;
    unsigned int status;
    int storeType;
  };
  for (const Case& c : {Case{false, 0, 20002, 1}, Case{true, 0, 20002, 2}, Case{false, 1, 20002, 1},
                        Case{true, 1, 20002, 2}, Case{false, 2, 20010, 0}}) {
    SCOPED_TRACE(std::to_string(c.sixteen) + " " + std::to_string(c.pointerMode));
    NewCard();
    Micro::TAcquisitionShape shape = Shape(2, 4, 2, c.sixteen);
    shape.circularBufferPointerMode = c.pointerMode;
    micro->SetAcquisitionShape(shape);
    EXPECT_EQ(micro->PrepareAcquisition(), c.status);
    EXPECT_EQ(micro->IsAcquisitionPrepared(), c.status == 20002);
    EXPECT_EQ(micro->GetAcquisitionSetup()->GetStoreType(), c.storeType);
  }
}

// The limit is strict and is tested from both sides. For 16-bit pixels an 8 by 8 image takes 64 *
// 2 = 128 bytes, so 1280 free bytes for ten images are refused and 129 * 10 = 1290 are enough. For
// 32-bit pixels the pair is 2560 and 2570.
TEST_F(AcquisitionTest, ARamDiskNeedsMoreMemoryPerImageThanOneImageTakes) {
  micro->SetSpool(1, 4, "/tmp/stem", 0, 0, false);
  for (bool sixteen : {false, true}) {
    SCOPED_TRACE(sixteen ? "16-bit" : "32-bit");
    Shape(10, 8, 8, sixteen);
    const int64_t imageBytes = 64 * (sixteen ? 2 : 4);
    KelvoUtility::TKelvoMemoryStatistics::SetAvailablePhysicalForTests(imageBytes * 10);
    EXPECT_EQ(micro->PrepareAcquisition(), 20010u) << "exactly one image's bytes per image";
    EXPECT_FALSE(micro->IsAcquisitionPrepared());
    KelvoUtility::TKelvoMemoryStatistics::SetAvailablePhysicalForTests((imageBytes + 1) * 10);
    EXPECT_EQ(micro->PrepareAcquisition(), 20002u);
    EXPECT_EQ(micro->GetAcquisitionSetup()->GetStoreType(), sixteen ? 2 : 1);
  }
}

// Just one of the two format controls may exist after a prepare, the one in the width of the
// store. The built-in methods, and the unknown method 9, spool without either. The controller is
// reused from case to case, so each prepare must also replace what the one before it left.
TEST_F(AcquisitionTest, EverySpoolMethodBuildsASpooledStoreAndTheFormatsTheirControl) {
  struct Case {
    int method;
    bool formatControl;
  };
  const Case cases[] = {{0, false}, {1, false}, {2, false}, {3, false}, {5, true}, {6, true}, {7, true}, {9, false}};
  for (bool sixteen : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(sixteen ? "16-bit" : "32-bit") + " method " + std::to_string(c.method));
      const std::string stem = KelvoTest::UniqueDir("spoolkinds") + "/run";
      micro->SetSpool(1, c.method, stem.c_str(), 0, 0, false);
      Shape(3, 4, 2, sixteen);
      // The keys describe the same series as the shape, 4 by 2 pixels and 3 images. A format
      // control needs this description to start; a FITS spool without it is refused in a later
      // test.
      micro->GetSpoolKeys() = FormatSpoolTest::Keys(4, 2, 3);
      ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
      EXPECT_TRUE(micro->IsAcquisitionPrepared());
      EXPECT_EQ(micro->GetAcquisitionSetup()->GetStoreType(), sixteen ? 2 : 1);
      EXPECT_EQ(micro->GetSpoolerControl16() != nullptr, c.formatControl && sixteen);
      EXPECT_EQ(micro->GetSpoolerControl32() != nullptr, c.formatControl && !sixteen);
    }
  }
  // A prepare without spooling lets the last control go.
  micro->SetSpool(0, 0, nullptr, 0, 0, false);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  EXPECT_EQ(micro->GetSpoolerControl16(), nullptr);
  EXPECT_EQ(micro->GetSpoolerControl32(), nullptr);
  // The shape is still the one from the last pass of the loop, which was 16-bit, hence store type
  // 2.
  EXPECT_EQ(micro->GetAcquisitionSetup()->GetStoreType(), 2);
}

// The files are checked from the outside after the abort. TIFF and FITS files are checked by their
// opening bytes and a least size, while .kmf files are read back through the KTKMF library and
// compared pixel by pixel.
TEST_F(AcquisitionTest, AFormatSpoolWritesTheAcquiredImagesAndAbortClosesTheFiles) {
  struct Case {
    int method;
    bool sixteen;
    const char* suffix;
    const char* magic;
  };
  const Case cases[] = {{6, false, ".kmf", nullptr},
                        {6, true, ".kmf", nullptr},
                        {7, true, ".tif", "II*"},
                        {5, true, ".fits", "SIMPLE  ="},
                        {5, false, ".fits", "SIMPLE  ="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.suffix) + (c.sixteen ? " 16-bit" : " 32-bit"));
    NewCard();
    const std::string stem = KelvoTest::UniqueDir("spoolfiles") + "/series";
    micro->SetSpool(1, c.method, stem.c_str(), 0, 0, false);
    Micro::TAcquisitionShape shape = Shape(3, 4, 2, c.sixteen);
    // The FITS data type has to go with the pixel width of the store: 0 for the 16-bit cases, 1
    // for the 32-bit ones.
    shape.fitsDataType = c.sixteen ? 0 : 1;
    micro->SetAcquisitionShape(shape);
    micro->GetSpoolKeys() = FormatSpoolTest::Keys(4, 2, 3);
    // Prepared twice: the first control and its chain are let go while the
    // second is built.
    ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
    ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
    ASSERT_EQ(micro->StartAcquisition(), 20002u);
    // Each ramp fills one 4 by 2 image with eight rising values. The 32-bit ramps start at 70000,
    // above the 16-bit limit of 65535, so a path that cut pixels to 16 bits would show up in the
    // values read back.
    if (c.sixteen)
      Feed(std::vector<std::vector<uint16_t>>{Ramp<uint16_t>(8, 100), Ramp<uint16_t>(8, 200),
                                              Ramp<uint16_t>(8, 300)});
    else
      Feed(std::vector<std::vector<uint32_t>>{Ramp(8, 70000), Ramp(8, 80000), Ramp(8, 90000)});
    // The abort has to come before the files are read, since it is what finishes and closes them.
    micro->AbortAcquisition();
    EXPECT_EQ(micro->GetAcquiring(), 0u);
    const std::string path = stem + c.suffix;
    ASSERT_TRUE(KelvoTest::FileExists(path)) << path;
    const std::string bytes = KelvoTest::ReadFile(path);
    if (c.magic != nullptr) {
      EXPECT_EQ(bytes.compare(0, std::string(c.magic).size(), c.magic), 0);
      // The bound is 3 images * 8 pixels * 2 bytes = 48 bytes. It is a lower bound for both
      // widths, as 32-bit pixels take 96 and the headers come on top.
      EXPECT_GE(bytes.size(), 3u * 8u * 2u) << "every image's pixels";
    } else {
      ASSERT_EQ(KTKMF_ReadFromFile(path.c_str()), KTKMF_SUCCESS) << path;
      unsigned int frames = 0, pixels = 0;
      EXPECT_EQ(KTKMF_GetNumberFrames(KTKMF_Signal, &frames), KTKMF_SUCCESS);
      EXPECT_EQ(KTKMF_GetFrameSize(KTKMF_Signal, &pixels), KTKMF_SUCCESS);
      ASSERT_EQ(frames, 3u);
      ASSERT_EQ(pixels, 8u);
      for (unsigned int i = 0; i < 3; ++i) {
        // The frame starts at -1, a value no ramp contains, so a read that reports success without
        // filling the frame fails the comparison.
        std::vector<float> frame(8, -1.0f);
        ASSERT_EQ(KTKMF_GetFrame(KTKMF_Signal, i, frame.data(), 8), KTKMF_SUCCESS);
        // The second image, i = 1, must start at 200 in the 16-bit case and at 80000 in the 32-bit
        // case. The largest value, 90007, is still exact in a float, so plain equality is sound
        // here.
        const float first = c.sixteen ? 100.0f * (i + 1) : 70000.0f + 10000.0f * i;
        EXPECT_EQ(frame[0], first) << "image " << i;
        EXPECT_EQ(frame[7], first + 7) << "image " << i;
      }
    }
  }
}

// A refused control must leave nothing behind: no control of either width, no store and no ring. A
// store that outlived its spooler would still hold on to it, so the later start and abort are run
// as well.
TEST_F(AcquisitionTest, AFormatControlThatCannotStartIsRefusedAndDestroyed) {
  struct Case {
    const char* name;
    int method;
    bool describe;      // the description names pixels
    bool missingDir;    // the stem's folder does not exist
    const char* system; // detector INI's System section
  };
  const Case cases[] = {
      {"FITS without pixels", 5, false, false, ""},
      {"FITS into a missing folder", 5, true, true, ""},
      {"multi-channel file into a missing folder", 6, true, true, ""},
      {"multi-channel file of at most 1 MB", 6, true, false, "MaxFileSizeMB=1\n"},
      {"TIFF into a missing folder", 7, true, true, ""},
  };
  for (bool sixteen : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sixteen ? " 16-bit" : " 32-bit"));
      NewCard();
      WriteIni(c.system);
      // A good TIFF spool first: the refused prepare lets its control go,
      // and the store that spooled through it.
      const std::string folder = KelvoTest::UniqueDir("spoolrefused");
      const std::string first = folder + "/first";
      micro->SetSpool(1, 7, first.c_str(), 0, 0, false);
      Shape(3, 4, 2, sixteen);
      micro->GetSpoolKeys() = FormatSpoolTest::Keys(4, 2, 3);
      // This TIFF spool has to succeed in every case, also with MaxFileSizeMB=1 in the INI; that
      // setting stops only the multi-channel spool that follows.
      ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
      const std::string stem = c.missingDir ? folder + "/absent/run" : folder + "/run";
      micro->SetSpool(1, c.method, stem.c_str(), 0, 0, false);
      // Empty keys replace those set for the TIFF spool. In the other cases the earlier
      // description stays in force, so the missing folder or the size limit is the only cause of
      // the refusal.
      if (!c.describe) micro->GetSpoolKeys() = TKelvoSpoolKeys();
      EXPECT_EQ(micro->PrepareAcquisition(), 20027u);
      EXPECT_FALSE(micro->IsAcquisitionPrepared());
      EXPECT_EQ(micro->GetSpoolerControl16(), nullptr);
      EXPECT_EQ(micro->GetSpoolerControl32(), nullptr);
      EXPECT_EQ(micro->GetAcquisitionSetup()->GetStoreType(), 0) << "no store over a spooler that is gone";
      EXPECT_EQ(micro->GetAcquisitionSetup()->GetCircularBuffer(), nullptr);
      EXPECT_EQ(micro->StartAcquisition(), 20027u) << "a start prepares again and sends nothing";
      // Instruction 8 is the card's start, so an empty list means that the refused start never
      // reached the card.
      EXPECT_TRUE(Executed(8).empty());
      micro->AbortAcquisition();  // finishes no spooler that is gone
    }
  }
  // The same multi-channel spool with the default largest file starts.
  NewCard();
  const std::string stem = KelvoTest::UniqueDir("spooldefault") + "/run";
  micro->SetSpool(1, 6, stem.c_str(), 0, 0, false);
  Shape(3, 4, 2);
  micro->GetSpoolKeys() = FormatSpoolTest::Keys(4, 2, 3);
  EXPECT_EQ(micro->PrepareAcquisition(), 20002u);
}

// The mapping is a static function, so it is tested without a card or controller. An answer of 0
// is success. An answer of 1 gives 20028 for FITS but 20027 for the other two kinds, and a control
// that threw counts as 20027 like the remaining failures.
TEST(SpoolControlStatus, ARefusedFitsStartIsTheOnlyInitRefusal) {
  using Kind = ControllerUnderTest::TMemoryKind;
  struct Case {
    Kind kind;
    unsigned int answer;
    unsigned int status;
  };
  const unsigned int threw = ControllerUnderTest::kSpoolControlThrew;
  const Case cases[] = {
      {Kind::Fits, 0, 20002},      {Kind::Fits, 1, 20028},  {Kind::Fits, 2, 20027}, {Kind::Fits, threw, 20027},
      {Kind::Kmf, 0, 20002},       {Kind::Kmf, 1, 20027},   {Kind::Kmf, 2, 20027},  {Kind::Kmf, threw, 20027},
      {Kind::Tiff, 1, 20027},      {Kind::Tiff, 0, 20002},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + " answer " + std::to_string(c.answer));
    EXPECT_EQ(ControllerUnderTest::SpoolControlStatus(c.kind, c.answer), c.status);
  }
}

// A start uses up the preparation: IsAcquisitionPrepared is false afterwards, so the next start
// has to send the scan parameters again. The request count goes from 1 to 2 to show it.
TEST_F(AcquisitionTest, StartResetsTheCountersStartsTheCardAndEveryStartPreparesAgain) {
  Shape(3, 4, 3);
  // The start names the two DMA buffers the driver locked for the camera.
  unsigned int first = 1, second = 1;
  EXPECT_EQ(micro->GetPhysicalDMAAddress(first, second), 20002u);
  EXPECT_EQ(first | second, 0u) << "nothing locked yet";
  ASSERT_EQ(micro->ConfigureDriverMemory(4, 3), 20002u);
  EXPECT_EQ(micro->GetPhysicalDMAAddress(first, second), 20002u);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  // The counters get leftover values from an imagined earlier run. Without them a start that
  // resets nothing could pass, as the globals might already hold the expected numbers.
  RunTillAbortBuffer[0] = 7;
  RunTillAbortUser[0] = 5;
  RunTillAbortLoop[0] = 2;
  TotalAcquiredImages[0] = 40;
  ImagesRetrieved[0] = 9;
  ASSERT_EQ(micro->StartAcquisition(), 20002u);
  EXPECT_EQ(micro->GetAcquiring(), 1u);
  EXPECT_FALSE(micro->IsAcquisitionPrepared());
  EXPECT_EQ(card->Requests(kScanParamsRequest), 1);
  EXPECT_EQ(RunTillAbortBuffer[0], 1u);
  EXPECT_EQ(RunTillAbortUser[0], 1u) << "the first transfer to hand out";
  EXPECT_EQ(RunTillAbortLoop[0], 0u);
  EXPECT_EQ(TotalAcquiredImages[0], 0u);
  EXPECT_EQ(ImagesRetrieved[0], 0);
  const auto starts = Executed(8);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].p1, first);
  EXPECT_EQ(starts[0].p2, second);
  EXPECT_EQ(starts[0].p3, 0u);
  EXPECT_TRUE(Executed(21).empty()) << "no abort after a good start";

  ASSERT_EQ(micro->StartAcquisition(), 20002u);
  EXPECT_EQ(card->Requests(kScanParamsRequest), 2) << "the second start prepared again";
}

// Here not even the abort instruction goes out, unlike in the next test, where the prepare
// succeeded and only the start failed.
TEST_F(AcquisitionTest, AStartThatCannotPrepareSendsNothing) {
  Shape(0, 4, 3);
  EXPECT_EQ(micro->StartAcquisition(), 20004u);
  EXPECT_EQ(micro->GetAcquiring(), 0u);
  EXPECT_EQ(card->Requests(kScanStartRequest), 0);
  EXPECT_TRUE(card->Executed().empty());
}

// The two refusals happen at different depths. A refusal by the driver gives 20017 and instruction
// 8 never reaches the card; a refusal by the card comes after it took the instruction, and its own
// word, 20099, is passed on. Both must be followed by exactly one abort.
TEST_F(AcquisitionTest, AFailedStartIsAborted) {
  struct Case {
    const char* name;
    bool driverRefuses;
    uint32_t cardRefuses;
    unsigned int status;
    size_t startInstructions;
  };
  for (const Case& c : {Case{"the driver refuses the start", true, 0, 20017, 0},
                        Case{"the card refuses instruction 8", false, 20099, 20099, 1}}) {
    SCOPED_TRACE(c.name);
    NewCard();
    if (c.driverRefuses) card->refused.insert(kScanStartRequest);
    card->refuseWithWord = c.cardRefuses;
    Shape(2, 4, 2);
    EXPECT_EQ(micro->StartAcquisition(), c.status);
    EXPECT_EQ(Executed(8).size(), c.startInstructions);
    EXPECT_EQ(Executed(21).size(), 1u) << "the abort ran";
    EXPECT_EQ(micro->GetAcquiring(), 0u);
    EXPECT_FALSE(micro->IsAcquisitionPrepared());
  }
}

TEST_F(AcquisitionTest, AbortStopsCardAndTransportAndPulsesTheEngineClockOnEngineHeads) {
  for (int falcor : {0, 1}) {
    SCOPED_TRACE(falcor);
    NewCard();
    micro->m_falcorGeneration = falcor;
    Shape(2, 4, 2);
    ASSERT_EQ(micro->StartAcquisition(), 20002u);
    // A pending message is planted so that the abort can be seen to clear it.
    KelvoMessagePending[0] = 1;
    EXPECT_EQ(micro->AbortAcquisition(), 20002u);
    EXPECT_EQ(micro->GetAcquiring(), 0u);
    EXPECT_EQ(KelvoMessagePending[0], 0);
    ASSERT_EQ(Executed(21).size(), 1u);
    const auto abort = Executed(21)[0];
    EXPECT_EQ(abort.p1 | abort.p2 | abort.p3, 0u);
    // The pulse is register 0x23 written with 0 and then with 1, and the order matters to the
    // comparison. Heads of generation 0 must get no burst at all.
    EXPECT_EQ(EngineBursts(card->Executed()),
              falcor != 0 ? (std::vector<Bytes>{{0x23, 0}, {0x23, 1}}) : std::vector<Bytes>{});
  }
}

// Only a current buffer of 1 swaps the addresses. Any other number is treated like 0, which the
// case with 7 pins: it starts with the first address, not the second.
TEST_F(AcquisitionTest, RunTillAbortRestartSwapsTheDMAAddressesByTheCurrentBuffer) {
  struct Case {
    uint64_t current;
    bool swapped;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{7, false}}) {
    SCOPED_TRACE(c.current);
    NewCard();
    card->currentBuffer = c.current;
    // Generation 0 keeps engine bursts out of the record, so the restart consists of exactly two
    // instructions and can be checked by position.
    micro->m_falcorGeneration = 0;
    ASSERT_EQ(micro->ConfigureDriverMemory(16, 16), 20002u);
    unsigned int first = 0, second = 0;
    micro->GetPhysicalDMAAddress(first, second);
    ASSERT_NE(first, second);
    micro->RestartRTA();
    const auto executed = card->Executed();
    ASSERT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[0].code, 21u) << "abort first";
    EXPECT_EQ(executed[1].code, 8u);
    EXPECT_EQ(executed[1].p1, c.swapped ? second : first);
    EXPECT_EQ(executed[1].p2, c.swapped ? first : second);
  }
  NewCard();
  micro->m_falcorGeneration = 1;
  micro->RestartRTA();
  EXPECT_EQ(EngineBursts(card->Executed()), (std::vector<Bytes>{{0x23, 0}, {0x23, 1}}));
}

// After a start, run-till-abort transfers are handed out from the first on,
// once the transport has moved past them.
TEST_F(AcquisitionTest, RunTillAbortTransfersAreHandedOutFromTheFirstAfterAStart) {
  Micro::TAcquisitionShape shape = Shape(1, 2, 1);
  shape.acquisitionMode = 5;
  micro->SetAcquisitionShape(shape);
  micro->m_scan = {2, 1, 1, 5, 1, 1, 2};
  micro->m_circularBufferSize = 2;
  micro->m_imagesPerDMA = 2;
  // Two transfers of two images with two pixels each make 2 * 2 * 2 = 8 values. As each value
  // equals its index, transfer 1 holds {0, 1} as its first image and {2, 3} as its second.
  std::vector<int> ring(8);
  for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int>(i);
  micro->mp_driverBuffer = ring.data();
  ASSERT_EQ(micro->StartAcquisition(), 20002u);

  std::vector<int> image(2, -1);
  EXPECT_EQ(micro->GetDMAData(image.data(), 1), 20024u) << "transfer 1 is still being filled";
  // A refused read must leave the caller's buffer as it was.
  EXPECT_EQ(image, std::vector<int>(2, -1));
  {
    // The test plays the transport here, so it takes the lock that guards these counters. Moving
    // the buffer to 2 says that transfer 1 is complete and may be handed out.
    KelvoUtility::TAutoKelvoCriticalSection lock(RunTillAbort_CriticalSection[0]);
    RunTillAbortBuffer[0] = 2;
    TotalAcquiredImages[0] = 2;
  }
  EXPECT_EQ(micro->GetDMAData(image.data(), 1), 20002u);
  EXPECT_EQ(image, (std::vector<int>{0, 1}));
  EXPECT_EQ(micro->GetDMAData(image.data(), 2), 20002u);
  EXPECT_EQ(image, (std::vector<int>{2, 3}));
  // The user's transfer moves on only after the last image of the current one was read, here image
  // 2 of 2.
  EXPECT_EQ(RunTillAbortUser[0], 2u) << "on to the next transfer";
  // The ring is a local vector, so the controller must not keep its address beyond this test.
  micro->mp_driverBuffer = nullptr;
}

// ---- Counters over the store ----

TEST_F(AcquisitionTest, AvailableAndNewImagesFollowTheStoreAndWhatWasRetrieved) {
  // The value -7 shows whether an argument was written. Without a store both ends are left alone,
  // while an empty store gives the same status but sets them to 0.
  int first = -7, last = -7;
  EXPECT_EQ(micro->GetNumberAvailableImages(&first, &last), 20024u) << "no store";
  EXPECT_EQ(first, -7);
  EXPECT_EQ(last, -7);
  int total = -7;
  EXPECT_EQ(micro->GetTotalNumberImagesAcquired(&total), 20002u);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(micro->GetImagesInAcquisitionDataset(), 0u);

  Shape(5, 4, 2);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  EXPECT_EQ(micro->GetNumberAvailableImages(&first, &last), 20024u) << "empty store";
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  EXPECT_EQ(micro->GetImagesInAcquisitionDataset(), 0u);

  Feed<uint32_t>({Ramp(8, 0), Ramp(8, 100), Ramp(8, 200)});
  EXPECT_EQ(micro->GetNumberAvailableImages(&first, &last), 20002u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(micro->GetTotalNumberImagesAcquired(&total), 20002u);
  EXPECT_EQ(total, 3);
  // The spool progress counts the images in the store even though nothing is being spooled here.
  EXPECT_EQ(micro->GetSpoolProgress(&total), 20002u);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(micro->GetImagesInAcquisitionDataset(), 3u);

  EXPECT_EQ(micro->GetNumberNewImages(&first, &last), 20002u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
  std::vector<int> image(8);
  ASSERT_EQ(micro->GetData(image.data(), 1, true), 20002u);
  EXPECT_EQ(micro->GetNumberNewImages(&first, &last), 20002u);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 3);
  // Image 2 is skipped on purpose. The controller remembers the highest image retrieved and not
  // each one, so reading image 3 leaves nothing new, and both ends then name image 3.
  ASSERT_EQ(micro->GetData(image.data(), 3, true), 20002u);
  EXPECT_EQ(micro->GetNumberNewImages(&first, &last), 20024u) << "every image retrieved";
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 3);
}

// While the transport reports accumulations the newest image is unfinished:
// both ends move down by one, the empty answer included.
TEST_F(AcquisitionTest, ReportedAccumulationsHoldBackTheNewestImage) {
  // An empty store answers 0 and 0, which become -1 and -1; after three images the range 1 to 3
  // becomes 0 to 2. A caller therefore has to accept a first image below 1 in this state.
  Shape(5, 4, 2);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  gblThreadDetails[0].accumulationsDone = 2;
  int first = 7, last = 7;
  EXPECT_EQ(micro->GetNumberAvailableImages(&first, &last), 20024u);
  EXPECT_EQ(first, -1);
  EXPECT_EQ(last, -1);
  Feed<uint32_t>({Ramp(8, 0), Ramp(8, 100), Ramp(8, 200)});
  EXPECT_EQ(micro->GetNumberAvailableImages(&first, &last), 20002u);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 2);
  // The thread details are global, so a count left here would shift the ranges in tests that run
  // later.
  gblThreadDetails[0].accumulationsDone = 0;
}

TEST_F(AcquisitionTest, AFastKineticsSeriesInOneTransferCountsItsFrames) {
  Shape(1, 4, 4);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  // The scan values are put in after the prepare, which worked from the ordinary shape of one 4 by
  // 4 image. The store thus expects a single image of 16 pixels while the counting sees a series
  // of four frames.
  micro->m_scan = {16, 1, 1, 4, 4, 0, 1};
  micro->m_timeScanField = -1;
  int first = 0, last = 0, total = 0;
  EXPECT_EQ(micro->GetNumberAvailableImages(&first, &last), 20024u) << "the transfer has not come";
  // One transfer of 16 values arrives, yet the answers go straight from none to images 1 to 4.
  Feed<uint32_t>({Ramp(16, 0)});
  EXPECT_EQ(micro->GetNumberAvailableImages(&first, &last), 20002u);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(micro->GetTotalNumberImagesAcquired(&total), 20002u);
  EXPECT_EQ(total, 4);
}

TEST_F(AcquisitionTest, UnprepareReleasesTheMemory) {
  Shape(2, 4, 2);
  ASSERT_EQ(micro->PrepareAcquisition(), 20002u);
  EXPECT_EQ(micro->UnprepareAcquisition(), 20002u);
  EXPECT_FALSE(micro->IsAcquisitionPrepared());
  EXPECT_EQ(micro->GetAcquisitionSetup()->GetStoreType(), 0);
  // The transport's global pointer has to be cleared together with the memory, or the transport
  // would go on reporting into a ring that no longer exists.
  EXPECT_EQ(gblCirBuffer[0].buffer, nullptr);
}

// ---- USB camera ----


class UsbAcquisitionTest : public ControllerFolderTest {
 protected:
  UsbAcquisitionTest() : ControllerFolderTest("usb_acquisition") {}
  void SetUp() override {
    ControllerFolderTest::SetUp();
    // The device must be on the simulated bus before the controller is built, because the
    // controller opens it and reads its product id.
    sim.add_device(1, kVendor, 0x11, 0x0100);
    micro = std::make_unique<ControllerUnderTest>(ini, 0);
    data.no_vertical_pixels = 1000;
    data.v_readout_index = 2;
    data.v_readout_speed[2] = 50.0f;  // µs per row: 50 ms to flush
    // The global points at a member of this fixture, so TearDown has to clear it before the
    // fixture is destroyed.
    Acquisition[0] = &data;
  }
  void TearDown() override {
    Acquisition[0] = nullptr;
    micro.reset();
    ControllerFolderTest::TearDown();
  }
  AcqData data;
  std::unique_ptr<ControllerUnderTest> micro;
};

// The wait depends on both the product and the mode. Product 21 waits in mode 5 but not in mode 3,
// and products 5 and 13 do not wait even in the modes that make others wait. The start itself is
// the same single write in every case.
TEST_F(UsbAcquisitionTest, SoftwareStartWaitsForTheFlushOnTheHeadsThatNeedIt) {
  struct Case {
    int product, mode;
    bool waits;
  };
  const Case cases[] = {{21, 5, true}, {22, 7, true}, {26, 5, true}, {17, 7, true},
                        {21, 3, false}, {5, 5, false}, {13, 7, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("product " + std::to_string(c.product) + " mode " + std::to_string(c.mode));
    // A camera of the product: the controller reads its id when it opens it.
    micro.reset();
    sim.reset();
    sim.add_device(1, kVendor, static_cast<unsigned>(c.product), 0x0100);
    micro = std::make_unique<ControllerUnderTest>(ini, 0);
    Micro::TAcquisitionShape shape;
    shape.acquisitionMode = c.mode;
    micro->SetAcquisitionShape(shape);
    // Opening the camera leaves its own traffic in the records; it is cleared so that only the
    // start's write is compared.
    sim.clear_records();
    // Library time moves only by the start's own pauses, however loaded the
    // machine is.
    KelvoUtility::TManualTimeScope manual;
    const uint64_t start = KelvoUtility::LibraryMicroseconds();
    micro->SendSoftwareStart();
    const uint64_t waited = KelvoUtility::LibraryMicroseconds() - start;
    // The flush takes 1000 rows * 50 µs = 50000 µs, and the extra 10 ms bring the limit to 60000
    // µs.
    if (c.waits)
      EXPECT_GE(waited, 60000u) << "flush time and 10 ms";
    else
      EXPECT_LT(waited, 60000u);
    EXPECT_EQ(EngineWrites(Records()), (std::vector<Bytes>{{0x1A, 1}}));
  }
}

// The software start carries the same register and value, 0x1A and 1, as the direct start, but
// travels as a control request. It therefore does not show among the engine writes, which hold
// only the clock pulse on heads of generation 1.
TEST_F(UsbAcquisitionTest, TheRunTillAbortRestartSendsTheSoftwareStartAsAVendorRequest) {
  for (int falcor : {0, 1}) {
    SCOPED_TRACE(falcor);
    micro->m_falcorGeneration = falcor;
    sim.clear_records();
    micro->RestartUSBRTA();
    EXPECT_EQ(EngineWrites(Records()), falcor != 0 ? (std::vector<Bytes>{{0x23, 0}, {0x23, 1}}) : std::vector<Bytes>{});
    std::vector<usbsim_record> starts;
    for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
      if (r.request == 0xB0) starts.push_back(r);
    ASSERT_EQ(starts.size(), 1u);
    // In a USB setup packet the top bit of the request type gives the direction, and 0 means that
    // the data goes out to the camera.
    EXPECT_EQ(starts[0].request_type & 0x80, 0) << "host to device";
    EXPECT_EQ(starts[0].value, 0x1A);
    EXPECT_EQ(starts[0].index, 0x70);
    // The length is asserted first because the next line reads the first data byte.
    ASSERT_EQ(starts[0].length, 1);
    EXPECT_EQ(starts[0].data[0], 1);
  }
}

}  // namespace
