// The module's boundary: the registry of setups, the callback adapters and
// the controller-side dispatcher meeting through the one reverse callback,
// the configuration words, and the flat functions over stores and rings. The
// transport and the controller on the other side of the callback are those
// of slot 0, brought up on a simulated PCI card; the spoolers are the real
// ones, in a folder of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "AMConfiguration.h"
#include "AcqMemDll.h"
#include "AcqMemInterface.h"
#include "CallbackAdapters.h"
#include "CircularBufferList.h"
#include "CircularBufferPointerAcquisitionMemoryStore.h"
#include "CircularBufferType.h"
#include "FixedAcquisitionMemoryStore.h"
#include "KelvoTestFiles.h"
#include "KmfSpooler.h"
#include "MultiSpooler.h"
#include "SingleSpooler.h"
#include "SlotControllerForTest.h"
#include "SpoolRecords.h"
#include "TransportRingFixture.h"

namespace {

using SpoolRecords::IndexedImages;
using TNotices = std::vector<TControllerNotices::TNotice>;

// Multi-file spools, whose index tells which images reached them and in what
// order, under a folder of the test's own.
class SpoolFolderTest : public TransportRingTest {
 protected:
  // The transport is torn down before the folder goes. The error-code form of remove_all is used,
  // so a folder that cannot be removed does not throw out of the teardown.
  void TearDown() override {
    TransportRingTest::TearDown();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
  std::string Stem(const std::string& name) const { return folder + "/" + name; }

  // Room for every spool of these tests in its first data file: the most written to one stem is
  // five 32-bit pixels, 20 bytes of the 4096.
  static constexpr unsigned long long kDataFileBytes = 4096;
  std::string folder = KelvoTest::UniqueDir("module_boundary");
};

// Setups are only compared and handed to the destroy function here: any
// distinct addresses stand for them.
char gSetupSpace[32];
// Addresses one byte apart, for i from 0 to 31. They may be compared and passed on but never read
// through, as no setup lives there.
TAcquisitionSetup* SetupAt(int i) { return reinterpret_cast<TAcquisitionSetup*>(&gSetupSpace[i]); }

// Global because the destroy function is a plain function pointer with nowhere to carry a test's
// state. SetUp clears it, so entries of an earlier test do not count.
std::vector<TAcquisitionSetup*> gDestroyed;
void RecordDestroyed(TAcquisitionSetup* setup) { gDestroyed.push_back(setup); }

// The slot's controller registered its own setup first; the test's setups
// follow it.
class RegistryTest : public SpoolFolderTest {
 protected:
  // A fatal failure in the base SetUp returns from that function alone, hence the check before
  // going on. The count is taken after the base has brought the slot up, so that it includes the
  // controller's own setup.
  void SetUp() override {
    SpoolFolderTest::SetUp();
    if (HasFatalFailure()) return;
    gDestroyed.clear();
    slotSetups = gblCircularBufferList.GetNumberNodes();
  }
  // The registry is global and outlives the test, so all 32 possible addresses are taken out,
  // whichever of them the test registered; the rest are ignored. This comes before the base
  // teardown because the registered allocator adapters carry the transport's pointer. The count
  // must then be back where SetUp found it.
  void TearDown() override {
    for (int i = 0; i < 32; ++i) KelvoAcqMem::UnregisterSetup(SetupAt(i), RecordDestroyed);
    EXPECT_EQ(gblCircularBufferList.GetNumberNodes(), slotSetups);
    SpoolFolderTest::TearDown();
  }
  // The allocator adapter is made with new and handed over with the registration; the test keeps
  // no pointer to it.
  void Register(int i) {
    KelvoAcqMem::RegisterSetup(SetupAt(i), new TCircBufAllocatorIF(TAcqMemDll::Callback, transport));
  }
  // The test's setups, in the registry's order.
  std::vector<TAcquisitionSetup*> Registered() const {
    // Starts past the nodes that were there before the test, which keeps the slot's own setup out
    // of the comparison.
    std::vector<TAcquisitionSetup*> setups;
    for (int i = slotSetups; i < gblCircularBufferList.GetNumberNodes(); ++i)
      setups.push_back(gblCircularBufferList.Get(i)->mSetup);
    return setups;
  }

  // Nodes in the registry before the test added its own, and so also the position of the test's
  // first setup.
  int slotSetups = 0;
};

// The nodes are elements of the vector, so the list holds borrowed pointers. Ten nodes fill the
// first capacity and the eleventh raises it to 20. Removing position 3 moves the later nodes down
// by one, so nodes[4] is found at 3. Positions 11 and -1 lie outside the list, and removing them
// must leave the count at 10.
TEST(RegistryListTest, GrowsByTenKeepingTheOrder) {
  TCircularBufferList list;
  std::vector<TCircularBufferListNode> nodes(11);
  for (int i = 0; i < 10; ++i) list.Add(&nodes[i]);
  EXPECT_EQ(list.GetCapacity(), 10);
  list.Add(&nodes[10]);
  EXPECT_EQ(list.GetCapacity(), 20);
  ASSERT_EQ(list.GetNumberNodes(), 11);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(list.Get(i), &nodes[i]) << i;
  EXPECT_EQ(list.Get(11), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);
  list.Remove(3);
  list.Remove(11);
  list.Remove(-1);
  EXPECT_EQ(list.GetNumberNodes(), 10);
  EXPECT_EQ(list.Get(3), &nodes[4]);
  EXPECT_EQ(list.GetCapacity(), 20) << "the array never shrinks";
}

// Eleven setups on top of the slot's own take the registry past its first capacity of ten, so the
// order is checked across a growth as well as a removal. The destroy function must run once for
// setup 5 and not at all for setup 20, which was never registered.
TEST_F(RegistryTest, DestroyingASetupKeepsTheOthersInOrder) {
  for (int i = 0; i < 11; ++i) Register(i);
  KelvoAcqMem::UnregisterSetup(SetupAt(5), RecordDestroyed);
  EXPECT_EQ(gDestroyed, std::vector<TAcquisitionSetup*>{SetupAt(5)});
  std::vector<TAcquisitionSetup*> expected;
  for (int i = 0; i < 11; ++i)
    if (i != 5) expected.push_back(SetupAt(i));
  EXPECT_EQ(Registered(), expected);
  KelvoAcqMem::UnregisterSetup(SetupAt(20), RecordDestroyed);
  EXPECT_EQ(Registered(), expected) << "a setup that is not registered changes nothing";
  EXPECT_EQ(gDestroyed.size(), 1u);
}

// Binding the 16-bit spooler must clear the 32-bit adapter bound just before it, and leave setup 0
// without one. The calls on the adapter afterwards show that each of its methods crosses the
// callback and brings its result back.
TEST_F(RegistryTest, ASetupHoldsOneSpoolerAdapterAtATime) {
  Register(0);
  Register(1);
  TMultiSpooler<unsigned int> wide(Stem("wide").c_str(), kDataFileBytes, 2, 16);
  TMultiSpooler<unsigned short> narrow(Stem("narrow").c_str(), kDataFileBytes, 2, 16);
  ASSERT_NE(KelvoAcqMem::SetSpoolerUL(SetupAt(1), &wide), nullptr);
  TLegacySpooler<unsigned short>* adapter = KelvoAcqMem::SetSpoolerUS(SetupAt(1), &narrow);
  ASSERT_NE(adapter, nullptr);
  TCircularBufferListNode* node = KelvoAcqMem::FindNode(SetupAt(1));
  EXPECT_EQ(node->mSpoolerUL, nullptr);
  EXPECT_EQ(node->mSpoolerUS, adapter);
  EXPECT_EQ(KelvoAcqMem::FindNode(SetupAt(0))->mSpoolerUS, nullptr);
  EXPECT_EQ(KelvoAcqMem::SetSpoolerUL(SetupAt(7), &wide), nullptr) << "not registered";
  // A setup that is not in the registry has no node to hold an adapter, so the answer is null, as
  // it is for a spooler.
  EXPECT_EQ(KelvoAcqMem::SetListener(SetupAt(7), nullptr), nullptr);

  // The adapter reaches the 16-bit spooler through the callback.
  unsigned short pixels[2] = {4, 5};
  EXPECT_TRUE(adapter->Spool(3, pixels, 2));
  EXPECT_EQ(IndexedImages(Stem("narrow")), std::vector<unsigned int>{3});
  unsigned int size = 0;
  // The size counts pixels, not bytes: two 16-bit pixels give 2, though they take four bytes in
  // the file.
  EXPECT_TRUE(adapter->GetImageSize(3, size));
  EXPECT_EQ(size, 2u);
  EXPECT_TRUE(adapter->IsImageAvailable(3));
  unsigned short back[2] = {};
  EXPECT_TRUE(adapter->Retrieve(3, back, 2));
  EXPECT_EQ(back[1], 5u);
  EXPECT_FALSE(adapter->Retrieve(4, back, 2));
  // Image 3 is the single image written, yet the answer is 4: the number available is one past the
  // last index, not a count of the images written.
  EXPECT_EQ(adapter->GetNumberAvailable(), 4u);
  adapter->Reset();
  EXPECT_FALSE(narrow.IsImageAvailable(3)) << "the spooler was reset";
  // Finalise shows on a multi-channel file spooler, which finishes its file.
  TKmfSpooler<unsigned short> format(Stem("format").c_str(), SpoolRecords::Series(2, 4), 64);
  ASSERT_TRUE(format.Initialize());
  // Binding a second 16-bit spooler to the same setup. The calls from here on go through the
  // pointer this returns and no longer through the first adapter.
  TLegacySpooler<unsigned short>* toFormat = KelvoAcqMem::SetSpoolerUS(SetupAt(1), &format);
  ASSERT_NE(toFormat, nullptr);
  toFormat->Finalise();
  EXPECT_TRUE(SpoolRecords::Finalised(format));
}

// Two controllers, each telling its own listener: slot 0's, and one made for
// slot 1 beside it.
TEST_F(RegistryTest, TheBoundListenerHearsOfNewData) {
  Register(2);
  simcam::TSlotController next = simcam::NewSlotController(1);
  ASSERT_NE(next, nullptr);
  TControllerNotices nextNotices;
  // ControllerListener gives a pointer to a member, through which the second controller's listener
  // is replaced by a recorder of the test's own. What reaches either controller can then be told
  // apart.
  next.get()->*ControllerListener() = &nextNotices;
  TAcquisitionMemoryStoreListener* adapter = KelvoAcqMem::SetListener(SetupAt(2), Listener());
  ASSERT_NE(adapter, nullptr);
  adapter->NewData(4, 1);
  TAcquisitionMemoryStoreListener* nextListener = next.get();
  // The adapter keeps its address when the setup gets another listener, so whoever already holds
  // the pointer reaches the new listener. The notice (4, 1) sent before the change must appear
  // with slot 0 alone, and (5, 0) sent after it with slot 1 alone.
  EXPECT_EQ(KelvoAcqMem::SetListener(SetupAt(2), nextListener), adapter) << "rebound, not replaced";
  adapter->NewData(5, 0);
  EXPECT_EQ(notices.Notices(), (TNotices{{4, 1}}));
  EXPECT_EQ(nextNotices.Notices(), (TNotices{{5, 0}}));
}

// The whole loop of a ring built over the allocator adapter: the budget, the
// memory and its return all cross the callback to the transport's allocator.
class CallbackTest : public SpoolFolderTest {};

// The budget of 1 MiB is 1048576 bytes and an image of 1000 16-bit pixels takes 2000, so 524 whole
// images fit and the remaining 576 bytes go unused. The pixels lent must be exactly 524 * 1000.
// Adapter and store are declared ahead of the rings because the rings use them and must be
// destroyed first.
TEST_F(CallbackTest, RingOverTheAllocatorAdapterReachesTheTransport) {
  SetBudget(1);
  TCircBufAllocatorIF adapter(TAcqMemDll::Callback, transport);
  TCircularBufferPointerAcquisitionMemoryStore<unsigned short> store(1000, Listener());
  {
    TCircularBufferType<unsigned short> ring(&store, &adapter, 1000, 1);
    EXPECT_EQ(ring.GetNumberImages(), 524u);
    EXPECT_EQ(LentPixels(), 524u * 1000);
    EXPECT_TRUE(ring.IsMemoryAllocated());
    EXPECT_EQ(static_cast<void*>(ring.GetImagePointer(0)), Storage());
    // A budget beyond the transport's storage: the transport refuses.
    SetBudget(kStorageMiB + 1);
    // The constructor does not report the refusal itself: the ring exists without memory, and
    // IsMemoryAllocated has to be asked before its images are touched.
    TCircularBufferType<unsigned short> refused(&store, &adapter, 1000, 1);
    EXPECT_FALSE(refused.IsMemoryAllocated());
  }
  // Both rings gave their memory back: the next one is lent the storage.
  SetBudget(1);
  TCircularBufferType<unsigned short> next(&store, &adapter, 1000, 1);
  EXPECT_EQ(static_cast<void*>(next.GetImagePointer(0)), Storage());
}

// The spooler and the pixels cross as untyped pointers, so mPixelBytes alone decides which type
// they are cast back to. Exactly 2 selects the 16-bit spooler, and the other values tried, zero
// and a negative one included, select the 32-bit one.
TEST_F(CallbackTest, SpoolerWidthFollowsThePixelBytes) {
  TMultiSpooler<unsigned int> wide(Stem("wide").c_str(), kDataFileBytes, 2, 16);
  TMultiSpooler<unsigned short> narrow(Stem("narrow").c_str(), kDataFileBytes, 2, 16);
  unsigned short narrowPixels[1] = {1};
  unsigned int widePixels[1] = {1};
  for (int bytes : {4, 0, 1, 3, -2, 2}) {
    AMCallback record{};
    // The spooler and the data must be of the width that mPixelBytes will select, since nothing
    // past this point can check the cast.
    record.mSpooler = bytes == 2 ? static_cast<void*>(&narrow) : static_cast<void*>(&wide);
    record.mPixelBytes = bytes;
    // The image number is the byte value plus 10, so the index files tell which call went where:
    // -2 is seen as image 8, 0 as image 10 and 2 as image 12.
    record.mArgument1 = static_cast<uint32_t>(bytes + 10);
    record.mData = bytes == 2 ? static_cast<void*>(narrowPixels) : static_cast<void*>(widePixels);
    record.mArgument2 = 1;
    TAcqMemDll::Callback(kAMSpool, &record);
    EXPECT_EQ(record.mResult, 1) << bytes;
  }
  EXPECT_EQ(IndexedImages(Stem("wide")), (std::vector<unsigned int>{14, 10, 11, 13, 8}));
  EXPECT_EQ(IndexedImages(Stem("narrow")), std::vector<unsigned int>{12});
}

// The record names a real allocator, listener and spooler, and the budget would allow a lending. A
// code wrongly matched to an operation would therefore leave a trace in the lendings, the notices
// or the index.
TEST_F(CallbackTest, CodesOutsideTheTableDoNothing) {
  TMultiSpooler<unsigned int> spooler(Stem("untouched").c_str(), kDataFileBytes, 2, 16);
  SetBudget(1);
  const int lendings = Lendings();
  for (int code : {-1, 14, 99}) {
    AMCallback record{};
    record.mAllocator = transport;
    record.mListener = Listener();
    record.mSpooler = &spooler;
    record.mPixelBytes = 4;
    TAcqMemDll::Callback(code, &record);
    EXPECT_EQ(record.mResult, 0) << code;
    EXPECT_EQ(record.mArgument1, 0u) << code;
  }
  // Known codes whose target is null, and a null record: the callback must return without
  // following the pointers. The checks after these calls cover both groups.
  AMCallback empty{};
  TAcqMemDll::Callback(kAMSpool, &empty);  // no spooler named
  TAcqMemDll::Callback(kAMAllocate32, &empty);
  TAcqMemDll::Callback(kAMNewData, &empty);
  TAcqMemDll::Callback(kAMSpool, nullptr);
  EXPECT_EQ(Lendings(), lendings);
  EXPECT_TRUE(notices.Notices().empty());
  EXPECT_TRUE(IndexedImages(Stem("untouched")).empty());
}

// Stems travel in buffers of kAMStemLength characters: a longer stem reaches
// the caller cut to fit, terminated.
TEST_F(CallbackTest, StemsAreCopiedWithinTheirBuffer) {
  // The longest stem that survives whole has 239 characters, which leaves one place for the
  // terminator. The pair of 239 and 300 characters stands on either side of that limit.
  struct Case {
    std::string stem;
    std::string expected;
  };
  const Case cases[] = {
      {"/data/run7/spool", "/data/run7/spool"},
      {std::string(239, 'a'), std::string(239, 'a')},
      {std::string(300, 'b'), std::string(239, 'b')},
      {"", ""},
  };
  for (const Case& c : cases) {
    TSingleSpooler<unsigned int, unsigned int> spooler(c.stem.c_str());
    TSpoolerIF<unsigned int> adapter(TAcqMemDll::Callback, &spooler);
    // The buffer is 16 characters longer than a stem may use and filled with '#'. A missing
    // terminator would bring those marks into the compared string, and a copy running over would
    // replace the first one past the limit.
    std::vector<char> buffer(kAMStemLength + 16, '#');
    adapter.GetStem(buffer.data());
    EXPECT_EQ(std::string(buffer.data()), c.expected) << c.stem.size();
    EXPECT_EQ(buffer[kAMStemLength], '#') << "nothing written beyond the stem buffer";
  }
}

// One word carries the size, so it is taken modulo 2^32: 4 GiB reads back as 0, 4 GiB plus 5 as 5,
// while 0xFFFFFFFF is the largest size that comes back unchanged.
TEST(ConfigurationWordsTest, FileSizeCrossesAsItsLow32Bits) {
  struct Case {
    uint64_t fileSize;
    uint64_t readBack;
  };
  const Case cases[] = {{31457280, 31457280}, {4ull << 30, 0}, {(4ull << 30) + 5, 5}, {0xFFFFFFFFull, 0xFFFFFFFFull}};
  for (const Case& c : cases) {
    TAcquisitionSetupConfiguration config;
    config.mFileSize = c.fileSize;
    EXPECT_EQ(FromAMConfiguration(ToAMConfiguration(config)).mFileSize, c.readBack) << c.fileSize;
  }
}

// The order of the words is a contract between both sides, so the fields get values that differ
// from one another and a swap of two neighbours shows. The file size fits in 32 bits here, which
// the round trip needs.
TEST(ConfigurationWordsTest, WordsFollowTheirOrderAndSurviveARoundTrip) {
  TAcquisitionSetupConfiguration config;
  config.mCompress = false;
  config.mMultiFile = true;
  config.mFilesPerDirectory = 7;
  config.mFileSize = 1234;
  config.mSpoolFormat = 2;
  config.mHeight = 11;
  config.mWidth = 12;
  config.mNoiseThreshold = 1.5f;
  config.mBaseline = -3;
  config.mQuantumEfficiency = 0.25f;
  config.mAccumulations = 9;
  const TAMConfiguration words = ToAMConfiguration(config);
  float threshold = 0;
  // Word 11 holds the bits of the float, not its value converted to an integer, so the bits are
  // copied out. The baseline of -3 likewise crosses as its two's complement and is read back
  // through a signed cast.
  std::memcpy(&threshold, &words.mWords[11], sizeof threshold);
  EXPECT_EQ(words.mWords[0], 0u);
  EXPECT_EQ(words.mWords[1], 1u);
  EXPECT_EQ(words.mWords[2], 7u) << "files per directory before the file size";
  EXPECT_EQ(words.mWords[3], 1234u);
  EXPECT_EQ(words.mWords[4], 2u);
  EXPECT_EQ(words.mWords[5], 11u) << "height before width";
  EXPECT_EQ(words.mWords[6], 12u);
  EXPECT_EQ(threshold, 1.5f);
  EXPECT_EQ(static_cast<int32_t>(words.mWords[15]), -3);
  EXPECT_EQ(words.mWords[18], 9u);
  // The words are compared rather than the configurations: a byte comparison then covers every
  // word, those of fields not set here included, and meets no padding of the configuration type.
  const TAMConfiguration again = ToAMConfiguration(FromAMConfiguration(words));
  EXPECT_EQ(std::memcmp(&again, &words, sizeof words), 0);
}

class FlatInterfaceTest : public TransportRingTest {};

TEST_F(FlatInterfaceTest, StoreAndRingCallsAnswerZeroOrOne) {
  SetBudget(1);
  TInternalAcquisitionMemoryStoreAllocator<unsigned int> memory(2, 4);
  TFixedAcquisitionMemoryStore<unsigned int> store(&memory, nullptr);
  TCircularBufferType<unsigned int> ring(&store, transport, 2, 1);
  void* storeHandle = &store;
  void* ringHandle = &ring;
  // A void pointer must be cast back to the type it was made from. The copy functions are given
  // the typed ring, while the image count and the new-image call are given its TCircularBuffer
  // base, whose address need not be the same.
  void* ringFace = static_cast<TCircularBuffer*>(&ring);

  unsigned int wide[2] = {};
  unsigned short narrow[2] = {};
  // The ring's copy functions answer 0 for a copied frame and 1 for none, the opposite of the
  // store's GetData below, where 1 is success.
  EXPECT_EQ(AMCircularBufferCopyLatestDataULToUL(ringHandle, wide), 1) << "no frame yet";
  EXPECT_EQ(AMCircularBufferCopyLatestDataULToUS(ringHandle, narrow), 1);
  // 0x10007 does not fit in 16 bits. The narrow copy must keep the low half, 7, rather than clamp
  // to 0xFFFF, and the wide copy in the store must keep it all.
  ring.GetImagePointer(0)[0] = 0x10007;
  AMCircularBufferNewImagesAcquired(ringFace, 1);
  EXPECT_EQ(AMCircularBufferGetNumberImages(ringFace), ring.GetNumberImages());
  EXPECT_EQ(AMCircularBufferCopyLatestDataULToUS(ringHandle, narrow), 0);
  EXPECT_EQ(narrow[0], 7u);

  unsigned int* dest = wide;
  // The image was announced to the ring alone, so finding it in the store shows that the ring
  // passed it on. Image 3 has not been acquired and a null destination has no place for the
  // pixels: both are answered with 0.
  EXPECT_EQ(AMAcquisitionMemoryStoreULGetData(storeHandle, 0, &dest), 1);
  EXPECT_EQ(wide[0], 0x10007u);
  EXPECT_EQ(AMAcquisitionMemoryStoreULGetData(storeHandle, 3, &dest), 0);
  EXPECT_EQ(AMAcquisitionMemoryStoreULGetData(storeHandle, 0, nullptr), 0);
  unsigned int first = 0, last = 0;
  AMAcquisitionMemoryStoreULGetAvailableImages(storeHandle, first, last);
  EXPECT_EQ(last, 1u);
  // The pointer obtained is the store's own memory, not a copy, and each obtain is paired with a
  // release.
  EXPECT_EQ(AMAcquisitionMemoryStoreULObtainImagePtr(storeHandle, 0), memory.GetStore(0));
  AMAcquisitionMemoryStoreULReleaseImagePtr(storeHandle, 0);

  // The transport lends the 16-bit ring the storage the 32-bit one is done
  // with.
  TInternalAcquisitionMemoryStoreAllocator<unsigned short> memory16(2, 4);
  TFixedAcquisitionMemoryStore<unsigned short> store16(&memory16, nullptr);
  TCircularBufferType<unsigned short> ring16(&store16, transport, 2, 1);
  EXPECT_EQ(AMCircularBufferCopyLatestDataUSToUL(&ring16, wide), 1);
  // The highest bit is set so that a widening that extended the sign would give 0xFFFFFFFF instead
  // of 0xFFFF.
  ring16.GetImagePointer(0)[1] = 0xFFFF;
  ring16.NewImagesAcquired(1);
  EXPECT_EQ(AMCircularBufferCopyLatestDataUSToUL(&ring16, wide), 0);
  EXPECT_EQ(wide[1], 0xFFFFu);
  EXPECT_EQ(AMCircularBufferCopyLatestDataUSToUS(&ring16, narrow), 0);
  unsigned short* dest16 = narrow;
  EXPECT_EQ(AMAcquisitionMemoryStoreUSGetData(&store16, 0, &dest16), 1);
  AMAcquisitionMemoryStoreUSGetAvailableImages(&store16, first, last);
  // One image has been acquired, number 0, so number 1 gives null. The release for it must simply
  // return.
  EXPECT_EQ(AMAcquisitionMemoryStoreUSObtainImagePtr(&store16, 1), nullptr);
  AMAcquisitionMemoryStoreUSReleaseImagePtr(&store16, 1);
}

// Results 0 to 3 have fixed translations. For 4 and 5 the test leaves the exact numbers open and
// asks that they differ from those four and from each other, so a caller can still tell them
// apart.
TEST_F(FlatInterfaceTest, SetupResultsAreTranslated) {
  EXPECT_EQ(AMTranslateSetupResult(0), 0);
  EXPECT_EQ(AMTranslateSetupResult(1), 2) << "no store memory";
  EXPECT_EQ(AMTranslateSetupResult(2), 4);
  EXPECT_EQ(AMTranslateSetupResult(3), 5) << "no transfer-ring memory";
  const int spooled[] = {AMTranslateSetupResult(4), AMTranslateSetupResult(5)};
  for (int r : spooled) {
    EXPECT_NE(r, 0);
    EXPECT_NE(r, 2);
    EXPECT_NE(r, 4);
    EXPECT_NE(r, 5);
  }
  EXPECT_NE(spooled[0], spooled[1]);
  // Setting a null handle, even twice running, must return normally; there is no result to check.
  AMSetThreadHandle(nullptr);
  AMSetThreadHandle(nullptr);
}

}  // namespace
