// The trigger-board routines over the boards this process opened.
#include "TriggerBoardRoutines.h"

#include <algorithm>
#include <cstring>

#include "CallFrame.h"
#include "CameraSlots.h"
#include "ConfigDirectory.h"
#include "PrivateProfile.h"
#include "TriggerBoard.h"

// Entries are handed out one at a time by TriggerBoard_GetTriggerHandle, so
// TriggerBoard_SetCurrentTrigger cannot find a board by its handle until that handle has been
// asked for.
int32_t gblhTriggerHandle[kMaxCameraSlots] = {};

namespace {

constexpr int kDirectionIn = 1, kDirectionOut = 0;
constexpr int kGuardOpen = 0xC1, kGuardProtect = 0xC2;
// Zero-based offsets into the block, high byte first: 0x1234 is held as 0x12 at offset 5 and 0x34
// at offset 6.
constexpr int kSerialHigh = 5, kSerialLow = 6;

// The count and handle routines call this before they read the trigger manager or the handle
// table. The routines that talk to a board do not; they depend on CurrentBoard() finding an open
// one.
void CountCamerasIfNeeded() {
  if (!gblbIsInitialised) _init();
}

// The open board of the current board slot, or null.
DeviceTrigger* CurrentBoard() {
  // One read of the global, so the range check, the status test and the lookup all use the same
  // slot.
  const int board = TriggerBoardNum;
  // ValidSlot has to come first, because it keeps the index of mTriggerStatus within range.
  if (!ValidSlot(board) || mTriggerStatus[board] != 1) return nullptr;
  return TriggerBoard[board];
}

// The guard keyword, padded with zeros to its 16 bytes.
void GuardKeyword(char (&keyword)[kTriggerGuardLength]) {
  char setting[64] = {};
  GetPrivateProfileString("System", kTriggerGuardSetting, kDefaultTriggerGuardKeyword, setting, sizeof setting,
                          DetectorINI);
  std::memset(keyword, 0, sizeof keyword);
  // A setting of 10 characters leaves six zeros behind it, and one of 20 is cut to its first 16. A
  // full keyword has no terminating zero, so it must be passed with its length and never as a C
  // string.
  std::memcpy(keyword, setting, std::min(std::strlen(setting), sizeof keyword));
}

unsigned int ReadSerialBlock(DeviceTrigger& board, char (&block)[kSerialBlockLength]) {
  return board.KelvoVendorRequest(kSerialBlockRequest, 0, kSerialBlockIndex, kSerialBlockLength, kDirectionIn,
                                  block);
}

// Only the low 16 bits of number reach the block.
unsigned int WriteSerialNumber(DeviceTrigger& board, int number) {
  char block[kSerialBlockLength] = {};
  // The write below sends all 32 bytes, so the other 30 must first be filled with what the board
  // holds now.
  unsigned int result = ReadSerialBlock(board, block);
  if (result != STATUS_SUCCESS) return result;
  block[kSerialHigh] = static_cast<char>((number >> 8) & 0xFF);
  block[kSerialLow] = static_cast<char>(number & 0xFF);
  char keyword[kTriggerGuardLength];
  GuardKeyword(keyword);
  result = board.KelvoVendorRequest(kGuardOpen, 0, 0, kTriggerGuardLength, kDirectionOut, keyword);
  // With the unlock refused, neither the block nor the protect request is sent.
  if (result != STATUS_SUCCESS) return result;
  result = board.KelvoVendorRequest(kSerialBlockRequest, 0, kSerialBlockIndex, kSerialBlockLength, kDirectionOut,
                                    block);
  // The result of the write is deliberately not tested before this request, so the protection
  // comes back after a failed write too.
  const unsigned int restored =
      board.KelvoVendorRequest(kGuardProtect, 0, 0, kTriggerGuardLength, kDirectionOut, keyword);
  std::memset(keyword, 0, sizeof keyword);
  // A failed write takes precedence; the code of the protect request shows only when the write
  // succeeded.
  return result != STATUS_SUCCESS ? result : restored;
}

}  // namespace

unsigned int TriggerBoard_GetAvailableTriggers(int* count) {
  CountCamerasIfNeeded();
  // The null test follows the initialisation, so even a call with a null count runs _init() if it
  // is still due.
  if (count == nullptr) return STATUS_PARAM1_INVALID;
  *count = static_cast<int>(TTriggerManager::Instance()->GetCount());
  return STATUS_SUCCESS;
}

// A board gets its handle on the first request and the same one on each later request: index 0
// gives 1001, index 7 gives 1008.
unsigned int TriggerBoard_GetTriggerHandle(int32_t index, int32_t* handle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: SystemIndex[ %ld ]  SystemHandle[%p ]\n", static_cast<long>(index),
              static_cast<void*>(handle));
  CountCamerasIfNeeded();
  call.Param(1, [&] {
        // The handle table has a slot for the first eight boards only.
        return index >= 0 && index < kMaxCameraSlots &&
               static_cast<unsigned int>(index) < TTriggerManager::Instance()->GetCount();
      })
      .Param(2, handle != nullptr)
      .Act([&] {
        if (gblhTriggerHandle[index] == 0) gblhTriggerHandle[index] = index + kFirstTriggerHandle;
        *handle = gblhTriggerHandle[index];
        return STATUS_SUCCESS;
      });
  // The output is read only on success, since after a failed parameter check handle may be null.
  return call.Result("Result: ui ret[ %u ]  systemHandle[ %ld ]\n", call.Code(),
                     static_cast<long>(call.Code() == STATUS_SUCCESS ? *handle : 0));
}

unsigned int TriggerBoard_SetCurrentTrigger(int32_t handle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: Handle[ %ld ]\n", static_cast<long>(handle));
  CountCamerasIfNeeded();
  call.Params("Max Systems = %d\n", kMaxCameraSlots);
  call.Act([&]() -> unsigned int {
    // Searches the whole table, whatever the number of boards present. With handles given for
    // boards 0 and 2 the table starts 1001, 0, 1003, so handle 1003 selects board 2. The log lists
    // each slot up to the match.
    for (int board = 0; board < kMaxCameraSlots; ++board) {
      call.Params("SystemHandle[%d] = %ld\n", board, static_cast<long>(gblhTriggerHandle[board]));
      if (gblhTriggerHandle[board] == handle) {
        TriggerBoardNum = board;
        return STATUS_SUCCESS;
      }
    }
    return STATUS_PARAM1_INVALID;
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

// Answers success with handle 0 when the current slot is out of range or has no handle yet. The
// board need not be open.
unsigned int TriggerBoard_GetCurrentTrigger(int32_t* handle) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: trigHandle[%p ]\n", static_cast<void*>(handle));
  CountCamerasIfNeeded();
  call.Param(1, handle != nullptr).Act([&] {
    const int board = TriggerBoardNum;
    *handle = ValidSlot(board) ? gblhTriggerHandle[board] : 0;
    return STATUS_SUCCESS;
  });
  return call.Result("Result: ui ret[ %u ]  trigHandle[ %ld ]\n", call.Code(),
                     static_cast<long>(call.Code() == STATUS_SUCCESS ? *handle : 0));
}

unsigned int TriggerBoard_ForceExtTrigger(int count, unsigned int delay, unsigned int width) {
  DeviceTrigger* board = CurrentBoard();
  if (board == nullptr) return STATUS_NOT_INITIALISED;
  return static_cast<unsigned int>(board->forceExternalTrigger(count, delay, width));
}

unsigned int TriggerBoard_GetAllTriggersFired(unsigned char* fired) {
  DeviceTrigger* board = CurrentBoard();
  if (board == nullptr) return STATUS_NOT_INITIALISED;
  // The board is tested before the pointer, so a closed slot answers STATUS_NOT_INITIALISED even
  // with a null output.
  if (fired == nullptr) return STATUS_PARAM1_INVALID;
  *fired = board->getAllTriggersFired() ? 1 : 0;
  return STATUS_SUCCESS;
}

unsigned int TriggerBoard_GetNumberTriggersFired(unsigned int* count) {
  DeviceTrigger* board = CurrentBoard();
  if (board == nullptr) return STATUS_NOT_INITIALISED;
  if (count == nullptr) return STATUS_PARAM1_INVALID;
  *count = static_cast<unsigned int>(board->GetNumTrigs());
  return STATUS_SUCCESS;
}

unsigned int TriggerBoard_VendorRequest(int request, int value, int index, int length, int direction,
                                        char* buffer) {
  DeviceTrigger* board = CurrentBoard();
  if (board == nullptr) return STATUS_NOT_INITIALISED;
  // A null buffer is accepted for a request that carries no data, such as one of length 0.
  if (buffer == nullptr && length > 0) return STATUS_PARAM6_INVALID;
  return board->KelvoVendorRequest(request, value, index, length, direction, buffer);
}

unsigned int TriggerBoard_I2CWrite(unsigned char address, unsigned char reg, unsigned char value) {
  DeviceTrigger* board = CurrentBoard();
  if (board == nullptr) return STATUS_NOT_INITIALISED;
  return board->I2CWrite(address, reg, value);
}

unsigned int TriggerBoard_SetSerialNumber(int number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _inumber[ %d ]\n", number);
  // Looked up once, before the checks. The Act step dereferences it, so the null check has to stay
  // ahead of that step.
  DeviceTrigger* board = CurrentBoard();
  call.Check([&] { return board != nullptr ? STATUS_SUCCESS : STATUS_NOT_INITIALISED; }).Act([&] {
    return WriteSerialNumber(*board, number);
  });
  return call.Result("Result: ui ret[ %u ]\n", call.Code());
}

unsigned int TriggerBoard_GetSerialNumber(int* number) {
  KELVO_CALL_FRAME(call);
  call.Params("Params: _inumber[%p ]\n", static_cast<void*>(number));
  DeviceTrigger* board = CurrentBoard();
  call.Check([&] { return board != nullptr ? STATUS_SUCCESS : STATUS_NOT_INITIALISED; })
      .Param(1, number != nullptr)
      .Act([&] {
        char block[kSerialBlockLength] = {};
        const unsigned int result = ReadSerialBlock(*board, block);
        // The casts to unsigned char keep bytes above 127 from counting as negative where char is
        // signed: 0x12 and 0xF0 give 18 * 256 + 240 = 4848.
        if (result == STATUS_SUCCESS)
          *number = static_cast<unsigned char>(block[kSerialHigh]) * 256 +
                    static_cast<unsigned char>(block[kSerialLow]);
        return result;
      });
  return call.Result("Result: ui ret[ %u ]  number[ %d ]\n", call.Code(),
                     call.Code() == STATUS_SUCCESS ? *number : 0);
}
