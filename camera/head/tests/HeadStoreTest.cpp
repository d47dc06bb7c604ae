// The head data store's layers over a bank of four 64 KiB chips: the device's
// addressing across chips and its write protection, the field list, named
// files, the cache and the compressed records, which Python's zlib reads and
// writes too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AdditionalData.h"
#include "AdditionalDataEEPROM.h"
#include "AdditionalDataPatternFile.h"
#include "HeadBankBus.h"
#include "KelvoException.h"
#include "KelvoTestFiles.h"

namespace {

using Block = HeadBankBus::Block;
// The order here is the order of the store's bytes: store byte 65536 is byte 0 of 0x53, and 0x56
// follows 0x53 although the bus addresses leave a gap.
const std::vector<uint8_t> kChips = {0x52, 0x53, 0x56, 0x57};
constexpr uint32_t kChipSize = 65536;
constexpr uint32_t kCapacity = 4 * kChipSize;

// The length is passed along with the pointer, so zero bytes inside the text are kept and no
// terminator is added.
TAdditionalDataArray Bytes(const std::string& text) {
  return TAdditionalDataArray(text.data(), static_cast<uint32_t>(text.size()));
}
std::string Text(const TAdditionalDataArray& a) {
  return std::string(reinterpret_cast<const char*>(a.GetStartAddress()), a.Size());
}

// The controller's chain, built over a formatted bank unless told otherwise.
struct Bank {
  // Members are destroyed in reverse order, so the layers go from the top down and the bus and
  // chip list, which the device was given by pointer, go last. Keep the declarations in this
  // order.
  HeadBankBus bus;
  std::vector<TAdditionalDataEEPROM::EepromInfo> list;
  std::unique_ptr<TAdditionalDataEEPROM> device;
  std::unique_ptr<TAdditionalData> fields;
  std::unique_ptr<TAdditionalDataPatternFile> files;
  std::unique_ptr<TAdditionalDataPatternFileDecorator> forward;
  std::unique_ptr<TAdditionalDataPatternFileCache> cache;
  std::unique_ptr<TAdditionalDataPatternFileCompress> compress;

  explicit Bank(bool formatted = true) {
    for (uint8_t chip : kChips) {
      list.push_back({chip, kChipSize});
      bus.AddChip(chip, kChipSize);
    }
    // Formatting puts the version pair 1, 1 in store bytes 0 to 3 and a zero field type in bytes 4
    // and 5, which leaves an empty field list. The field layer is not made here, because its
    // constructor throws on a blank bank.
    if (formatted) bus.Format(kChips[0]);
    device = std::make_unique<TAdditionalDataEEPROM>(&bus, &list);
  }
  // Makes the layers above the device anew, as after a restart: the chips keep their bytes, while
  // the cache is lost and the field list is scanned again. The upper layers are released first
  // because each was built on a pointer to the one below.
  void Build() {
    compress.reset();
    cache.reset();
    forward.reset();
    files.reset();
    fields = std::make_unique<TAdditionalData>(device.get());
    files = std::make_unique<TAdditionalDataPatternFile>(fields.get());
    forward = std::make_unique<TAdditionalDataPatternFileDecorator>(files.get());
    cache = std::make_unique<TAdditionalDataPatternFileCache>(forward.get());
    compress = std::make_unique<TAdditionalDataPatternFileCompress>(cache.get());
  }
};

TEST(HeadStoreDevice, TransfersSplitAtChipBoundariesAndStopAtTheCapacity) {
  Bank bank;
  TAdditionalDataArray data = Bytes("0123456789");
  bank.bus.bankProtected = false;
  bank.bus.blocks.clear();
  // Field address 65530 is store byte 65534: two bytes on the first chip,
  // eight on the second.
  EXPECT_EQ(bank.device->Write(65530, data), 0u);
  // Writes to the protection switch are not recorded as blocks, so just the two data transfers
  // show up here.
  EXPECT_EQ(bank.bus.blocks, (std::vector<Block>{{true, 0x52, 0xFFFE, 2}, {true, 0x53, 0, 8}}));
  EXPECT_EQ(std::string(bank.bus.chips[0x52].end() - 2, bank.bus.chips[0x52].end()), "01");
  EXPECT_EQ(std::string(bank.bus.chips[0x53].begin(), bank.bus.chips[0x53].begin() + 8), "23456789");
  TAdditionalDataArray back(10);
  bank.bus.blocks.clear();
  EXPECT_EQ(bank.device->Read(65530, back), 0u);
  EXPECT_EQ(Text(back), "0123456789");
  EXPECT_EQ(bank.bus.blocks, (std::vector<Block>{{false, 0x52, 0xFFFE, 2}, {false, 0x53, 0, 8}}));

  // A whole chip is one block call.
  TAdditionalDataArray chip(kChipSize);
  bank.bus.blocks.clear();
  // Field addresses start after the four version bytes, so 65532 is store byte 65536, the very
  // start of the second chip, and the read crosses no boundary.
  EXPECT_EQ(bank.device->Read(kChipSize - 4, chip), 0u);
  EXPECT_EQ(bank.bus.blocks, (std::vector<Block>{{false, 0x53, 0, kChipSize}}));

  // With the four version bytes added, the first case ends at 262130 + 4 + 10 = 262144, the
  // capacity, and the second at 262145. In the third, 0xFFFFFFF0 + 32 wraps to 16 in 32 bits, so
  // comparing the bare sum with the capacity would let it through.
  struct Case {
    uint32_t address, size;
    unsigned int result;
  } cases[] = {
      {kCapacity - 4 - 10, 10, 0},  // ends exactly at the capacity
      {kCapacity - 4 - 9, 10, 2},   // one byte more
      {0xFFFFFFF0u, 32, 2},         // an address whose sum wraps
      {0, 0, 3},                    // nothing to move
  };
  for (const Case& c : cases) {
    TAdditionalDataArray a(c.size);
    EXPECT_EQ(bank.device->Read(c.address, a), c.result) << c.address << "+" << c.size;
    EXPECT_EQ(bank.device->Write(c.address, a), c.result) << c.address << "+" << c.size;
  }
}

TEST(HeadStoreDevice, EachWrittenBlockOpensTheBankAndClosesItAfter) {
  Bank bank;
  TAdditionalDataArray data = Bytes("abc");
  EXPECT_EQ(bank.device->Write(0, data), 0u);
  EXPECT_TRUE(bank.bus.bankProtected);
  // One switch write opens the bank and one closes it, as three bytes at the start fit in a single
  // block.
  EXPECT_EQ(bank.bus.protectionWrites, 2);
  EXPECT_EQ(std::string(bank.bus.chips[0x52].begin() + 4, bank.bus.chips[0x52].begin() + 7), "abc");

  // Protection that cannot be switched off: nothing is written.
  bank.bus.protectionFails = true;
  bank.bus.blocks.clear();
  EXPECT_EQ(bank.device->Write(0, data), 1u);
  EXPECT_TRUE(bank.bus.blocks.empty());
  // A refused block leaves the bank open, and the transfer stops there.
  bank.bus.protectionFails = false;
  bank.bus.failWrites = 1;
  TAdditionalDataArray across(12);
  // The twelve bytes would split into 2 on 0x52 and 10 on 0x53. The bus records a block before
  // refusing it, so a count of one means the second chip was never tried.
  EXPECT_EQ(bank.device->Write(65530, across), 1u);
  EXPECT_EQ(bank.bus.blocks.size(), 1u);
  EXPECT_FALSE(bank.bus.bankProtected);
}

TEST(HeadStoreDevice, ConstructionRefusesWhatCannotBeABank) {
  HeadBankBus bus;
  // A bank has to hold at least the four version bytes: a total of 3 is refused and 4 is accepted,
  // even though no field would fit.
  std::vector<TAdditionalDataEEPROM::EepromInfo> empty, tiny = {{0x52, 3}}, fine = {{0x52, 4}};
  struct Case {
    TI2CInterface* bus;
    std::vector<TAdditionalDataEEPROM::EepromInfo>* list;
    const char* text;
  } cases[] = {
      {nullptr, &fine, "TAdditionalDataEEPROM parameter (i2cInterface) is invalid"},
      {&bus, nullptr, "TAdditionalDataEEPROM parameter (EepromInfoList) is invalid"},
      {&bus, &empty, "TAdditionalDataEEPROM parameter (EepromInfoList) invalid size"},
      {&bus, &tiny, "TAdditionalDataEEPROM parameter (EepromInfoList) invalid size"},
  };
  for (const Case& c : cases) {
    try {
      TAdditionalDataEEPROM device(c.bus, c.list);
      // Records the failure without leaving the function, so the remaining cases still run.
      ADD_FAILURE() << c.text;
    } catch (const TKelvoException& e) {
      EXPECT_STREQ(e.GetText(), c.text);
      EXPECT_EQ(e.GetCode(), 100);
    }
  }
  EXPECT_NO_THROW(TAdditionalDataEEPROM(&bus, &fine));
}

TEST(HeadStoreFields, ABlankBankCannotBeOpenedUntilFormatted) {
  Bank bank(false);
  try {
    TAdditionalData fields(bank.device.get());
    ADD_FAILURE() << "a blank bank opened";
  } catch (const TKelvoException& e) {
    EXPECT_STREQ(e.GetText(), "TAdditionalData invalid version information");
    EXPECT_EQ(e.GetCode(), 5);
  }
  // Goes through the device, since no field layer can exist yet. Together with the two zero bytes
  // written at field address 0 below, it brings a blank bank to the state that Format sets
  // directly on the chip.
  EXPECT_EQ(bank.device->SetVersionInfo({1, 1}), 0u);
  TAdditionalDataArray mark(2);
  mark.GetStartAddress()[0] = mark.GetStartAddress()[1] = 0;
  EXPECT_EQ(bank.device->Write(0, mark), 0u);
  TAdditionalData fields(bank.device.get());
  EXPECT_EQ(fields.Count(), 0u);
}

TEST(HeadStoreFields, FieldsAreAppendedAndReadByIndexAndOffset) {
  Bank bank;
  bank.Build();
  // Each byte holds its own offset, so a slice read from the wrong place cannot match. The leading
  // zero byte also shows that the data is not treated as C text.
  std::string hundred(100, '\0');
  for (int i = 0; i < 100; ++i) hundred[i] = static_cast<char>(i);
  TAdditionalDataArray data = Bytes(hundred), empty;
  // Empty data and an unknown field type are refused without using up an index: the two writes
  // that follow become fields 0 and 1, and the final count is 2.
  EXPECT_EQ(bank.fields->WriteFieldData(IAdditionalData::FieldPatternFile, 1, empty), 6u);
  EXPECT_EQ(bank.fields->WriteFieldData(static_cast<IAdditionalData::FieldType>(2), 1, data), 4u);
  EXPECT_EQ(bank.fields->WriteFieldData(IAdditionalData::FieldPatternFile, 1, data), 0u);
  EXPECT_EQ(bank.fields->WriteFieldData(IAdditionalData::FieldPatternFile, 7, data), 0u);

  TAdditionalDataArray out;
  // The last two arguments are offset and length, and a length of 0 means up to the end of the
  // field: offset 32 gives the 68 bytes from 32 to 99.
  EXPECT_EQ(bank.fields->ReadFieldData(0, out, 32, 0), 0u);
  EXPECT_EQ(Text(out), hundred.substr(32));
  EXPECT_EQ(bank.fields->ReadFieldData(1, out, 10, 5), 0u);
  EXPECT_EQ(Text(out), hundred.substr(10, 5));
  EXPECT_EQ(bank.fields->ReadFieldData(2, out, 0, 0), 5u);
  EXPECT_EQ(bank.fields->ReadFieldData(0, out, 0, 101), 6u);
  // A range running past the field is refused, not read from the next one.
  EXPECT_EQ(bank.fields->ReadFieldData(0, out, 101, 0), 6u);
  // The offset alone is inside the field, but 90 + 20 = 110 passes its 100 bytes. The range is
  // refused whole, not shortened to the ten bytes that exist.
  EXPECT_EQ(bank.fields->ReadFieldData(0, out, 90, 20), 6u);
  unsigned short type = 0, identifier = 0;
  EXPECT_EQ(bank.fields->GetFieldTypeInfo(1, type, identifier), 0u);
  EXPECT_EQ(identifier, 7u);

  // A new field store finds both from the chips.
  TAdditionalData again(bank.device.get());
  EXPECT_EQ(again.Count(), 2u);
  EXPECT_EQ(again.ReadFieldData(1, out, 0, 0), 0u);
  EXPECT_EQ(Text(out), hundred);
}

TEST(HeadStoreFields, HeaderScanEndsAtSizesTheBankCannotHold) {
  // A header claiming more than the rest of the bank ends the list before
  // it: the store opens with the fields ahead of it.
  Bank bank;
  bank.Build();
  TAdditionalDataArray data = Bytes("first");
  ASSERT_EQ(bank.fields->WriteFieldData(IAdditionalData::FieldPatternFile, 1, data), 0u);
  // Type 1, identifier 1 and the size 0xFFFFFFF0, low byte first. Added to the end of this header
  // at field address 21, the size wraps to 5 in 32 bits, so a scan that trusted the sum would jump
  // backwards.
  const uint8_t bad[8] = {1, 0, 1, 0, 0xF0, 0xFF, 0xFF, 0xFF};
  // The first field takes 8 header bytes and 5 of data, so the next header belongs at field
  // address 13, which is store byte 17.
  std::memcpy(bank.bus.chips[0x52].data() + 4 + 13, bad, sizeof bad);
  TAdditionalData fields(bank.device.get());
  EXPECT_EQ(fields.Count(), 1u);

  // A last field ending fewer than eight bytes before the end: the header
  // after it cannot be read.
  Bank full;
  // The header fills store bytes 4 to 11 and the data runs from 12 to 262138. The next header
  // would start at 262139, where 5 bytes remain of the 8 it needs. Unlike an oversized claim, this
  // makes the constructor throw.
  const uint32_t size = kCapacity - 4 - 8 - 5;
  const uint8_t header[8] = {1, 0, 1, 0, static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), 0};
  std::memcpy(full.bus.chips[0x52].data() + 4, header, sizeof header);
  EXPECT_THROW(TAdditionalData fields(full.device.get()), TKelvoException);
}

TEST(HeadStorePatternFiles, NamesUpToThirtyTwoBytesFindTheirFile) {
  Bank bank;
  bank.Build();
  const std::string name32(32, 'n');
  TAdditionalDataArray data = Bytes("content"), out;
  TAdditionalDataArray longest = Bytes(name32), tooLong = Bytes(name32 + "x"), none, padded = Bytes("short");
  EXPECT_EQ(bank.files->WritePatternFile(longest, data), 0u);
  // A name of 33 bytes and an empty one share the result 2, while a good name with empty content
  // gives 3. None of them stores anything: the listing at the end finds one file.
  EXPECT_EQ(bank.files->WritePatternFile(tooLong, data), 2u);
  EXPECT_EQ(bank.files->WritePatternFile(none, data), 2u);
  TAdditionalDataArray nothing;
  EXPECT_EQ(bank.files->WritePatternFile(padded, nothing), 3u);
  EXPECT_EQ(bank.files->ReadPatternFile(longest, out), 0u);
  EXPECT_EQ(Text(out), "content");
  // The first 31 bytes of a stored 32-byte name must not match it. A name of full length leaves no
  // room for a terminator, so the comparison has to cover all 32 bytes.
  TAdditionalDataArray prefix = Bytes(name32.substr(0, 31));
  EXPECT_EQ(bank.files->ReadPatternFile(prefix, out), 4u);
  std::vector<TAdditionalDataArray> names;
  EXPECT_EQ(bank.files->GetAllPatternFilenames(names), 0u);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(Text(names[0]), name32);
}

TEST(HeadStorePatternFiles, TheChainServesCachedFilesAndTheFirstStoredAfterARebuild) {
  Bank bank;
  bank.Build();
  TAdditionalDataArray name = Bytes("a.pat"), one = Bytes("x"), first = Bytes("first"), second = Bytes("second");
  TAdditionalDataArray out;
  EXPECT_EQ(bank.compress->WritePatternFile(name, one), 0u);
  EXPECT_EQ(bank.compress->ReadPatternFile(name, out), 0u);
  EXPECT_EQ(Text(out), "x");

  TAdditionalDataArray other = Bytes("b.pat");
  EXPECT_EQ(bank.compress->WritePatternFile(other, first), 0u);
  // A second write under the same name appends another record and leaves the first in place. The
  // cache answers with the newest content, which is why the result changes to "first" once the
  // layers are rebuilt.
  EXPECT_EQ(bank.compress->WritePatternFile(other, second), 0u);
  bank.bus.blocks.clear();
  EXPECT_EQ(bank.compress->ReadPatternFile(other, out), 0u);
  EXPECT_EQ(Text(out), "second");
  EXPECT_TRUE(bank.bus.blocks.empty()) << "a cache hit reads nothing from the chips";

  bank.Build();
  EXPECT_EQ(bank.compress->ReadPatternFile(other, out), 0u);
  EXPECT_EQ(Text(out), "first");
  EXPECT_FALSE(bank.bus.blocks.empty());
  // The key is the name exactly: padded to 32 bytes it is another key, and
  // the store beneath finds the same file under it.
  TAdditionalDataArray padded(32);
  std::memset(padded.GetStartAddress(), 0, 32);
  std::memcpy(padded.GetStartAddress(), "b.pat", 5);
  EXPECT_EQ(bank.compress->ReadPatternFile(padded, out), 0u);
  EXPECT_EQ(Text(out), "first");
  // The padded read above may have left entries of its own. Clearing the cache layer directly,
  // without a rebuild, keeps the field list and drops just the cached contents.
  bank.cache->Clear();
  bank.bus.blocks.clear();
  EXPECT_EQ(bank.compress->ReadPatternFile(other, out), 0u);
  EXPECT_FALSE(bank.bus.blocks.empty()) << "a cleared cache asks the chips again";
}

TEST(HeadStorePatternFiles, DamagedRecordsAreRefused) {
  TAdditionalDataArray record, out;
  ASSERT_EQ(TAdditionalDataPatternFileCompress::Compress(Bytes("pattern text\n"), record), 0u);
  EXPECT_EQ(TAdditionalDataPatternFileCompress::Expand(record, out), 0u);
  EXPECT_EQ(Text(out), "pattern text\n");

  const std::string good = Text(record);
  // Changes one byte in a copy of the good record, so a refusal can be put down to that byte.
  auto with = [&](size_t at, char byte) {
    std::string s = good;
    s[at] = byte;
    return s;
  };
  // A record is an 8-byte header followed by the stream: magic from byte 0, version at 2, size in
  // bytes 4 to 7 with the low byte first. The text has 13 bytes, so the size cases claim 14 and
  // 12. Setting byte 7 to 2 adds 33554432 to the size, and byte 12 lies inside the stream.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"shorter than a header", good.substr(0, 7)},
      {"wrong magic", with(0, 0x4D)},
      {"wrong record version", with(2, 2)},
      {"size larger than the stream", with(4, static_cast<char>(good[4] + 1))},
      {"size smaller than the stream", with(4, static_cast<char>(good[4] - 1))},
      {"size above the limit", with(7, 0x02)},
      {"stream cut short", good.substr(0, good.size() - 3)},
      {"stream damaged", with(12, static_cast<char>(good[12] ^ 0x55))},
  };
  for (const Case& c : cases) {
    TAdditionalDataArray bad = Bytes(c.bytes);
    EXPECT_EQ(TAdditionalDataPatternFileCompress::Expand(bad, out), 1u) << c.what;
  }

  // Through the chain the refusal is the store's 1.
  Bank bank;
  bank.Build();
  TAdditionalDataArray name = Bytes("bad.pat"), stored = Bytes(good.substr(0, 7));
  // Written one layer below the compression, which would otherwise wrap these seven bytes in a
  // valid record of their own.
  ASSERT_EQ(bank.files->WritePatternFile(name, stored), 0u);
  EXPECT_EQ(bank.compress->ReadPatternFile(name, out), 1u);
}

// Python's zlib reads the records the chain stored, and the chain reads
// records Python wrote into a bank image.
TEST(HeadStorePatternFiles, PythonZlibReadsOurRecordsAndWritesRecordsWeRead) {
  Bank bank;
  bank.Build();
  std::string big;
  // Lines of 17 or 18 bytes make 89480 bytes in all, more than a whole chip before compression,
  // and repetitive enough to shrink well.
  for (int i = 0; i < 5000; ++i) big += "LOOP " + std::to_string(i % 97) + " 0x3F 0x1C\n";
  TAdditionalDataArray n1 = Bytes("one.pat"), n2 = Bytes("tiny.txt"), c1 = Bytes(big), c2 = Bytes("Z");
  ASSERT_EQ(bank.compress->WritePatternFile(n1, c1), 0u);
  ASSERT_EQ(bank.compress->WritePatternFile(n2, c2), 0u);
  const std::string dir = KelvoTest::UniqueDir("head_store");
  const std::string image = dir + "/bank.bin", expected = dir + "/one.expected";
  // Joined in list order, the chips form one file in which an offset equals the store byte, so the
  // script needs no knowledge of chip boundaries.
  const std::vector<uint8_t> bytes = bank.bus.Image(kChips);
  ASSERT_TRUE(KelvoTest::WriteFile(image, std::string(bytes.begin(), bytes.end())));
  ASSERT_TRUE(KelvoTest::WriteFile(expected, big));
  int status = -1;
  std::string out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + HEAD_STORE_RECORDS + " expand " + image +
                                              " " + expected + " 2>&1",
                                          &status);
  EXPECT_EQ(status, 0) << out;
  // The script reports name and size, then "same" for the file equal to the expected text, or the
  // bytes in hex: 5a is the letter Z.
  EXPECT_EQ(out, "one.pat " + std::to_string(big.size()) + " same\ntiny.txt 1 5a\n");

  const std::string written = dir + "/python.bin";
  out = KelvoTest::RunCommand(std::string(KELVO_PYTHON) + " " + HEAD_STORE_RECORDS + " write " + written + " " +
                                  expected + " 2>&1",
                              &status);
  // Fatal, unlike the status check above, because the rest of the test reads the file this command
  // should have written.
  ASSERT_EQ(status, 0) << out;
  const std::vector<unsigned char> python = KelvoTest::ReadBytes(written);
  // Left unformatted so that the version and field headers come from Python's image alone. The
  // image must be in place before Build, whose field layer throws on a blank bank.
  Bank ours(false);
  ours.bus.SetImage(kChips, std::vector<uint8_t>(python.begin(), python.end()));
  ours.Build();
  TAdditionalDataArray got, name = Bytes("from_python.pat"), second = Bytes("empty_name_pad");
  EXPECT_EQ(ours.compress->ReadPatternFile(name, got), 0u);
  EXPECT_EQ(Text(got), big);
  EXPECT_EQ(ours.compress->ReadPatternFile(second, got), 0u);
  EXPECT_EQ(Text(got), "short\n");
}

}  // namespace
