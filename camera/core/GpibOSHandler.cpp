/*
 * Sends and receives text over GPIB by forwarding to the KelvoGpib functions and turning their
 * status globals into a return code. The functions here have empty bodies and leave those globals
 * alone, so while they hold their initial zeros SendText reports success with nothing sent and
 * ReceiveText yields an empty string.
 */
#include "GpibOSHandler.h"

#include <cstring>

#include "kelvostatus.h"

namespace KelvoGpib {

int ibsta = 0;
int iberr = 0;
int ibcnt = 0;
int ibcntl = 0;

void SendIFC(int) {}
void EnableRemote(int, const short*) {}
void Send(int, short, const void*, unsigned long, int) {}
void Receive(int, short, void*, unsigned long, int) {}

}  // namespace KelvoGpib

void TGpibOSHandler::SendIFC(int board) { KelvoGpib::SendIFC(board); }
void TGpibOSHandler::EnableRemote(int board, const short* addresses) { KelvoGpib::EnableRemote(board, addresses); }
void TGpibOSHandler::Send(int board, short address, const void* data, unsigned long count, int endMode) {
  KelvoGpib::Send(board, address, data, count, endMode);
}
void TGpibOSHandler::Receive(int board, short address, void* buffer, unsigned long count, int termination) {
  KelvoGpib::Receive(board, address, buffer, count, termination);
}

int TGpibOSHandler::getibsta() const { return KelvoGpib::ibsta; }
int TGpibOSHandler::getiberr() const { return KelvoGpib::iberr; }
int TGpibOSHandler::getibcntl() const { return KelvoGpib::ibcntl; }
int TGpibOSHandler::getibcnt() const { return KelvoGpib::ibcntl; }

// The error code counts only while the error bit is set in the status word, so callers must ask
// right after the transfer, before another call can change the globals.
unsigned int TGpibOSHandler::Result() const {
  if ((getibsta() & KelvoGpib::kErrorBit) != 0) return static_cast<unsigned int>(getiberr());
  return STATUS_SUCCESS;
}

unsigned int TGpibOSHandler::SendText(int board, short address, const char* text) {
  if (text == nullptr) return STATUS_PARAM3_INVALID;
  // The list carries its own end marker because EnableRemote is given no length.
  const short addresses[] = {address, KelvoGpib::kEndOfAddressList};
  SendIFC(board);
  EnableRemote(board, addresses);
  Send(board, address, text, std::strlen(text), KelvoGpib::kSendEndMode);
  return Result();
}

unsigned int TGpibOSHandler::ReceiveText(int board, short address, char* buffer, int size) {
  if (buffer == nullptr) return STATUS_PARAM3_INVALID;
  if (size < 1) return STATUS_PARAM4_INVALID;
  // One byte is held back for the terminator: with size 16 at most 15 are requested, and a
  // reported count of 20 is cut to 15, so the terminator lands in buffer[15]. It is written even
  // when the transfer fails.
  const unsigned long capacity = static_cast<unsigned long>(size) - 1;
  Receive(board, address, buffer, capacity, KelvoGpib::kReceiveTermination);
  // A driver's byte count is not trusted to place the terminator.
  long received = getibcntl();
  if (received < 0) received = 0;
  if (static_cast<unsigned long>(received) > capacity) received = static_cast<long>(capacity);
  buffer[received] = '\0';
  return Result();
}
