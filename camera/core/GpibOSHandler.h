// GPIB access.
//
// No GPIB driver exists on this platform: the back end is four functions
// without effect and status words that stay 0, so every GPIB operation
// completes at once and reports success. A real driver can take the back
// end's place behind the same functions and status words.
#ifndef KELVO_CORE_GPIBOSHANDLER_H
#define KELVO_CORE_GPIBOSHANDLER_H

namespace KelvoGpib {

// Status words of the last operation: ibsta (bit kErrorBit: the operation
// failed), iberr (error code), ibcnt and ibcntl (bytes transferred).
extern int ibsta;
extern int iberr;
extern int ibcnt;
extern int ibcntl;

constexpr int kErrorBit = 0x8000;
constexpr short kEndOfAddressList = -1;
constexpr int kSendEndMode = 1;            // a newline with EOI ends the transfer
constexpr int kReceiveTermination = 0x100;  // stop at EOI

void SendIFC(int board);
// addresses ends with kEndOfAddressList.
void EnableRemote(int board, const short* addresses);
void Send(int board, short address, const void* data, unsigned long count, int endMode);
void Receive(int board, short address, void* buffer, unsigned long count, int termination);

}  // namespace KelvoGpib

// The controllers' one way to the GPIB bus.
class TGpibOSHandler {
 public:
  void SendIFC(int board);
  void EnableRemote(int board, const short* addresses);
  void Send(int board, short address, const void* data, unsigned long count, int endMode);
  void Receive(int board, short address, void* buffer, unsigned long count, int termination);

  void EnableLocal() {}
  void ReadStatusByte() {}
  void WaitSRQ() {}
  void DevClear() {}
  void PassControl() {}
  void ResetSys() {}
  int ibwait() { return 0; }
  int ibconfig() { return 0; }
  int ibrsp() { return 0; }
  int ibwrt() { return 0; }

  int getibsta() const;
  int getiberr() const;
  int getibcntl() const;
  int getibcnt() const;

  // Sends text to the instrument at address: interface clear, remote mode
  // for that one address, the text without its terminator with end mode 1.
  // Answers iberr when the operation failed, else STATUS_SUCCESS;
  // STATUS_PARAM3_INVALID for a null text.
  unsigned int SendText(int board, short address, const char* text);
  // Receives at most size - 1 characters into buffer and terminates them, so
  // nothing is written at or beyond buffer[size]. Answers as SendText; STATUS_PARAM3_INVALID
  // for a null buffer, STATUS_PARAM4_INVALID for a size below 1.
  unsigned int ReceiveText(int board, short address, char* buffer, int size);

 private:
  unsigned int Result() const;
};

#endif
