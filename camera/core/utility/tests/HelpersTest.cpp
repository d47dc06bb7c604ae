// Paths, strings, time and math helpers and the platform emulation layer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "KelvoClock.h"
#include "KelvoException.h"
#include "KelvoFilePath.h"
#include "KelvoLocale.h"
#include "KelvoMath.h"
#include "KelvoMemoryStatistics.h"
#include "KelvoMisc.h"
#include "KelvoPlatformEmulation.h"
#include "KelvoProgress.h"
#include "KelvoTime.h"
#include "KelvoTestFiles.h"

using namespace KelvoUtility;

namespace {

TEST(FilePathTest, KeepsBothSlashForms) {
  TKelvoFilePath path("a\\b/c");
  EXPECT_STREQ(path.GetForwardSlashPath(), "a/b/c");
  EXPECT_STREQ(path.GetPath(), "a/b/c");
  EXPECT_STREQ(path.GetBackSlashPath(), "a\\b\\c");
  // The left side brings its own slash, and the join must not double it.
  TKelvoFilePath joined = TKelvoFilePath("dir/") + TKelvoFilePath("file");
  EXPECT_STREQ(joined.GetPath(), "dir/file");
  TKelvoFilePath copy = path;
  // Self-assignment must not release the text before copying it.
  copy = copy;
  EXPECT_STREQ(copy.GetBackSlashPath(), "a\\b\\c");
}

// An empty path stays empty, since adding a slash would turn it into the root folder.
TEST(FilePathTest, DelimitEnd) {
  const char* cases[][2] = {{"", ""}, {"dir", "dir/"}, {"dir/", "dir/"}};
  for (auto& c : cases) {
    TKelvoFilePath path(c[0]);
    path.DelimitEnd();
    EXPECT_STREQ(path.GetPath(), c[1]) << c[0];
  }
}

// A trailing slash is ignored, so "a/b/" has the parent "a". A path directly under the root, a
// bare name and an empty path have none and give null. The parent is a new object owned by the
// caller, hence the unique_ptr.
TEST(FilePathTest, GetParent) {
  const char* cases[][2] = {{"/a/b", "/a"}, {"a/b/", "a"}, {"/a", nullptr}, {"a", nullptr}, {"", nullptr}};
  for (auto& c : cases) {
    std::unique_ptr<TKelvoFilePath> parent(TKelvoFilePath(c[0]).GetParent());
    if (c[1] == nullptr) {
      EXPECT_EQ(parent, nullptr) << c[0];
    } else {
      ASSERT_NE(parent, nullptr) << c[0];
      EXPECT_STREQ(parent->GetPath(), c[1]);
    }
  }
}

TEST(StringHelpersTest, StringToUI64) {
  // Leading blanks are skipped and parsing stops at the first character that is not a digit.
  EXPECT_EQ(TKelvoMisc::StringToUI64("  123abc"), 123u);
  EXPECT_EQ(TKelvoMisc::StringToUI64("18446744073709551615"), 18446744073709551615ull);
  // One more than the largest 64-bit value: the last digit would overflow, so it is dropped and
  // the first 19 digits are the answer, with no wrap to 0.
  EXPECT_EQ(TKelvoMisc::StringToUI64("18446744073709551616"), 1844674407370955161ull);
  EXPECT_EQ(TKelvoMisc::StringToUI64("x1"), 0u);
  EXPECT_EQ(TKelvoMisc::StringToUI64(nullptr), 0u);
}

TEST(StringHelpersTest, UI64ToString) {
  char buffer[8];
  EXPECT_STREQ(TKelvoMisc::UI64ToString(0, buffer, sizeof buffer), "0");
  char small[4];
  // Four bytes hold three digits and the terminator, and the leading digits are the ones kept.
  EXPECT_STREQ(TKelvoMisc::UI64ToString(123456, small, sizeof small), "123");
  char large[32];
  EXPECT_STREQ(TKelvoMisc::UI64ToString(18446744073709551615ull, large, sizeof large), "18446744073709551615");
  EXPECT_EQ(TKelvoMisc::UI64ToString(1, nullptr, 8), nullptr);
}

TEST(StringHelpersTest, SmallTextHelpers) {
  char text[] = "abc";
  EXPECT_STREQ(TKelvoMisc::ReverseString(text), "cba");
  EXPECT_TRUE(TKelvoMisc::has_wild("a*b"));
  EXPECT_TRUE(TKelvoMisc::has_wild("a?"));
  EXPECT_FALSE(TKelvoMisc::has_wild("ab"));
  wchar_t wide[4];
  // The count includes the terminator, so three characters are copied. The standard wcsncpy would
  // store four and leave the text unterminated.
  TKelvoMisc::wcsncpy(wide, L"abcdef", 4);
  EXPECT_EQ(std::wstring(wide), L"abc");
  char buffer[8];
  // The result is the full length, 9, as with the standard snprintf, although the buffer has room
  // for just 7 characters. A result not below the buffer size means the text was cut.
  EXPECT_EQ(TKelvoMisc::snprintf(buffer, sizeof buffer, "%d", 123456789), 9);
  EXPECT_STREQ(buffer, "1234567");
}

TEST(PlatformTest, StricmpFoldsOnlyAsciiLetters) {
  EXPECT_EQ(stricmp("DETECTOR.INI", "detector.ini"), 0);
  EXPECT_EQ(TKelvoMisc::stricmp("DETECTOR.INI", "detector.ini"), 0);
  EXPECT_LT(stricmp("a", "b"), 0);
  // Both this pair and the brackets below differ by 0x20, just as ASCII upper and lower case do.
  // Folding by that bit without checking for a letter would make them equal.
  EXPECT_NE(stricmp("\xC4", "\xE4"), 0);
  EXPECT_NE(stricmp("[", "{"), 0);
}

// One path and the parts expected from it. In flags, 1 stands for an extension, 2 for a name, 4
// for a directory and 8 for a drive, so "C:/dir/file.txt" gives 15. The * in a name adds 16, and
// the ? in a directory adds 32.
struct SplitCase {
  const char* path;
  const char* drive;
  const char* dir;
  const char* name;
  const char* ext;
  int flags;
};

TEST(PlatformTest, FnsplitTable) {
  const SplitCase cases[] = {
      {"/usr/etc/detector.ini", "", "/usr/etc/", "detector", ".ini", 7},
      {"C:/dir/file.txt", "C:", "/dir/", "file", ".txt", 15},
      {"../x", "", "../", "x", "", 6},
      {"..", "", "../", "", "", 4},
      {".cfg", "", "./", "", "", 4},
      {"dir/*.spl", "", "dir/", "*", ".spl", 4 | 16 | 2 | 1},
      {"d?r/file", "", "d?r/", "file", "", 4 | 32 | 2},
      {"", "", "", "", "", 0},
  };
  for (const auto& c : cases) {
    char drive[16], dir[64], name[64], ext[16];
    EXPECT_EQ(fnsplit(c.path, drive, dir, name, ext), c.flags) << c.path;
    EXPECT_STREQ(drive, c.drive) << c.path;
    EXPECT_STREQ(dir, c.dir) << c.path;
    EXPECT_STREQ(name, c.name) << c.path;
    EXPECT_STREQ(ext, c.ext) << c.path;
  }
  // Outputs that are null are skipped, and the flags are still worked out.
  EXPECT_EQ(fnsplit("/a/b.c", nullptr, nullptr, nullptr, nullptr), 7);
  char driveDir[32], file[32];
  // The combined outputs join neighbouring parts: drive with directory, and name with extension.
  TKelvoMisc::fnSplit1("C:/dir/file.txt", nullptr, driveDir, nullptr, file, nullptr, nullptr);
  EXPECT_STREQ(driveDir, "C:/dir/");
  EXPECT_STREQ(file, "file.txt");
}

TEST(PlatformTest, FnmergeTable) {
  // Columns are drive, directory, name, extension and the merged path. A missing slash after the
  // directory and a missing dot before the extension are filled in. The drive appears only when
  // the directory is empty, and an extension without a name is left out.
  const char* cases[][5] = {
      {"", "/usr/etc", "pcii29k", "cof", "/usr/etc/pcii29k.cof"},
      {"C:", "", "file", ".txt", "C:file.txt"},
      {"C:", "/dir/", "file", "", "/dir/file"},
      {"", "", "name", "ext", "name.ext"},
      {"", "/dir", "", "ext", "/dir/"},
  };
  for (auto& c : cases) {
    char path[128];
    fnmerge(path, c[0], c[1], c[2], c[3]);
    EXPECT_STREQ(path, c[4]);
  }
  char path[16];
  fnmerge(path, nullptr, nullptr, nullptr, nullptr);
  EXPECT_STREQ(path, "");
}

TEST(PlatformTest, GlobalAllocAndItoa) {
  // Flags of 0x02 get null, while 0x40 below gets a block whose bytes must be zero.
  EXPECT_EQ(GlobalAlloc(0x02, 16), nullptr);
  auto* block = static_cast<unsigned char*>(GlobalAlloc(0x40, 64));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  EXPECT_EQ(GlobalUnlock(block), 1);
  EXPECT_EQ(GlobalFree(block), nullptr);

  char buffer[16];
  EXPECT_STREQ(itoa(255, buffer, 16), "255");  // decimal whatever the radix
  // Given no buffer, itoa allocates one with new[], and the caller has to release it with
  // delete[].
  char* owned = itoa(-7, nullptr, 10);
  EXPECT_STREQ(owned, "-7");
  delete[] owned;
  char upper[] = "Kelvo1";
  EXPECT_STREQ(strupr(upper), "KELVO1");
  EXPECT_STREQ(strlwr(upper), "kelvo1");
}

TEST(PlatformTest, ComputerNameAndDirectory) {
  char name[256];
  // size goes in as the capacity of the buffer and comes back as the length without the
  // terminator.
  unsigned int size = sizeof name;
  EXPECT_EQ(GetComputerName(name, &size), 1);
  EXPECT_EQ(size, std::strlen(name));
  char dir[4096];
  unsigned int length = GetCurrentDirectory(sizeof dir, dir);
  EXPECT_GT(length, 0u);
  EXPECT_EQ(length, std::strlen(dir));
  // Even "/" needs two bytes with its terminator, so one byte can never hold a directory and the
  // answer is 0.
  char tiny[1];
  EXPECT_EQ(GetCurrentDirectory(sizeof tiny, tiny), 0u);
}

TEST(PlatformTest, TickCountFollowsLibraryTime) {
  // Library time moves here only when told to, which is why exact differences can be checked. The
  // scope must exist before InitialiseTickCount, so that the origin comes from the manual clock.
  TManualTimeScope manual;
  InitialiseTickCount();
  uint32_t first = GetTickCount();
  EXPECT_LT(first, 1000u);  // the origin is the current whole second
  AdvanceManualTime(150);
  EXPECT_EQ(GetTickCount() - first, 150u);
  // The sleep moves the manual clock, so the ticks add up to 150 + 1850 = 2000.
  SleepMilliseconds(1850);
  EXPECT_EQ(GetTickCount() - first, 2000u);
}

TEST(MathTest, Rounding) {
  EXPECT_DOUBLE_EQ(TKelvoMath::RoundDouble(2.345, 2), 2.35);
  // RoundDouble takes halves away from zero, so -2.5 becomes -3.
  EXPECT_DOUBLE_EQ(TKelvoMath::RoundDouble(-2.5, 0), -3.0);
  EXPECT_DOUBLE_EQ(TKelvoMath::RoundDouble(2.4, 0), 2.0);
  // FastDoubleToKelvo32 takes halves to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. It is
  // not interchangeable with RoundDouble, which would give 3 for the first.
  EXPECT_EQ(TKelvoMisc::FastDoubleToKelvo32(2.5), 2);
  EXPECT_EQ(TKelvoMisc::FastDoubleToKelvo32(3.5), 4);
  EXPECT_EQ(TKelvoMisc::FastDoubleToKelvo32(-2.6), -3);
  // The result fits adding 0.5 and cutting toward zero: -1.6 becomes -1.1 and then -1, while 1.5
  // becomes 2.0 and then 2.
  EXPECT_EQ(TKelvoMath::Round2Int(-1.6), -1);
  EXPECT_EQ(TKelvoMath::Round2Int(1.5f), 2);
  EXPECT_EQ(TKelvoMath::Cast2Int(-1.9f), -1);
  EXPECT_EQ(TKelvoMath::Cast2Int(1e20f), 2147483647);
}

// Each saturating conversion truncates toward zero inside its type's range,
// stops at the type's ends outside it and gives 0 for not-a-number. The
// values next to each end are the doubles on either side of it.
TEST(MathTest, SaturatingConversionsTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // One input with its result in four types, because a value can fit one and not another:
  // 2147483648.0 stops at INT_MAX as an int but is exact as an unsigned int.
  struct Case {
    double x;
    int asInt;
    unsigned int asUInt;
    int64_t asInt64;
    uint64_t asUInt64;
  };
  const Case cases[] = {
      {nan, 0, 0u, 0, 0u},
      {inf, INT_MAX, UINT_MAX, INT64_MAX, UINT64_MAX},
      {-inf, INT_MIN, 0u, INT64_MIN, 0u},
      {0.0, 0, 0u, 0, 0u},
      {-0.9, 0, 0u, 0, 0u},
      {2.9, 2, 2u, 2, 2u},
      {-2.9, -2, 0u, -2, 0u},
      {2147483647.5, INT_MAX, 2147483647u, 2147483647, 2147483647u},
      {2147483648.0, INT_MAX, 2147483648u, 2147483648, 2147483648u},
      {-2147483648.9, INT_MIN, 0u, -2147483648, 0u},
      {-2147483649.0, INT_MIN, 0u, -2147483649, 0u},
      {4294967294.5, INT_MAX, 4294967294u, 4294967294, 4294967294u},
      {4294967296.0, INT_MAX, UINT_MAX, 4294967296, 4294967296u},
      // 2^63 less one step of the doubles there (1024): still inside int64.
      {9223372036854774784.0, INT_MAX, UINT_MAX, 9223372036854774784, 9223372036854774784u},
      {9.21e18, INT_MAX, UINT_MAX, 9210000000000000000, 9210000000000000000u},
      {9223372036854775808.0, INT_MAX, UINT_MAX, INT64_MAX, 9223372036854775808u},
      {-9223372036854775808.0, INT_MIN, 0u, INT64_MIN, 0u},
      {-9223372036854777856.0, INT_MIN, 0u, INT64_MIN, 0u},
      // 2^64 less one step (2048), and 2^64.
      {18446744073709549568.0, INT_MAX, UINT_MAX, INT64_MAX, 18446744073709549568u},
      {18446744073709551616.0, INT_MAX, UINT_MAX, INT64_MAX, UINT64_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TKelvoMath::Cast2Int(c.x), c.asInt) << c.x;
    EXPECT_EQ(TKelvoMath::Cast2UInt(c.x), c.asUInt) << c.x;
    EXPECT_EQ(TKelvoMath::Cast2Int64(c.x), c.asInt64) << c.x;
    EXPECT_EQ(TKelvoMath::Cast2UInt64(c.x), c.asUInt64) << c.x;
  }
}

TEST(MathTest, ComparisonsAndClamping) {
  EXPECT_TRUE(TKelvoMath::IsZero(1e-17));
  EXPECT_FALSE(TKelvoMath::IsZero(1e-6f));
  // In doubles 0.1 + 0.2 is slightly above 0.3, so == would fail and Equals needs a tolerance.
  EXPECT_TRUE(TKelvoMath::Equals(0.1 + 0.2, 0.3));
  EXPECT_TRUE(TKelvoMath::IsModulusZero(12, 4));
  // A zero divisor answers false instead of dividing.
  EXPECT_FALSE(TKelvoMath::IsModulusZero(12, 0));
  // The smallest int divided by -1 overflows, and its remainder can trap on common processors, so
  // this pair needs handling of its own. The value is written as a difference because 2147483648
  // is not an int literal.
  EXPECT_TRUE(TKelvoMath::IsModulusZero(-2147483647 - 1, -1));
  EXPECT_TRUE(TKelvoMath::IsModulusZero(7.5, 2.5));
  EXPECT_TRUE(TKelvoMath::IsNotWholeNumber(2.5));
  EXPECT_FALSE(TKelvoMath::IsNotWholeNumber(3.0));
  EXPECT_EQ(TKelvoMath::keepWithinMinMax(5, 0, 3), 3);
  EXPECT_EQ(TKelvoMath::keepWithinMinMax(-5, 0, 3), 0);
  int high = 0, low = 0;
  // Both outputs are overwritten and not merged with what they held: low starts at 0 and still
  // ends as 2.
  TKelvoMath::SetHighestAndLowestNumber(2, 9, high, low);
  EXPECT_EQ(high, 9);
  EXPECT_EQ(low, 2);
}

TEST(MathTest, LowestCommonMultipleRefusesZeroAndOverflow) {
  EXPECT_EQ(TKelvoMath::GetLowestCommonMultiple(4, 6), 12);
  EXPECT_EQ(TKelvoMath::GetLowestCommonMultiple(5, 5), 5);
  EXPECT_EQ(TKelvoMath::GetLowestCommonMultiple(0, 7), 0);
  EXPECT_EQ(TKelvoMath::GetLowestCommonMultiple(7, 0), 0);
  // Neighbouring integers share no factor, so the true multiple is their product, about 4.6e18,
  // far beyond an int. 0 doubles as the refusal.
  EXPECT_EQ(TKelvoMath::GetLowestCommonMultiple(2147483647, 2147483646), 0);
  // Large operands answer at once instead of stepping through every multiple.
  EXPECT_EQ(TKelvoMath::GetLowestCommonMultiple(1, -2000000000), 2000000000);
  // Same answers as stepping through the multiples of the larger operand.
  for (int a = -13; a <= 13; ++a) {
    for (int b = -13; b <= 13; ++b) {
      // A zero would stall the stepping loop or divide by zero in it, and equal pairs are outside
      // this comparison.
      if (a == 0 || b == 0 || a == b) continue;
      int high = a > b ? a : b;
      int low = a > b ? b : a;
      // Stepping starts from the larger signed operand, which sets the sign of the answer. For -2
      // and -3 it goes -2, -4, -6 and stops at -6; for 4 and -6 it goes 4, 8, 12 and stops at 12.
      long long multiple = high;
      while (multiple % low != 0) multiple += high;
      EXPECT_EQ(TKelvoMath::GetLowestCommonMultiple(a, b), multiple) << a << "," << b;
    }
  }
}

TEST(TimeTest, SystemTimeConversions) {
  tm local{};
  // tm counts years from 1900 and months from 0, whereas SYSTEMTIME holds the full year and counts
  // months from 1.
  local.tm_year = 2024 - 1900;
  local.tm_mon = 0;
  local.tm_mday = 1;
  local.tm_hour = 12;
  // -1 leaves the choice of daylight saving to mktime. Both directions use local time, so noon
  // stays noon in whatever zone the test runs.
  local.tm_isdst = -1;
  timeval value{};
  value.tv_sec = mktime(&local);
  value.tv_usec = 250000;
  SYSTEMTIME fields = TKelvoMisc::TimeValToSYSTEMTIME(value);
  EXPECT_EQ(fields.wYear, 2024);
  EXPECT_EQ(fields.wMonth, 1);
  EXPECT_EQ(fields.wDay, 1);
  EXPECT_EQ(fields.wDayOfWeek, 1);  // a Monday
  EXPECT_EQ(fields.wHour, 12);
  EXPECT_EQ(fields.wMilliseconds, 250);

  timeval start{10, 999999};
  // The offset is in nanoseconds. 999999 + 2 us makes 1000001, so one second is carried and 1 us
  // remains.
  timeval later = TKelvoMisc::getSystemTimeOffset(start, 2000);  // 2 us
  EXPECT_EQ(later.tv_sec, 11);
  EXPECT_EQ(later.tv_usec, 1);

  TKelvoTime a, b;
  EXPECT_EQ(a.GetTimeMs(), 0u);
  EXPECT_EQ(TKelvoTime::GetCurrentSystemTime(a), 0);
  b.GetCurrentSystemTime();
  EXPECT_GE((b - a).GetTimeUs(), 0u);
  // The constructor takes microseconds: 1500 + 500 = 2000 us, which is 2 ms.
  EXPECT_EQ((TKelvoTime(1500) + TKelvoTime(500)).GetTimeMs(), 2u);
}

TEST(TimeTest, SleepsGoThroughTheTimeService) {
  // In manual time only a pause made through the time service moves library
  // time, and it moves it by exactly the pause.
  // (A timed sleep takes a round, and a yield of the processor, per
  // millisecond: a short one keeps the case quick on a busy machine.)
  TManualTimeScope manual;
  // Readings are taken against this start, so the pauses add up: 5000, then 5050, and a pause of 0
  // adds nothing.
  uint64_t start = LibraryMilliseconds();
  TKelvoMisc::Sleep(5000);
  EXPECT_EQ(LibraryMilliseconds() - start, 5000u);
  TKelvoMisc::TimedSleep(50);
  EXPECT_EQ(LibraryMilliseconds() - start, 5050u);
  TKelvoMisc::TimedSleep(0);
  EXPECT_EQ(LibraryMilliseconds() - start, 5050u);
}

TEST(FilesTest, RemoveFilesMatchesThePatternOnly) {
  // UniquePath supplies just a name, since making the folder is part of what is tested.
  std::string dir = KelvoTest::UniquePath("remove");
  ASSERT_EQ(TKelvoMisc::MakeDir(dir.c_str()), 0);
  // The stream is a temporary, so the file is closed before the next one is made and before the
  // removal.
  for (const char* name : {"a.spl", "b.spl", "keep.ini"}) std::ofstream(dir + "/" + name) << "x";
  EXPECT_EQ(TKelvoMisc::RemoveFiles(dir.c_str(), "*.spl"), 0);
  struct stat info {};
  EXPECT_NE(stat((dir + "/a.spl").c_str(), &info), 0);
  EXPECT_EQ(stat((dir + "/keep.ini").c_str(), &info), 0);
  EXPECT_EQ(TKelvoMisc::RemoveFile((dir + "/keep.ini").c_str()), 0);
  EXPECT_EQ(TKelvoMisc::RemoveDir(dir.c_str()), 0);
}

TEST(MemoryStatisticsTest, ReportsTheMachine) {
  auto& stats = TKelvoMemoryStatistics::Instance();
  EXPECT_GT(stats.GetTotalPhysical(), 0u);
  EXPECT_LE(stats.GetAvailablePhysical(), stats.GetTotalPhysical());
  // Memory figures differ between machines, so the case checks how they relate: the total is
  // physical memory plus swap.
  EXPECT_EQ(stats.GetTotal(), stats.GetTotalPhysical() + stats.GetTotalSwap());
}

TEST(ExceptionTest, TextIsCutAndMathErrorsThrow103) {
  std::string longText(300, 'x');
  TKelvoException cut(longText.c_str(), 7);
  // The text is cut to 256 characters, and a null text below is stored as an empty string.
  EXPECT_EQ(std::strlen(cut.GetText()), 256u);
  TKelvoException empty(nullptr, 1);
  EXPECT_STREQ(empty.GetText(), "");
  __exception error{};
  error.type = 3;
  try {
    TKelvoException::HandleMathError(&error);
    // Without this, a handler that returned normally would let the case pass.
    FAIL();
  } catch (const TKelvoException& e) {
    EXPECT_EQ(e.GetCode(), 103);
    EXPECT_STREQ(e.GetText(), "Overflow Error\n");
  }
  try {
    TKelvoException::HandleMathError(nullptr);
  } catch (const TKelvoException& e) {
    EXPECT_STREQ(e.GetText(), "Unknown Math Exception\n");
  }
}

TEST(LocaleTest, GuardActsOnTheCallingThreadOnly) {
  // uselocale with a zero argument only reports the calling thread's locale and changes nothing.
  locale_t before = uselocale(static_cast<locale_t>(0));
  {
    KelvoLocale guard("C");
    EXPECT_NE(uselocale(static_cast<locale_t>(0)), before);
    locale_t other = before;
    // Joining at once means other is written before it is read below.
    std::thread([&] { other = uselocale(static_cast<locale_t>(0)); }).join();
    // A new thread starts without a locale of its own and reports the global one, so the guard's
    // setting has not spread to it.
    EXPECT_EQ(other, LC_GLOBAL_LOCALE);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    EXPECT_STREQ(text, "1.5");
  }
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), before);
  { KelvoLocale unknown("xx_NOWHERE.bogus"); }  // falls back, never fails
  // The earlier locale must also come back after a guard whose locale name does not exist.
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), before);
}

// user is the address of the test's int, passed through the adapter untouched; the text is
// ignored.
void RecordProgress(void* user, int percent, const char*) { *static_cast<int*>(user) = percent; }

TEST(ProgressTest, AdapterCallsTheCallersFunction) {
  int seen = 0;
  TSDKKelvoProgress progress(RecordProgress, &seen);
  // The call goes through the base reference to check what code that knows just TKelvoProgress
  // will get.
  TKelvoProgress& base = progress;
  base.SetProgress(40, "FPGA");
  EXPECT_EQ(seen, 40);
}

}  // namespace

TEST(FilesTest, MadeFoldersAreOpenToReadNotToWrite) {
  // The folder gets 0755 less the mask: masks 0 and 022 both leave 0755, and 077 leaves 0700. Mask
  // 0 shows that MakeDir itself withholds write access from group and others and does not lean on
  // the caller's mask.
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    const std::string dir = KelvoTest::UniquePath("made_" + std::to_string(mask));
    const mode_t previous = umask(mask);
    const int made = TKelvoMisc::MakeDir(dir.c_str());
    // The mask is process-wide, so it is restored before an ASSERT can leave the function.
    umask(previous);
    ASSERT_EQ(made, 0) << mask;
    struct stat info {};
    ASSERT_EQ(stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755 & ~mask) << mask;
    rmdir(dir.c_str());
  }
}
