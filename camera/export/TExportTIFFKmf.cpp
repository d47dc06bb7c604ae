// The private information tags of the TIFF export: gathering their values
// from the image, the private data block that holds the doubles and texts,
// and the directory entries.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ExportText.h"
#include "TExportTIFF.h"
#include "TKelvoTiffTags.h"
#include "TiffPrivateTags.h"

namespace {

using TiffFieldType::kAscii;
using TiffFieldType::kByte;
using TiffFieldType::kDouble;
using TiffFieldType::kFloat;
using TiffFieldType::kLong;

// The two numbers must stay neighbours: sorted by tag, their entries sit side by side in the
// directory, and RewriteUserText relies on that to replace both with one seek.
constexpr std::uint16_t kUserTextTag = 0x1355;
constexpr std::uint16_t kUserTextLengthTag = 0x1356;
// Room of the user text buffer and of the suffix naming a file's images.
constexpr std::size_t kUserTextMax = 319;
// The suffix ".  Images:first-last." has 12 fixed characters, so 30 spare bytes leave room for 18
// digits, such as two numbers of nine digits each.
constexpr std::size_t kImageRangeSpare = 30;
constexpr std::size_t kRewrittenTextMax = 255;
constexpr std::size_t kPreAmpGainSlot = 8;
constexpr std::size_t kSoftwareVersionLength = 32;

// Any non-zero value, negative ones included, becomes exactly 1, so the file holds a plain 0 or 1.
double Flag(int value) { return value != 0 ? 1.0 : 0.0; }

}  // namespace

// New bytes are zero, which gives texts their closing NUL and leaves reserved room blank. Growing
// can move the block in memory, so callers keep offsets into it, not pointers.
void TExportTIFF::AddBlockBytes(std::size_t count) { mKmfBlock.resize(mKmfBlock.size() + count, 0); }

// Appends the value as eight bytes and, unless the tag is 0, an entry that refers to them. The
// slot is an offset within the block; WriteKmfTags adds mKmfOffset once the block's place in the
// file is known.
void TExportTIFF::AddBlockDouble(std::uint16_t tag, double value) {
  const std::uint32_t slot = static_cast<std::uint32_t>(mKmfBlock.size());
  AddBlockBytes(8);
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // Shifting puts the lowest byte first whatever the byte order of the host: 1.0 has the bits
  // 0x3FF0000000000000 and is stored as six zero bytes, then F0, then 3F.
  for (int i = 0; i < 8; ++i) mKmfBlock[slot + i] = static_cast<unsigned char>(bits >> (8 * i));
  if (tag != 0) mKmfEntries.push_back({tag, kDouble, 1, value, true, slot});
}

// The text with its NUL in a slot of its length + 1 + spare bytes.
void TExportTIFF::AddBlockText(std::uint16_t tag, const char* text, std::size_t maxLength, std::size_t spare) {
  // A null text is stored as an empty one, and a longer text is cut to maxLength characters. The
  // entry's count includes the NUL but not the spare bytes: "old kmf" with a maxLength of 7 gives
  // a count of 8.
  const std::size_t length = text != nullptr ? strnlen(text, maxLength) : 0;
  const std::uint32_t slot = static_cast<std::uint32_t>(mKmfBlock.size());
  AddBlockBytes(length + 1 + spare);
  if (length != 0) std::memcpy(&mKmfBlock[slot], text, length);
  mKmfEntries.push_back({tag, kAscii, static_cast<std::uint32_t>(length + 1), 0.0, true, slot});
}

void TExportTIFF::LoadAllKmfInformation() {
  TNimboImage& x = *mImage;
  const TShutter& shutter = x.GetShutter();
  const TCorvellaSave corvella = x.GetCorvellaSave();
  const TSpectrographSave spectrograph = x.GetSpectrographSave();
  const TICCDSave iccd = x.GetICCDSave();
  const TSubImage sub = x.GetSubimageFormat(1);
  // Both lists start empty, so a repeated call rebuilds them instead of appending a second set of
  // slots and duplicate tags.
  mKmfBlock.clear();
  mKmfEntries.clear();

  // Makes an entry that carries its value itself and has no slot in the block, hence inBlock false
  // and a slot of 0.
  auto entry = [this](std::uint16_t tag, std::uint16_t type, double value) {
    mKmfEntries.push_back({tag, type, 1, value, false, 0});
  };
  // Appends a 32-bit value, lowest byte first, without making an entry; callers that want a tag
  // also call entry() with the same value. The cast keeps the low 32 bits, so -1 becomes four
  // bytes of FF.
  auto add32 = [this](std::int64_t value) {
    const std::size_t at = mKmfBlock.size();
    AddBlockBytes(4);
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) mKmfBlock[at + i] = static_cast<unsigned char>(bits >> (8 * i));
  };

  char headModel[TNimboImageData::cmTextLength];
  x.GetHeadModel(headModel);
  char userText[kUserTextMax + 1] = {};
  x.GetUserText().GetText(userText, sizeof userText);
  mUserText = userText;
  char version[kSoftwareVersionLength];
  ExportText::SoftwareVersion(x, true, version, sizeof version);
  float thresholds[4] = {0, 0, 0, 0};
  // At most four thresholds are fetched, as the array has four places. With fewer, the rest stay
  // 0, and their entries are still written below.
  const int n = std::min(x.GetNoThresholds(), 4);
  for (int i = 0; i < n; ++i) thresholds[i] = x.GetPhotonCountingThreshold(i);

  // The private block, slot by slot.
  AddBlockText(0x1300, "old kmf", 7, 0);
  // The order of these calls fixes the layout of the block: the first text fills bytes 0 to 7, so
  // this value lies at 8 and the next at 16. The order need not follow the tags, since each entry
  // carries its own slot and the entries are sorted at the end.
  AddBlockDouble(0x130F, x.GetNoIntegrations());
  AddBlockDouble(0x1313, x.GetNoPoints());
  AddBlockDouble(0x1314, x.GetFastTrackHeight());
  AddBlockDouble(0x1315, x.GetGain());
  AddBlockDouble(0x1319, x.GetTrackHeight());
  AddBlockDouble(0x131A, x.GetSeriesLength());
  const int header131D[10] = {x.GetCentreRow(), x.GetRowOffset(), x.GetOperation(), x.GetFlipX(),
                              x.GetFlipY(),     x.GetClock(),     x.GetAClock(),    x.GetMCP(),
                              x.GetInsertionDelay(), x.GetIOC()};
  // Gives the tags 0x131D to 0x1326, so the order of the array decides which value each tag gets.
  for (int i = 0; i < 10; ++i) AddBlockDouble(static_cast<std::uint16_t>(0x131D + i), header131D[i]);
  AddBlockBytes(8);  // unused slot
  AddBlockDouble(0x132A, x.GetOutputAmp());
  AddBlockDouble(0x132C, x.GetSerial());
  AddBlockDouble(0x132D, x.GetNumPulses());
  AddBlockDouble(0x132E, x.GetFrameTransferAcqMode());
  AddBlockDouble(0x1330, x.GetBaselineClamp());
  AddBlockDouble(0x1328, x.GetVertClockAmp());
  AddBlockDouble(0x1331, x.GetPreScan());
  // The slot is only as long as the text and its NUL, so the offsets of all later slots vary with
  // the image. Take them from the entries, never from constants.
  AddBlockText(0x1332, headModel, TNimboImageData::cmTextLength - 1, 0);
  AddBlockDouble(0x1333, x.Getdetector_format_x());
  AddBlockDouble(0x1334, x.Getdetector_format_z());
  AddBlockDouble(0x133B, corvella.IsActive);
  AddBlockDouble(0x133C, corvella.WavePresent);
  AddBlockDouble(0x133E, corvella.GratPresent);
  AddBlockDouble(0x133F, corvella.GratIndex);
  AddBlockText(0x1341, corvella.GratBlaze, TCorvellaSave::cmTextLength - 1, 0);
  AddBlockDouble(0x1342, corvella.SlitPresent[0]);
  AddBlockDouble(0x1344, corvella.FlipperPresent[1]);
  AddBlockDouble(0x1345, corvella.FlipperPort[1]);
  AddBlockDouble(0x1346, corvella.FilterIndex);
  AddBlockText(0x1347, corvella.FilterString, TCorvellaSave::cmTextLength - 1, 0);
  AddBlockDouble(0x1348, corvella.AccessoryPresent);
  for (int i = 0; i < 4; ++i) AddBlockDouble(static_cast<std::uint16_t>(0x1349 + i), corvella.PortState[i]);
  AddBlockDouble(0x134D, corvella.SlitPresent[2]);
  AddBlockDouble(0x134F, x.GetEMRealGain());
  AddBlockDouble(0x1350, x.GetBaselineOffset());
  AddBlockDouble(0x1354, corvella.FilterPresent);
  // Place and size are noted before the text is added, because RewriteUserText later overwrites
  // this slot in the finished file. The size must match what AddBlockText appends: a text of 10
  // characters takes 10 + 1 + 30 = 41 bytes.
  mUserTextSlot = static_cast<std::uint32_t>(mKmfBlock.size());
  mUserTextSlotSize = static_cast<std::uint32_t>(mUserText.size() + 1 + kImageRangeSpare);
  AddBlockText(kUserTextTag, mUserText.c_str(), kUserTextMax, kImageRangeSpare);
  mUserTextLengthSlot = static_cast<std::uint32_t>(mKmfBlock.size());
  // The length of the text the file carries, so that it never names more
  // bytes than the entry holds.
  AddBlockDouble(kUserTextLengthTag, static_cast<double>(mUserText.size() + 1));
  AddBlockText(0x1366, version, kSoftwareVersionLength - 1, 0);
  const std::int64_t iccd1367[7] = {iccd.USBGatrix, iccd.GateMode, iccd.MCPGain, iccd.InsertionDelay,
                                    iccd.Tessaline, iccd.IOC,      iccd.IOCPulses};
  // These values, tags 0x1367 to 0x136D, are stored twice: as four bytes in the block and directly
  // in their entries, which do not point to the block copy.
  for (int i = 0; i < 7; ++i) {
    add32(iccd1367[i]);
    entry(static_cast<std::uint16_t>(0x1367 + i), kLong, static_cast<double>(iccd1367[i]));
  }
  for (int k = 0; k < TICCDSave::cmOutputs; ++k) {
    // Each output has a range of 16 tags and uses the first four: 0x136E to 0x1371 for the first,
    // 0x137E to 0x1381 for the second. A fourth output would start at 0x139E, the tag of the delay
    // step mode below.
    const std::uint16_t base = static_cast<std::uint16_t>(0x136E + 16 * k);
    add32(iccd.OutEnabled[k]);
    add32(iccd.OutPolarity[k]);
    entry(base, kLong, iccd.OutEnabled[k]);
    entry(static_cast<std::uint16_t>(base + 1), kLong, iccd.OutPolarity[k]);
    AddBlockDouble(static_cast<std::uint16_t>(base + 2), static_cast<double>(iccd.OutDelay[k]));
    AddBlockDouble(static_cast<std::uint16_t>(base + 3), static_cast<double>(iccd.OutWidth[k]));
  }
  add32(iccd.DelayStepMode);
  entry(0x139E, kLong, iccd.DelayStepMode);
  AddBlockDouble(0x139F, static_cast<double>(iccd.GateDelay));
  AddBlockDouble(0x13A0, static_cast<double>(iccd.GateWidth));
  AddBlockDouble(0x13A1, static_cast<double>(iccd.IOCPeriod));
  // A fixed slot of 8 bytes: the text is cut to 7 characters.
  {
    const std::size_t at = mKmfBlock.size();
    AddBlockText(0x13A7, x.GetPreAmpGainText(), kPreAmpGainSlot - 1, 0);
    // AddBlockText appends only the text and its NUL, so the slot is padded here to keep its size
    // constant. For "x1" three bytes are used and five are zero, while the entry's count stays 3.
    mKmfBlock.resize(at + kPreAmpGainSlot, 0);
  }
  add32(x.GetKelvoImagePortReadoutMode());
  entry(0x13A8, kLong, x.GetKelvoImagePortReadoutMode());
  AddBlockText(0x13A9, corvella.Serial, TCorvellaSave::cmSerialLength - 1, 0);
  AddBlockBytes(5 * 4);  // reserved
  AddBlockText(0x13AF, corvella.Model, TCorvellaSave::cmTextLength - 1, 0);
  AddBlockBytes(9 * 4);  // reserved

  // Values held in the entries themselves.
  TKelvoTiffTags tags;
  entry(0x1301, kByte, tags.GetVersion());
  entry(0x1302, kLong, x.GetType());
  entry(0x1303, kLong, x.GetActive());
  entry(0x1304, kLong, x.GetVersion());
  entry(0x1305, kFloat, x.GetTemperature());
  entry(0x1306, kByte, x.GetHead());
  entry(0x1307, kByte, x.GetStoreType());
  entry(0x1308, kByte, x.GetDataType());
  {
    // The values are matched to kInformationTags by position alone, so their order must follow
    // that table: the integration cycle time, fifth here, goes out under kAccumulateCycleTime. A
    // value left out at the end would silently be written as 0.
    const TiffPrivateTag::TInformationValues values = {
        static_cast<double>(x.GetMode()),        static_cast<double>(x.GetTriggerSource()),
        x.GetExposureTime(),                     x.GetDelay(),
        x.GetIntegrationCycleTime(),             x.GetKineticCycleTime(),
        x.GetPixelReadoutTime(),                 x.GetVShiftSpeed()};
    for (std::size_t i = 0; i < values.size(); ++i)
      entry(TiffPrivateTag::kInformationTags[i].tag, TiffPrivateTag::kInformationTags[i].type, values[i]);
  }
  entry(0x130B, kFloat, x.GetTriggerLevel());
  entry(0x1310, kByte, x.GetSync());
  entry(0x1316, kFloat, x.GetGateDelay());
  entry(0x1317, kFloat, x.GetGateWidth());
  entry(0x1318, kFloat, x.GetGateStep());
  entry(0x131B, kByte, x.GetReadPattern());
  entry(0x131C, kByte, x.GetShutterDelay());
  entry(0x1327, kFloat, x.GetFreq());
  entry(0x132B, kFloat, x.GetPreAmpGain());
  entry(0x132F, kFloat, x.GetUnstabilizedTemperature());
  // A single character code held in the entry with a count of 1. The cast to unsigned char keeps
  // codes above 127 from turning negative where char is signed.
  entry(0x1335, kAscii, static_cast<unsigned char>(shutter.GetType()));
  entry(0x1336, kAscii, static_cast<unsigned char>(shutter.GetMode()));
  entry(0x1337, kAscii, static_cast<unsigned char>(shutter.GetCustomBgMode()));
  entry(0x1338, kAscii, static_cast<unsigned char>(shutter.GetCustomMode()));
  entry(0x1339, kFloat, shutter.GetClosingTime());
  entry(0x133A, kFloat, shutter.GetOpeningTime());
  entry(0x133D, kFloat, corvella.Wave);
  entry(0x1340, kFloat, corvella.GratLines);
  entry(0x1343, kFloat, corvella.SlitWidth[0]);
  entry(0x134E, kFloat, corvella.SlitWidth[2]);
  entry(0x1351, kFloat, shutter.GetFreqLimit());
  entry(0x1352, kByte, Flag(shutter.IsFreqLimitEnabled()));
  entry(0x1353, kAscii, static_cast<unsigned char>(shutter.GetExternalMode()));
  entry(0x1357, kFloat, x.GetSensitivity());
  entry(0x1358, kFloat, x.GetWavelength());
  // The mask keeps the low byte, so the value fits the one-byte field: 256 is written as 0 and -1
  // as 255.
  entry(0x1359, kByte, x.GetCountConvert() & 0xFF);
  entry(0x135A, kByte, x.GetCountConvertMode() & 0xFF);
  entry(0x135B, kFloat, x.GetThreshold());
  entry(0x135C, kByte, x.GetFilterMode() & 0xFF);
  entry(0x135D, kByte, x.GetPhotonCountingEnabled() & 0xFF);
  entry(0x135E, kByte, x.GetNoThresholds() & 0xFF);
  for (int i = 0; i < 4; ++i) entry(static_cast<std::uint16_t>(0x135F + i), kFloat, thresholds[i]);
  entry(0x1363, kByte, x.GetAveragingFilterMode() & 0xFF);
  entry(0x1364, kByte, x.GetAveragingFactor() & 0xFF);
  entry(0x1365, kByte, x.GetFrameCount() & 0xFF);
  entry(0x13A2, kLong, x.GetElectronicShutteringMode());
  entry(0x13A3, kLong, sub.left);
  entry(0x13A4, kLong, sub.right);
  entry(0x13A5, kLong, sub.bottom);
  entry(0x13A6, kLong, sub.top);
  entry(0x13AA, kLong, x.GetKelvoImageReadoutDirection());
  entry(0x13AB, kLong, x.GetKelvoImageAlternatingReadoutDirection());
  entry(0x13AC, kLong, x.GetKelvoImageExposureWindowHeight());
  entry(0x13AD, kLong, x.GetKelvoImageScanSpeedControl());
  entry(0x13AE, kFloat, x.GetKelvoImageLineScanSpeed());
  entry(0x13B0, kLong, x.GetFastKineticsStorageMode());
  entry(0x13B1, kLong, x.GetFastKineticsTimeScanMode());
  entry(0x13B2, kLong, Flag(x.GetPIVEnable()));
  entry(0x13B3, kLong, Flag(x.GetExtendedDynamicRange()));
  entry(0x13B4, kLong, x.GetMilliseconds());
  entry(0x13B5, kLong, spectrograph.DirectIrisPresent);
  entry(0x13B6, kLong, spectrograph.DirectIrisPosition);
  entry(0x13B7, kLong, spectrograph.SideIrisPresent);
  entry(0x13B8, kLong, spectrograph.SideIrisPosition);

  // TIFF requires the entries of a directory in ascending tag order, while the code above adds all
  // block entries before most of the others.
  std::sort(mKmfEntries.begin(), mKmfEntries.end(),
            [](const KmfEntry& a, const KmfEntry& b) { return a.tag < b.tag; });
}

// Only plans offsets and writes nothing. It needs the finished block from LoadAllKmfInformation,
// as the directory's offset follows from the block's size. Both offsets are rounded up to even
// numbers, since TIFF wants a directory on a word boundary: 201 becomes 202, and 200 stays.
void TExportTIFF::WriteKmfHeader() {
  mKmfOffset = (mDateTimeOffset + sizeof mDateTime + 1) & ~std::uint64_t{1};
  mIFDOffset = (mKmfOffset + mKmfBlock.size() + 1) & ~std::uint64_t{1};
}

void TExportTIFF::WriteKmfInformation() {
  // The seek steps over the padding byte that rounding may have put before the block. After the
  // write the position can be one byte short of mIFDOffset, when the block's length is odd.
  Seek(mKmfOffset);
  WriteBytes(mKmfBlock.data(), mKmfBlock.size());
}

void TExportTIFF::WriteKmfTags() {
  for (const KmfEntry& e : mKmfEntries) {
    // Noted before the entry is written, so that RewriteUserText can seek back to its first byte.
    if (e.tag == kUserTextTag) mUserTextEntryPosition = mPosition;
    // Texts in the block need their own path because a short one must sit in the entry itself. A
    // double has eight bytes and never fits there, so its entry holds the file offset of its slot.
    if (e.type == kAscii && e.inBlock)
      WriteTextTag(e.tag, e.count, mKmfOffset + e.slot, &mKmfBlock[e.slot]);
    else
      WriteTag(e.tag, e.type, e.count, e.inBlock ? static_cast<double>(mKmfOffset + e.slot) : e.value);
  }
}

void TExportTIFF::WriteTextTag(std::uint16_t tag, std::uint32_t count, std::uint64_t slotOffset,
                               const unsigned char* text) {
  // The value field of a TIFF entry has four bytes and holds the data itself when it fits. "abc"
  // with its NUL counts 4 and goes inline; "abcd" counts 5 and is referred to by offset.
  if (count > 4) {
    WriteTag(tag, kAscii, count, static_cast<double>(slotOffset));
    return;
  }
  WriteTagHead(tag, kAscii, count);
  unsigned char inline_[4] = {0, 0, 0, 0};
  std::memcpy(inline_, text, count);
  // All four bytes are written even for a shorter text, so the entry keeps its full size and the
  // next one starts in the right place.
  WriteBytes(inline_, sizeof inline_);
}

// A file with several images names them after the user text of its first
// directory: "text.  Images:first-last.".
void TExportTIFF::RewriteUserText(int first, int last) {
  char text[kRewrittenTextMax + 1];
  // With a user text of "run" and images 1 to 5 the result is "run.  Images:1-5.", 17 characters;
  // without a user text the separator is dropped. mUserText itself is not changed, so another call
  // starts from the original text again.
  if (mUserText.empty())
    std::snprintf(text, sizeof text, "Images:%u-%u.", static_cast<unsigned>(first), static_cast<unsigned>(last));
  else
    std::snprintf(text, sizeof text, "%s.  Images:%u-%u.", mUserText.c_str(), static_cast<unsigned>(first),
                  static_cast<unsigned>(last));
  // Never beyond the slot planned for the text.
  std::vector<char> slot(mUserTextSlotSize, 0);
  // One byte is held back so that the zero-filled slot still ends in a NUL after a cut. For "run"
  // the slot has 34 bytes, and the 17 characters fit.
  const std::size_t length = strnlen(text, mUserTextSlotSize - 1);
  std::memcpy(slot.data(), text, length);
  Seek(mKmfOffset + mUserTextSlot);
  WriteBytes(slot.data(), slot.size());
  Seek(mKmfOffset + mUserTextLengthSlot);
  Write8(static_cast<double>(length + 1));
  // The entry must be rewritten too, since its count has grown and the text may have moved from
  // the entry to the block: "ab" was inline with a count of 3. WriteKmfTags must have run before,
  // as it sets this position.
  Seek(mUserTextEntryPosition);
  WriteTextTag(kUserTextTag, static_cast<std::uint32_t>(length + 1), mKmfOffset + mUserTextSlot,
               reinterpret_cast<const unsigned char*>(slot.data()));
  // Follows without a seek because the length entry comes directly after the text entry. The
  // position then stays inside the directory, so further writing elsewhere needs its own Seek.
  WriteTag(kUserTextLengthTag, kDouble, 1, static_cast<double>(mKmfOffset + mUserTextLengthSlot));
}
