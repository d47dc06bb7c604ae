// The typed feature calls and register reads against a device whose
// features answer what each case needs, with the stand-in debug-log library
// recording the lines.
#include "FakeDevice.h"
#include "RavloxProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cwchar>
#include <future>
#include <stdexcept>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The rows below pair this unopened handle with other bad arguments. An answer other than the
// invalid handle code then shows that the argument check ran before the handle was looked up.
const int BAD_HANDLE = 4242;

// Holds one fake of each feature type under a fixed name. A test changes the fake's flags, results
// or value directly and then goes through the exported call, so both ends of the path can be
// compared.
class FeatureCalls : public FakeDeviceFixture {
 protected:
  // The features and their settings are entered before the base SetUp runs, so whatever that does
  // with the device already finds them.
  void SetUp() override {
    device.integers[L"Width"] = &width;
    device.floats[L"Exposure"] = &exposure;
    device.booleans[L"Cooling"] = &cooling;
    device.enumerations[L"Mode"] = &mode;
    device.strings[L"Text"] = &text;
    device.commands[L"Start"] = &start;
    // The two flags of an entry are implemented, then available. Fast has both, Slow is
    // implemented but not available, and Odd is available but not implemented, so each refusal has
    // an entry of its own.
    mode.entries = {{L"Fast"}, {L"Slow", true, false}, {L"Odd", false, true}};
    // The maximum counts the terminating null, so 16 leaves room for 15 characters.
    text.maxLength = 16;
    FakeDeviceFixture::SetUp();
  }
  FakeInteger width;
  FakeFloat exposure;
  FakeBoolean cooling;
  FakeEnumerated mode;
  FakeString text;
  FakeCommand start;
};

// The rows fix the order of the checks: feature name, then output pointer or string, then buffer
// size, then handle, then the feature itself. Each row gets everything right up to the check it
// aims at and, where it can, leaves the later arguments wrong.
TEST_F(FeatureCalls, NullNameComesFirstThenTheOutputThenTheHandle) {
  int64_t value = 0;
  int flag = 0;
  wchar_t buffer[8];
  // Each row is a deferred call with its expected code. The lambdas capture by reference, so the
  // calls run in the loop below and not while the table is built. The last two rows show that a
  // name of another type, the float Exposure asked for as an integer, is answered like an unknown
  // name.
  const std::vector<std::pair<std::function<int()>, int>> cases = {
      {[&] { return KT_GetInt(BAD_HANDLE, nullptr, nullptr); }, KT_ERR_NULL_FEATURE},
      {[&] { return KT_SetInt(BAD_HANDLE, nullptr, 1); }, KT_ERR_NULL_FEATURE},
      {[&] { return KT_GetString(BAD_HANDLE, nullptr, nullptr, 0); }, KT_ERR_NULL_FEATURE},
      {[&] { return KT_IsReadable(BAD_HANDLE, nullptr, nullptr); }, KT_ERR_NULL_FEATURE},
      {[&] { return KT_Command(BAD_HANDLE, nullptr); }, KT_ERR_NULL_FEATURE},
      {[&] { return KT_GetInt(BAD_HANDLE, L"Width", nullptr); }, KT_ERR_NULL_VALUE},
      {[&] { return KT_GetIntMax(BAD_HANDLE, L"Width", nullptr); }, KT_ERR_NULL_MAXVALUE},
      {[&] { return KT_GetFloatMin(BAD_HANDLE, L"Exposure", nullptr); }, KT_ERR_NULL_MINVALUE},
      {[&] { return KT_SetEnumString(BAD_HANDLE, L"Mode", nullptr); }, KT_ERR_NULL_STRING},
      {[&] { return KT_GetEnumCount(BAD_HANDLE, L"Mode", nullptr); }, KT_ERR_NULL_COUNT_VAR},
      {[&] { return KT_IsEnumIndexAvailable(BAD_HANDLE, L"Mode", 0, nullptr); }, KT_ERR_NULL_ISAVAILABLE_VAR},
      {[&] { return KT_IsEnumIndexImplemented(BAD_HANDLE, L"Mode", 0, nullptr); }, KT_ERR_NULL_IMPLEMENTED_VAR},
      {[&] { return KT_GetStringMaxLength(BAD_HANDLE, L"Text", nullptr); }, KT_ERR_NULL_MAXSTRINGLENGTH},
      {[&] { return KT_IsImplemented(BAD_HANDLE, L"Width", nullptr); }, KT_ERR_NULL_IMPLEMENTED_VAR},
      {[&] { return KT_IsReadable(BAD_HANDLE, L"Width", nullptr); }, KT_ERR_NULL_READABLE_VAR},
      {[&] { return KT_IsReadOnly(BAD_HANDLE, L"Width", nullptr); }, KT_ERR_NULL_READONLY_VAR},
      {[&] { return KT_IsWritable(BAD_HANDLE, L"Width", nullptr); }, KT_ERR_NULL_WRITABLE_VAR},
      {[&] { return KT_GetString(BAD_HANDLE, L"Text", buffer, 0); }, KT_ERR_INVALID_SIZE},
      {[&] { return KT_GetInt(BAD_HANDLE, L"Width", &value); }, KT_ERR_INVALID_HANDLE},
      {[&] { return KT_IsImplemented(KT_NO_HANDLE, L"Width", &flag); }, KT_ERR_INVALID_HANDLE},
      {[&] { return KT_GetInt(handle, L"Nothing", &value); }, KT_ERR_NOT_IMPLEMENTED},
      {[&] { return KT_GetInt(handle, L"Exposure", &value); }, KT_ERR_NOT_IMPLEMENTED},
  };
  // The rows carry no names, so a failure is identified by its position in the table, counted from
  // zero.
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(cases[i].second, cases[i].first()) << "case " << i;
  }
}

// Each row makes the feature answer one internal result and expects the
// call's translation of it; the per-type tables differ on purpose.
TEST_F(FeatureCalls, InternalResultsAreTranslatedPerCall) {
  int64_t value = 0;
  double real = 0;
  // One row: arrange puts the fake into the wanted state, call makes the exported call, and
  // expected is the public code written as a bare number.
  struct Case {
    std::function<void()> arrange;
    std::function<int()> call;
    int expected;
  };
  // The same internal number can mean different things per call. Internal 1 becomes 6 when reading
  // the integer value, but 0 when reading the integer maximum or a float. Entry 1, not available,
  // gives 7 when chosen by index and 18 when chosen by string; entry 2, not implemented, gives 8
  // and 19. "abc" fails against a maximum of 3 because the null makes it four.
  const std::vector<Case> cases = {
      {[&] { width.flags.implemented = false; }, [&] { return KT_SetInt(handle, L"Width", 1); }, 2},
      {[&] { width.flags.readOnly = true; }, [&] { return KT_SetInt(handle, L"Width", 1); }, 3},
      {[&] { width.flags.writable = false; }, [&] { return KT_SetInt(handle, L"Width", 1); }, 5},
      {[] {}, [&] { return KT_SetInt(handle, L"Width", 11); }, 6},
      {[&] { width.minResult = 6; }, [&] { return KT_SetInt(handle, L"Width", 1); }, 17},
      {[&] { width.flags.readable = false; }, [&] { return KT_GetInt(handle, L"Width", &value); }, 4},
      {[&] { width.getResult = 1; }, [&] { return KT_GetInt(handle, L"Width", &value); }, 6},
      {[&] { width.getResult = 6; }, [&] { return KT_GetInt(handle, L"Width", &value); }, 17},
      {[&] { width.maxResult = 1; }, [&] { return KT_GetIntMax(handle, L"Width", &value); }, 0},
      {[&] { width.maxResult = 6; }, [&] { return KT_GetIntMax(handle, L"Width", &value); }, 17},
      {[&] { width.flags.readable = false; }, [&] { return KT_GetIntMin(handle, L"Width", &value); }, 4},
      {[&] { exposure.setResult = 1; }, [&] { return KT_SetFloat(handle, L"Exposure", 1); }, 6},
      {[&] { exposure.setResult = 4; }, [&] { return KT_SetFloat(handle, L"Exposure", 1); }, 5},
      {[&] { exposure.setResult = 6; }, [&] { return KT_SetFloat(handle, L"Exposure", 1); }, 17},
      {[&] { exposure.getResult = 1; }, [&] { return KT_GetFloat(handle, L"Exposure", &real); }, 0},
      {[&] { exposure.getResult = 5; }, [&] { return KT_GetFloat(handle, L"Exposure", &real); }, 4},
      {[&] { exposure.flags.implemented = false; }, [&] { return KT_GetFloatMax(handle, L"Exposure", &real); }, 2},
      {[&] { exposure.flags.readable = false; }, [&] { return KT_GetFloatMin(handle, L"Exposure", &real); }, 4},
      {[&] { exposure.limitResult = 1; }, [&] { return KT_GetFloatMax(handle, L"Exposure", &real); }, 0},
      {[&] { exposure.limitResult = 6; }, [&] { return KT_GetFloatMin(handle, L"Exposure", &real); }, 17},
      {[&] { cooling.flags.implemented = false; }, [&] { return KT_SetBool(handle, L"Cooling", 1); }, 2},
      {[&] { cooling.flags.readOnly = true; }, [&] { return KT_SetBool(handle, L"Cooling", 1); }, 3},
      {[&] { cooling.flags.writable = false; }, [&] { return KT_SetBool(handle, L"Cooling", 0); }, 5},
      {[&] { mode.flags.readOnly = true; }, [&] { return KT_SetEnumIndex(handle, L"Mode", 0); }, 3},
      {[] {}, [&] { return KT_SetEnumIndex(handle, L"Mode", 3); }, 6},
      {[] {}, [&] { return KT_SetEnumIndex(handle, L"Mode", 1); }, 7},
      {[] {}, [&] { return KT_SetEnumIndex(handle, L"Mode", 2); }, 8},
      {[] {}, [&] { return KT_SetEnumString(handle, L"Mode", L"Nope"); }, 6},
      {[] {}, [&] { return KT_SetEnumString(handle, L"Mode", L"Slow"); }, 18},
      {[] {}, [&] { return KT_SetEnumString(handle, L"Mode", L"Odd"); }, 19},
      {[&] { text.flags.writable = false; }, [&] { return KT_SetString(handle, L"Text", L"a"); }, 5},
      {[&] { text.maxLength = 3; }, [&] { return KT_SetString(handle, L"Text", L"abc"); }, 9},
      {[&] { start.result = 1; }, [&] { return KT_Command(handle, L"Start"); }, 2},
      {[&] { start.result = 2; }, [&] { return KT_Command(handle, L"Start"); }, 5},
      {[&] { start.result = 3; }, [&] { return KT_Command(handle, L"Start"); }, 17},
      {[&] { start.result = 4; }, [&] { return KT_Command(handle, L"Start"); }, 37},
      {[&] { start.result = 5; }, [&] { return KT_Command(handle, L"Start"); }, 0},
  };
  // Every field that a row may change is set back first, since the fakes live for the whole test.
  // Without this, the first row's cleared implemented flag would make the second row answer 2
  // instead of 3. A new row that changes another field needs a reset here too.
  for (size_t i = 0; i < cases.size(); ++i) {
    width.flags = FeatureFlags();
    width.minResult = width.maxResult = width.getResult = 0;
    exposure.flags = FeatureFlags();
    exposure.getResult = exposure.setResult = exposure.limitResult = 0;
    cooling.flags = FeatureFlags();
    mode.flags = FeatureFlags();
    text.flags = FeatureFlags();
    text.maxLength = 16;
    start.result = 0;
    cases[i].arrange();
    EXPECT_EQ(cases[i].expected, cases[i].call()) << "case " << i;
  }
}

// Writes and reads back through the public calls, and looks into the fakes where the public side
// alone could not show that the value arrived.
TEST_F(FeatureCalls, ValuesReachTheFeatureAndTheCaller) {
  ASSERT_EQ(KT_SUCCESS, KT_SetInt(handle, L"Width", -7));
  int64_t value = 0;
  EXPECT_EQ(KT_SUCCESS, KT_GetInt(handle, L"Width", &value));
  EXPECT_EQ(-7, value);
  // The maximum is the fake's default of 10, so -7 above lies inside its range and is accepted.
  EXPECT_EQ(KT_SUCCESS, KT_GetIntMax(handle, L"Width", &value));
  EXPECT_EQ(10, value);
  double real = 0;
  EXPECT_EQ(KT_SUCCESS, KT_SetFloat(handle, L"Exposure", 0.25));
  EXPECT_EQ(KT_SUCCESS, KT_GetFloat(handle, L"Exposure", &real));
  EXPECT_EQ(0.25, real);
  EXPECT_EQ(KT_SUCCESS, KT_GetFloatMin(handle, L"Exposure", &real));
  EXPECT_EQ(-2.0, real);
  // Starts at a value that is neither 0 nor 1, so the 1 expected below must have been written by
  // the read.
  int flag = 7;
  EXPECT_EQ(KT_SUCCESS, KT_SetBool(handle, L"Cooling", 1));
  EXPECT_EQ(KT_SUCCESS, KT_GetBool(handle, L"Cooling", &flag));
  EXPECT_EQ(1, flag);
  int index = -1;
  EXPECT_EQ(KT_SUCCESS, KT_SetEnumString(handle, L"Mode", L"Fast"));
  EXPECT_EQ(KT_SUCCESS, KT_GetEnumerated(handle, L"Mode", &index));
  EXPECT_EQ(0, index);
  // The string write reached the feature as a string and was not first turned into an index, yet
  // the index read back is that of the entry.
  EXPECT_EQ(1u, mode.setStrings.size());
  EXPECT_EQ(KT_SUCCESS, KT_SetString(handle, L"Text", L"hello"));
  EXPECT_EQ(L"hello", text.value);
  int length = 0;
  EXPECT_EQ(KT_SUCCESS, KT_GetStringMaxLength(handle, L"Text", &length));
  // The maximum set in SetUp is handed out as it is, with the place for the terminating null
  // included.
  EXPECT_EQ(16, length);
  EXPECT_EQ(KT_SUCCESS, KT_Command(handle, L"Start"));
  EXPECT_EQ(1, start.runs);
}

// A flag must be exactly 0 or 1. Other values are refused in the call itself, so unlike an
// out-of-range integer they neither reach the feature nor notify its observers.
TEST_F(FeatureCalls, BooleanOtherThanZeroOrOneIsRefusedWithoutTheFeature) {
  CountingObserver observer;
  cooling.Attach(&observer);
  EXPECT_EQ(KT_ERR_OUT_OF_RANGE, KT_SetBool(handle, L"Cooling", 2));
  EXPECT_EQ(KT_ERR_OUT_OF_RANGE, KT_SetBool(handle, L"Cooling", -1));
  EXPECT_EQ(0, cooling.setCalls);
  EXPECT_EQ(1, observer.updates);  // the attach's own update only
  // The feature is looked up before the value is judged: with both wrong, the missing feature
  // decides the code.
  EXPECT_EQ(KT_ERR_NOT_IMPLEMENTED, KT_SetBool(handle, L"Missing", 2));
  cooling.flags.readable = false;
  // A refused read leaves the caller's variable as it was, so the 5 must survive.
  int flag = 5;
  EXPECT_EQ(KT_ERR_NOT_READABLE, KT_GetBool(handle, L"Cooling", &flag));
  EXPECT_EQ(5, flag);
  // The observer is local to this test while the feature belongs to the fixture, so it must be
  // detached before it goes out of scope.
  cooling.Detach(&observer);
}

// The length given is the size of the buffer in characters, terminating null included. A longer
// value is cut and the call still reports success.
TEST_F(FeatureCalls, StringIsCutToTheBufferAndTerminated) {
  text.value = L"0123456789";
  wchar_t buffer[8];
  // The filler shows which places the call wrote to, here and in the blocks below.
  std::wmemset(buffer, L'#', 8);
  // Of the ten characters, a length of 5 lets four through and puts the null at index 4. Index 5
  // must keep its filler.
  EXPECT_EQ(KT_SUCCESS, KT_GetString(handle, L"Text", buffer, 5));
  EXPECT_EQ(std::wstring(L"0123"), std::wstring(buffer));
  EXPECT_EQ(L'#', buffer[5]);

  std::wmemset(buffer, L'#', 8);
  text.value = L"ab";
  EXPECT_EQ(KT_SUCCESS, KT_GetString(handle, L"Text", buffer, 6));
  // The rest of the given length is filled with nulls: two characters in a length of 6 are
  // followed by four of them. Comparing six characters, and not up to the first null, is what
  // makes this visible.
  EXPECT_EQ(std::wstring(L"ab\0\0\0\0", 6), std::wstring(buffer, 6));

  std::wmemset(buffer, L'#', 8);
  // Once the arguments and the handle are in order, a failing read leaves an empty string, so the
  // caller does not see the old contents. This holds for a missing feature and for an unreadable
  // one.
  EXPECT_EQ(KT_ERR_NOT_IMPLEMENTED, KT_GetString(handle, L"Missing", buffer, 8));
  EXPECT_EQ(L'\0', buffer[0]);
  text.flags.readable = false;
  EXPECT_EQ(KT_ERR_NOT_READABLE, KT_GetString(handle, L"Text", buffer, 8));
  EXPECT_EQ(L'\0', buffer[0]);

  std::wmemset(buffer, L'#', 8);
  // Entry names follow the same rule: a length of 3 keeps two characters of Fast and the null, and
  // index 3 stays untouched.
  EXPECT_EQ(KT_SUCCESS, KT_GetEnumStringByIndex(handle, L"Mode", 0, buffer, 3));
  EXPECT_EQ(std::wstring(L"Fa"), std::wstring(buffer));
  EXPECT_EQ(L'#', buffer[3]);
}

TEST_F(FeatureCalls, LengthBelowOneIsRefusedAndNothingIsWritten) {
  text.value = L"0123456789";
  for (int length : {0, -1, -100}) {
    // The call gets the second element, so the first one guards the place before the buffer. With
    // a length of 0, a null written at length minus one would land exactly there.
    wchar_t buffer[2] = {L'#', L'#'};
    EXPECT_EQ(KT_ERR_INVALID_SIZE, KT_GetString(handle, L"Text", buffer + 1, length));
    EXPECT_EQ(KT_ERR_INVALID_SIZE, KT_GetEnumStringByIndex(handle, L"Mode", 0, buffer + 1, length));
    EXPECT_EQ(L'#', buffer[0]);
    EXPECT_EQ(L'#', buffer[1]);
  }
  // The length is refused before the feature is asked, so no read was counted.
  EXPECT_EQ(0, text.getCalls);
}

// Questions about the entries are answered from the list even when the feature as a whole is not
// implemented. Reading the current index, in the last line, does check the feature.
TEST_F(FeatureCalls, EnumQueriesDoNotAskWhetherTheFeatureIsImplemented) {
  mode.flags.implemented = false;
  int count = 0;
  int flag = -1;
  EXPECT_EQ(KT_SUCCESS, KT_GetEnumCount(handle, L"Mode", &count));
  EXPECT_EQ(3, count);
  // Entry 1 is implemented but not available and entry 2 the reverse, so the zeros and the one
  // below also show that the two flags are not mixed up.
  EXPECT_EQ(KT_SUCCESS, KT_IsEnumIndexAvailable(handle, L"Mode", 1, &flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(KT_SUCCESS, KT_IsEnumeratedIndexImplemented(handle, L"Mode", 2, &flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(KT_SUCCESS, KT_IsEnumIndexImplemented(handle, L"Mode", 1, &flag));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(KT_ERR_NOT_IMPLEMENTED, KT_GetEnumIndex(handle, L"Mode", &flag));
}

// KT_IsImplemented can answer for any name, so an unknown one is a success with 0. The other
// queries need an implemented feature; without one they fail and leave the flag alone, which the
// value 9 makes visible.
TEST_F(FeatureCalls, FlagQueries) {
  int flag = 9;
  EXPECT_EQ(KT_SUCCESS, KT_IsImplemented(handle, L"Unknown", &flag));
  EXPECT_EQ(0, flag);
  flag = 9;
  EXPECT_EQ(KT_ERR_NOT_IMPLEMENTED, KT_IsReadable(handle, L"Unknown", &flag));
  EXPECT_EQ(9, flag);
  text.flags.implemented = false;
  EXPECT_EQ(KT_ERR_NOT_IMPLEMENTED, KT_IsWritable(handle, L"Text", &flag));
  EXPECT_EQ(9, flag);
  EXPECT_EQ(KT_SUCCESS, KT_IsImplemented(handle, L"Text", &flag));
  EXPECT_EQ(0, flag);
  // Read-only and writable are separate flags of the feature, each reported by its own call.
  width.flags.readOnly = true;
  width.flags.writable = false;
  EXPECT_EQ(KT_SUCCESS, KT_IsReadOnly(handle, L"Width", &flag));
  EXPECT_EQ(1, flag);
  EXPECT_EQ(KT_SUCCESS, KT_IsWritable(handle, L"Width", &flag));
  EXPECT_EQ(0, flag);
  EXPECT_EQ(KT_SUCCESS, KT_IsReadable(handle, L"Start", &flag));
  EXPECT_EQ(1, flag);
}

// These calls return success without looking at any argument: a bad handle, a null name and a null
// buffer are all accepted, and the filler stays in the buffer.
TEST_F(FeatureCalls, EmptyCallsTouchNothing) {
  wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
  EXPECT_EQ(KT_SUCCESS, KT_GetGroup(BAD_HANDLE, nullptr, buffer));
  EXPECT_EQ(KT_SUCCESS, KT_GetFeatureName(handle, L"Width", buffer));
  EXPECT_EQ(KT_SUCCESS, KT_GetSelector(handle, L"Width", nullptr));
  EXPECT_EQ(L'#', buffer[0]);
}

TEST_F(FeatureCalls, AnExceptionOfTheFeatureBecomesAFailureCode) {
  // The fake throws from inside its run. The exception must be caught within KT_Command, so that
  // the caller gets a code and no exception.
  start.onRun = [] { throw std::runtime_error("device gone"); };
  EXPECT_EQ(KT_ERR_COMM, KT_Command(handle, L"Start"));
}

// A feature whose first detach waits until the test lets it go, so that a
// second remover of the same registration arrives while the first is busy.
class SlowDetachInteger : public FakeInteger {
 public:
  // Fulfilled by the first Detach on entry, so the test knows that the other thread is inside it.
  std::promise<void> entered;
  // Fulfilled by the test to let the first Detach go on. Without it the unregistering thread could
  // not be joined.
  std::promise<void> release;
  // Counts the calls of Detach and picks out the first. It is atomic because a second remover
  // would come from another thread.
  std::atomic<int> detaches{0};
  void Detach(TObserver* observer) override {
    // Only the first call signals and waits. A second one must pass straight through, since a
    // promise can be fulfilled once and its future taken once.
    if (detaches++ == 0) {
      entered.set_value();
      release.get_future().wait();
    }
    FakeInteger::Detach(observer);
  }
};

// The test needs some function to register; its calls are of no interest.
int IgnoreNotification(int, const wchar_t*, void*) { return 0; }

// Forces one order of events: a thread starts to unregister and stops inside Detach, then this
// thread closes the handle and unregisters the same registration again, and only then may the
// first thread finish. The registration must be detached exactly once.
TEST_F(FeatureCalls, RegistrationBeingUnregisteredIsLeftToThatThreadByAClose) {
  SlowDetachInteger slow;
  device.integers[L"Slow"] = &slow;
  ASSERT_EQ(KT_SUCCESS, KT_RegisterFeatureCallback(handle, L"Slow", IgnoreNotification, nullptr));
  std::thread unregistering([this] {
    EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(handle, L"Slow", IgnoreNotification, nullptr));
  });
  // From here on the other thread is known to be inside Detach, so the close below surely overlaps
  // it.
  slow.entered.get_future().wait();
  // The close must neither detach nor free what the other thread still uses.
  EXPECT_EQ(KT_SUCCESS, KT_Close(handle));
  // The registration is already claimed by the other thread. This call finds nothing to remove,
  // which counts as success, and returns without waiting.
  EXPECT_EQ(KT_SUCCESS, KT_UnregisterFeatureCallback(handle, L"Slow", IgnoreNotification, nullptr));
  slow.release.set_value();
  unregistering.join();
  EXPECT_EQ(1, slow.detaches.load());
  EXPECT_TRUE(gblFeatureCallbacks.empty());
  // The feature is a local of this test, so its pointer must leave the device's map before it goes
  // out of scope.
  device.integers.erase(L"Slow");
}

TEST_F(FeatureCalls, LinesShowTheCallTheArgumentsAndTheResult) {
  RavloxProbe probe;
  ASSERT_TRUE(RavloxProbe::Loaded());
  // The fixture's own start may already have written lines. Only those after this count belong to
  // the calls below.
  const size_t before = probe.Records().size();
  width.value = 5;
  // Differs from the feature's 5, so the parameter line is seen to show the value before the call
  // and the result line the one after.
  int64_t value = 3;
  int index = 0;
  ASSERT_EQ(KT_SUCCESS, KT_GetInt(handle, L"Width", &value));
  ASSERT_EQ(KT_ERR_NULL_FEATURE, KT_SetString(handle, nullptr, nullptr));
  ASSERT_EQ(KT_SUCCESS, KT_GetEnumerated(handle, L"Mode", &index));
  std::vector<KtRavloxSimRecord> records = probe.Records();
  records.erase(records.begin(), records.begin() + before);
  // A call writes one line on entry and one on return. A failing call's return line has the code
  // without a value, and null strings are written as NULL. KT_GetEnumerated appears under the name
  // KT_GetEnumIndex.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"KT_GetInt", "Params: Handle[ 102 ], Feature[ Width ], Value[ 3 ]\n"},
      {"KT_GetInt", "RetCode[ 0 ]: Value[ 5 ]\n"},
      {"KT_SetString", "Params: Handle[ 102 ], Feature[ NULL ], String[ NULL ]\n"},
      {"KT_SetString", "RetCode[ 20 ]\n"},
      {"KT_GetEnumIndex", "Params: Handle[ 102 ], Feature[ Mode ], Value[ 0 ]\n"},
      {"KT_GetEnumIndex", "RetCode[ 0 ]: Value[ 0 ]\n"},
  };
  // This must stop the test on a mismatch, because the loop below indexes the records by the
  // expected count.
  ASSERT_EQ(expected.size(), records.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(expected[i].first, records[i].function);
    EXPECT_EQ(expected[i].second, records[i].message);
    EXPECT_EQ(DFL_SDK, records[i].functionLevel);
    EXPECT_EQ(DL_Params, records[i].debugLevel);
  }
}

// Models a register behind three features: an address, a command that performs the read and the
// value it leaves. The simulated register holds twice its address, so a result can be traced to
// the address asked for.
class RegisterRead : public FakeDeviceFixture {
 protected:
  void SetUp() override {
    device.integers[L"RegisterAddress"] = &address;
    device.integers[L"RegisterValue"] = &value;
    device.commands[L"RegisterRead"] = &read;
    // Both limits replace the fake's default maximum of 10, which would refuse an address such as
    // 0x120.
    address.maximum = 0xFFFF;
    value.maximum = 0xFFFF;
    read.onRun = [this] { value.value = address.value * 2; };
    FakeDeviceFixture::SetUp();
  }
  FakeInteger address;
  FakeInteger value;
  FakeCommand read;
};

// The value exists only after the command has run on the address just set, so 0x240 for address
// 0x120 proves the order of the three steps.
TEST_F(RegisterRead, SetsTheAddressRunsTheReadAndGetsTheValue) {
  int64_t result = -1;
  EXPECT_EQ(KT_SUCCESS, readRegister(handle, 0x120, result));
  EXPECT_EQ(0x240, result);
  EXPECT_EQ(1, read.runs);
}

TEST_F(RegisterRead, StopsAtTheFirstFailureWithItsResult) {
  int64_t result = -1;
  // One above the maximum of 0xFFFF, so setting the address fails and the command is not run. The
  // result is set to 0 on failure, not left at -1.
  EXPECT_EQ(KT_ERR_OUT_OF_RANGE, readRegister(handle, 0x10000, result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(0, read.runs);
  // The address is accepted now and the command fails. Its code is returned, and the value feature
  // is not read.
  read.result = 4;
  result = -1;
  EXPECT_EQ(KT_ERR_NOMEMORY, readRegister(handle, 1, result));
  EXPECT_EQ(0, result);
  EXPECT_EQ(0, value.getCalls);
  EXPECT_EQ(KT_ERR_INVALID_HANDLE, readRegister(BAD_HANDLE, 1, result));
}

}  // namespace
