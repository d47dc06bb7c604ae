// Firmware download to simulated FX2 and FX3 cameras, with HEX files made by
// objcopy so the parser is checked against an independent writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KelvoTestFiles.h"
#include "USBCameraManager.h"
#include "UsbFirmwareLoader.h"
#include "UsbTestFixture.h"

namespace {

// Downloads generated firmware files to simulated cameras and checks the returned status, the
// control requests sent and the memory they leave behind. A test plugs a camera in, calls
// Connect() to open it and make the loader, and then downloads a HEX file or an FX3 boot image
// from its own folder. The camera has to be there before Connect(), which opens device 0. The
// loader is handed callbacks into the fixture's device list, so its traffic shows up in the
// simulator's records.
constexpr unsigned kVendor = 0x136E;

class UsbFirmwareLoaderTest : public UsbTest {
 protected:
  // The base runs first, since it loads and resets the simulator. The folder carries the test's
  // name to keep the files of different tests apart.
  void SetUp() override {
    UsbTest::SetUp();
    mDir = KelvoTest::UniqueDir(std::string("fw_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    std::system(("rm -rf '" + mDir + "'").c_str());
    UsbTest::TearDown();
  }

  // Opens the device list on the (single) simulated camera and builds a
  // loader that talks to it through the list.
  void Connect() {
    mList = NewList();
    ASSERT_EQ(mList->OpenUSBDevice(0, &mHandle), 20002u);
    // The callbacks read mList and mHandle at the time of each call, so both must stay valid as
    // long as the loader is used. The camera count comes from a new TUSBCameraManager on each
    // call, not from one kept since Connect().
    mLoader = std::make_unique<TUsbFirmwareLoader>(
        [this](int request, int value, int index, int length, int direction, char* data) {
          // Value and index are cut to 16 bits here, so a 32-bit address has to arrive already
          // split between them.
          _VENDOR_OR_CLASS_REQUEST_CONTROL r{static_cast<uint8_t>(direction), 2, 0, 0, static_cast<uint8_t>(request),
                                             static_cast<uint16_t>(value), static_cast<uint16_t>(index)};
          return mList->VendorRequest(mHandle, length, nullptr, data, &r);
        },
        [this](unsigned char value) { return mList->ResetFX2(mHandle, value); },
        [this]() { return TUSBCameraManager(mList.get()).GetCount(); });
  }

  // Since 31 is odd, the bytes repeat only after 256: seed 7 gives 7, 38, 69 and so on. Data
  // stored at a wrong offset then fails the memory comparison, unless it is off by a multiple of
  // 256.
  std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>((i * 31 + seed) & 0xFF);
    return bytes;
  }

  // Intel HEX of the bytes at address, written by objcopy.
  std::string MakeHex(const std::vector<unsigned char>& bytes, unsigned address, const std::string& name) {
    std::string bin = mDir + "/" + name + ".bin", hex = mDir + "/" + name + ".hex";
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // objcopy reads the file.
    std::ofstream(bin, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    std::string command = std::string(KELVO_OBJCOPY) + " -I binary -O ihex --change-addresses " +
                          std::to_string(address) + " '" + bin + "' '" + hex + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return hex;
  }

  std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::string mDir;
  std::unique_ptr<CypressLibUsbDirect> mList;
  // Declared after mList and so destroyed before it, because its callbacks use the list.
  std::unique_ptr<TUsbFirmwareLoader> mLoader;
  int mHandle = 0;
};

TEST_F(UsbFirmwareLoaderTest, HexBelowTheLoaderLimitGoesToInternalRamBetweenProcessorResets) {
  int id = sim.add_device(1, kVendor, 0x8613, 0x0001);
  // The camera comes back as product 5 once its firmware starts, which the last check reads.
  sim.set_boot(id, 5, 0x0200, 2);
  auto code = Pattern(300, 7);
  std::string hex = MakeHex(code, 0x100, "low");
  Connect();
  sim.clear_records();
  EXPECT_EQ(mLoader->DownloadHex(hex), TUsbFirmwareLoader::USB_SUCCESS);

  std::vector<usbsim_record> writes;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    if (r.request == 0xA0) writes.push_back(r);
  // Hold, at least one data write and release make three. The check also keeps front() and back()
  // off an empty vector.
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes.front().value, 0xE600);
  EXPECT_EQ(writes.front().data[0], 1);
  EXPECT_EQ(writes.back().value, 0xE600);
  EXPECT_EQ(writes.back().data[0], 0);
  // The data writes lie between the hold and the release, and each must start within 0x100 to
  // 0x22B, the 300 bytes of the file.
  for (size_t i = 1; i + 1 < writes.size(); ++i) {
    EXPECT_EQ(writes[i].request_type, 0x40);
    EXPECT_GE(writes[i].value, 0x100);
    EXPECT_LT(writes[i].value, 0x100 + 300);
  }
  std::vector<unsigned char> ram(code.size());
  sim.read_memory(id, 0, 0x100, ram.data(), static_cast<unsigned>(ram.size()));
  EXPECT_EQ(ram, code);
  EXPECT_EQ(sim.get_boot_count(id), 1);
  EXPECT_EQ(sim.get_product(id), 5);
}

TEST_F(UsbFirmwareLoaderTest, RecordsAboveTheLimitGoThroughTheLoaderProgram) {
  int id = sim.add_device(1, kVendor, 0x8613, 0x0001);
  sim.set_boot(id, 5, 0x0200, 1);
  auto code = Pattern(1000, 3);
  std::string hex = MakeHex(code, 0x3000, "high");
  Connect();
  sim.clear_records();
  EXPECT_EQ(mLoader->DownloadHex(hex), TUsbFirmwareLoader::USB_SUCCESS);

  // The 0xAC read must come exactly once, with an answer above zero, before the first 0xA3 write
  // to external RAM.
  bool probed = false;
  int externalWrites = 0;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL)) {
    if (r.request == 0xAC) {
      EXPECT_FALSE(probed);
      EXPECT_EQ(r.request_type, 0xC0);
      EXPECT_GT(r.data[0], 0);
      probed = true;
    }
    if (r.request == 0xA3) {
      EXPECT_TRUE(probed) << "external RAM written before the loader answered";
      ++externalWrites;
    }
  }
  EXPECT_TRUE(probed);
  EXPECT_GT(externalWrites, 0);
  std::vector<unsigned char> ram(code.size());
  sim.read_memory(id, 1, 0x3000, ram.data(), static_cast<unsigned>(ram.size()));
  EXPECT_EQ(ram, code);
  std::vector<unsigned char> loader(16);
  sim.read_memory(id, 0, 0, loader.data(), 16);
  // The loader program sits at address 0 of internal RAM and is still there after the download, as
  // the file's own bytes went to external RAM.
  EXPECT_EQ(0, std::memcmp(loader.data(), TUsbFirmwareLoader::ExtRAMLoader()[0].data, 16));
}

TEST_F(UsbFirmwareLoaderTest, ALoaderThatAnswersZeroIsNotAnFx2) {
  int id = sim.add_device(1, kVendor, 0x8613, 0x0001);
  sim.set_loader_answer(id, 0);
  // The address lies above the limit, so the download needs the loader program and asks it.
  std::string hex = MakeHex(Pattern(64, 1), 0x2100, "zero");
  Connect();
  EXPECT_EQ(mLoader->DownloadHex(hex), TUsbFirmwareLoader::USB_NOT_A_FX2);
}

// A missing end record shows only after the last data record, so the whole file has to be parsed
// before the processor is put in reset.
TEST_F(UsbFirmwareLoaderTest, ABrokenHexFileIsRefusedBeforeAnyDeviceTraffic) {
  sim.add_device(1, kVendor, 0x8613, 0x0001);
  std::string text = ReadText(MakeHex(Pattern(100, 9), 0x40, "good"));
  const size_t end = text.find(":00000001FF");
  ASSERT_NE(end, std::string::npos);

  std::string badChecksum = text;
  // The first record holds 16 bytes: its checksum's last digit is at 1 + 8 + 32 + 1.
  char& digit = badChecksum[42];
  // The replacement is still a hex digit, so only the sum is wrong.
  digit = digit == '0' ? '1' : '0';
  // The added record has a valid checksum (0x02 + 0x04 + 0x01 = 0x07, and 0x100 - 0x07 = 0xF9), so
  // it is refused for its type.
  std::string extended = ":020000040001F9\n" + text;
  struct Case {
    const char* what;
    std::string content;
  };
  // The truncated case keeps the colon, the 8 header digits and 11 of the 32 data digits.
  const Case cases[] = {
      {"no end record", text.substr(0, end)},
      {"bad checksum", badChecksum},
      {"truncated record", text.substr(0, 20)},
      {"address extension", extended},
      {"empty", ""},
  };
  Connect();
  for (const Case& c : cases) {
    std::string path = mDir + "/broken.hex";
    std::ofstream(path, std::ios::trunc) << c.content;
    sim.clear_records();
    EXPECT_EQ(mLoader->DownloadHex(path), TUsbFirmwareLoader::USB_HEX_CORRUPTED) << c.what;
    EXPECT_EQ(sim.record_count(), 0u) << c.what;
  }
}

TEST_F(UsbFirmwareLoaderTest, ADeviceThatNeverComesBackFailsTheBoot) {
  int id = sim.add_device(1, kVendor, 0x8613, 0x0001);
  // The -1 keeps the camera away after the download, so a good file still ends in a failed boot.
  sim.set_boot(id, 5, 0x0200, -1);
  std::string hex = MakeHex(Pattern(32, 2), 0, "lost");
  Connect();
  EXPECT_EQ(mLoader->DownloadHex(hex), TUsbFirmwareLoader::USB_FX2_DIDNOT_BOOT_UP);
}

TEST_F(UsbFirmwareLoaderTest, MissingFilesAndRelativeFoldersAreNotOpened) {
  sim.add_device(1, kVendor, 0x8613, 0x0001);
  Connect();
  EXPECT_EQ(mLoader->DownloadHex(mDir + "/absent.hex"), TUsbFirmwareLoader::USB_CANNOT_OPEN_HEX);
  EXPECT_EQ(mLoader->DownloadImage(mDir + "/absent.img"), TUsbFirmwareLoader::USB_CANNOT_OPEN_HEX);
  // A relative folder yields no path at all, and the join adds a slash only where the folder lacks
  // one.
  EXPECT_EQ(TUsbFirmwareLoader::FirmwarePath("relative/config", "KelvoCam.hex"), "");
  EXPECT_EQ(TUsbFirmwareLoader::FirmwarePath("/etc/kelvo", "KelvoCam.hex"), "/etc/kelvo/KelvoCam.hex");
  EXPECT_EQ(TUsbFirmwareLoader::FirmwarePath("/etc/kelvo/", "KelvoCam.img"), "/etc/kelvo/KelvoCam.img");
  EXPECT_EQ(mLoader->DownloadHex(TUsbFirmwareLoader::FirmwarePath("config", "KelvoCam.hex")),
            TUsbFirmwareLoader::USB_CANNOT_OPEN_HEX);
}

// A "CY" boot image: signature, two control bytes, sections, terminator.
struct Fx3Image {
  std::vector<unsigned char> bytes{'C', 'Y', 0x1C, 0xB0};
  // Least significant byte first: 0x40001000 becomes 00 10 00 40.
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  // The length field counts 4-byte words, 1500 for 6000 bytes, so the size of data must be a
  // multiple of 4 or the field falls short of the bytes that follow.
  void Section(uint32_t address, const std::vector<unsigned char>& data) {
    Put32(static_cast<uint32_t>(data.size() / 4));
    Put32(address);
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  // A section of length 0 ends the image, and its address is the entry point.
  void End(uint32_t entry) {
    Put32(0);
    Put32(entry);
    Put32(0xDEADBEEF);  // checksum, not read
  }
};

TEST_F(UsbFirmwareLoaderTest, Fx3ImageGoesOutIn4096ByteChunksThenTheEntryPoint) {
  int id = sim.add_device(1, kVendor, 0xF3, 0);
  sim.set_boot(id, 0x12, 0x0100, 1);
  Fx3Image image;
  auto first = Pattern(6000, 4), second = Pattern(12, 8);
  image.Section(0x40001000, first);
  image.Section(0x0001FFF8, second);
  image.End(0x40000040);
  std::string path = mDir + "/KelvoCam.img";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.bytes.data()),
                                              static_cast<std::streamsize>(image.bytes.size()));
  Connect();
  sim.clear_records();
  EXPECT_EQ(mLoader->DownloadImage(path), TUsbFirmwareLoader::USB_SUCCESS);

  std::vector<usbsim_record> writes;
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL))
    if (r.request == 0xA0) writes.push_back(r);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[0].length, 4096);
  EXPECT_EQ(writes[0].value, 0x1000);
  EXPECT_EQ(writes[0].index, 0x4000);
  EXPECT_EQ(writes[1].length, 6000 - 4096);
  // The low half of the address goes in value and the high half in index: the second chunk starts
  // at 0x40001000 + 4096 = 0x40002000.
  EXPECT_EQ(writes[1].value, 0x2000);
  // The 12 bytes from 0x1FFF8 run past 0x20000 but still go out as one request, addressed by their
  // start.
  EXPECT_EQ(writes[2].value, 0xFFF8);
  EXPECT_EQ(writes[2].index, 0x0001);
  // A write without data carries the entry point.
  EXPECT_EQ(writes[3].length, 0);
  EXPECT_EQ(writes[3].value, 0x0040);
  EXPECT_EQ(writes[3].index, 0x4000);

  std::vector<unsigned char> memory(first.size());
  sim.read_memory(id, 2, 0x40001000u, memory.data(), static_cast<unsigned>(memory.size()));
  EXPECT_EQ(memory, first);
  EXPECT_EQ(sim.get_fx3_entry(id), 0x40000040L);
  EXPECT_EQ(sim.get_product(id), 0x12);
}

TEST_F(UsbFirmwareLoaderTest, Fx3ImageFaults) {
  int id = sim.add_device(1, kVendor, 0xF3, 0);
  std::string path = mDir + "/KelvoCam.img";
  auto write = [&](const std::vector<unsigned char>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  Connect();

  Fx3Image oversized;
  // That is 524289 words against the 524288 that fit in 2 MiB. The length alone must get the
  // section refused, before any 0xA0 write.
  oversized.Put32((2u << 20) / 4 + 1);  // one word more than the section buffer
  oversized.Put32(0x40000000);
  oversized.bytes.resize(oversized.bytes.size() + 64, 0xAA);
  write(oversized.bytes);
  sim.clear_records();
  EXPECT_EQ(mLoader->DownloadImage(path), TUsbFirmwareLoader::USB_IMG_CORRUPTED);
  for (const usbsim_record& r : Records(USBSIM_OP_CONTROL)) EXPECT_NE(r.request, 0xA0);

  write({'X', 'Y', 0, 0});
  EXPECT_EQ(mLoader->DownloadImage(path), TUsbFirmwareLoader::USB_IMG_CORRUPTED);

  Fx3Image truncated;
  truncated.Put32(4);
  truncated.Put32(0x100);
  // The header promises 4 words, 16 bytes, and only 5 bytes follow.
  truncated.bytes.resize(truncated.bytes.size() + 5);
  write(truncated.bytes);
  EXPECT_EQ(mLoader->DownloadImage(path), TUsbFirmwareLoader::USB_IMG_CORRUPTED);

  Fx3Image good;
  good.Section(0x100, Pattern(8, 1));
  good.End(0x100);
  write(good.bytes);
  // This image is well formed, so the failure comes from the camera not returning, and it has a
  // status of its own for the FX3.
  sim.set_boot(id, 0x12, 0x0100, -1);
  EXPECT_EQ(mLoader->DownloadImage(path), TUsbFirmwareLoader::USB_FX3_DIDNOT_BOOT_UP);
}

}  // namespace
