// Sends delay-generator command text: the parser cuts the text into
// commands and packs them into packets of at most 60 characters; a byte
// link (ICommunicationInterface) moves each packet and reads its reply.
// Built on the caller's stack for one text.
#ifndef KELVO_DDG_DDGCOMMANDPARSER_H
#define KELVO_DDG_DDGCOMMANDPARSER_H

#include <cstdint>

class TKelvoProgress;

class ICommunicationInterface {
 public:
  virtual ~ICommunicationInterface() = default;
  // Sends length bytes holding commands commands: 0 on success.
  virtual int Send(const unsigned char* data, unsigned int& length, unsigned int& commands) = 0;
  // Reads a reply into data, whose capacity is length: 0 on success.
  virtual int Receive(unsigned char* data, unsigned int& length) = 0;
};

class TDDGCommandParser {
 public:
  enum TReturnCode : int32_t { Success = 0, Failure = 1, CommandTooLong = 2 };
  // Told of every packet sent: its text (with the carriage return), the
  // reply (a terminated text) and the packet's result. Its answer is
  // ignored.
  using TReceiveCallback = int (*)(void* context, const char* packet, const char* reply, TReturnCode result);

  // The capacity of a reply.
  static constexpr unsigned int kReplyCapacity = 62;
  static constexpr unsigned int kMaxPacketLength = 60;

  explicit TDDGCommandParser(ICommunicationInterface* link);

  void SetFilterControlChars(bool filter) { mb_filterControlChars = filter; }
  void SetAbortOnError(bool abort) { mb_abortOnError = abort; }
  void SetReceiveCallback(TReceiveCallback callback, void* context) {
    mp_callback = callback;
    mp_context = context;
  }

  // Sends the whole text; progress may be null.
  TReturnCode Process(const char* text, TKelvoProgress* progress);

 private:
  struct TState;
  bool flushCurrentBuffer(TState& state, TKelvoProgress* progress);

  // One byte more than a reply holds, so a reply always reaches the
  // callback terminated.
  unsigned char m_reply[kReplyCapacity + 1];
  ICommunicationInterface* mp_link;
  bool mb_abortOnError = false;
  TReceiveCallback mp_callback = nullptr;
  void* mp_context = nullptr;
  uint32_t mui32_maxPacketLength = kMaxPacketLength;
  bool mb_filterControlChars = true;
};

#endif
