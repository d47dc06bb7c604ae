/*
 * Splits a command text at newlines and semicolons, gathers the pieces in a packet and hands each
 * full packet to the link. Process drives the loop and flushCurrentBuffer does the sending; both
 * work on one TState that lives for a single call. A newline forces a flush, while a semicolon
 * lets the next command join the same packet if it fits.
 */
#include "DDGCommandParser.h"

#include <cstring>

#include "KelvoProgress.h"

namespace {

constexpr char kCarriageReturn = 13;
constexpr const char* kProgressText = "Sending delay generator commands";

bool IsBreak(char c) { return c == '\n' || c == ';' || c == '\0'; }

// Takes an unsigned char because bytes from 0x80 up would be negative in a signed char and pass
// the first test instead.
bool IsControl(unsigned char c) { return c <= 0x1F || c >= 0x80; }

}  // namespace

// Packet and command under construction; both hold the longest packet, its
// carriage return and a terminator.
struct TDDGCommandParser::TState {
  char packet[kMaxPacketLength + 2] = {};
  char command[kMaxPacketLength + 2] = {};
  unsigned int packetLength = 0;
  unsigned int commandLength = 0;
  unsigned int commands = 0;
  size_t sent = 0;
  size_t total = 0;
};

TDDGCommandParser::TDDGCommandParser(ICommunicationInterface* link) : mp_link(link) {
  std::memset(m_reply, 0, sizeof m_reply);
}

bool TDDGCommandParser::flushCurrentBuffer(TState& state, TKelvoProgress* progress) {
  if (progress != nullptr) {
    state.sent += state.packetLength;
    // An empty text has nothing left to send.
    const float share =
        state.total == 0 ? 1.0f : static_cast<float>(state.sent) / static_cast<float>(state.total);
    progress->SetProgress(static_cast<int>(share * 100.0f), kProgressText);
  }
  // Cleared for each packet, so a failed Send gives the callback an empty reply and a full 62-byte
  // reply still ends in a zero.
  std::memset(m_reply, 0, sizeof m_reply);
  bool failed = false;
  // Packets of zero or one character are not sent and count as success, so blank lines cost no
  // transfer.
  if (state.packetLength > 1) {
    state.packet[state.packetLength] = kCarriageReturn;
    state.packet[state.packetLength + 1] = '\0';
    unsigned int length = state.packetLength + 1;
    unsigned int commands = state.commands;
    unsigned int capacity = kReplyCapacity;
    failed = mp_link->Send(reinterpret_cast<const unsigned char*>(state.packet), length, commands) != 0 ||
             mp_link->Receive(m_reply, capacity) != 0;
    if (mp_callback != nullptr)
      mp_callback(mp_context, state.packet, reinterpret_cast<const char*>(m_reply), failed ? Failure : Success);
  }
  state.packetLength = 0;
  state.packet[0] = '\0';
  return !failed;
}

TDDGCommandParser::TReturnCode TDDGCommandParser::Process(const char* text, TKelvoProgress* progress) {
  if (mp_link == nullptr || text == nullptr) return Failure;
  TState state;
  state.total = std::strlen(text);
  const unsigned int longest = mui32_maxPacketLength - 1;
  TReturnCode result = Success;

  const char* current = text;
  while (*current != '\0') {
    state.commandLength = 0;
    while (!IsBreak(*current) && state.commandLength < longest) {
      const unsigned char c = static_cast<unsigned char>(*current);
      state.command[state.commandLength++] = (mb_filterControlChars && IsControl(c)) ? ' ' : static_cast<char>(c);
      ++current;
    }
    if (IsBreak(*current)) {
      // Leaves one place for the joining semicolon: a packet of 40 has room for 19, which makes
      // 60.
      const unsigned int room =
          state.packetLength == 0 ? longest : mui32_maxPacketLength - state.packetLength - 1;
      if (state.commandLength > room) {
        if (!flushCurrentBuffer(state, progress)) result = Failure;
        std::memcpy(state.packet, state.command, state.commandLength);
        state.packetLength = state.commandLength;
        state.commands = 1;
      } else {
        if (state.packetLength != 0) state.packet[state.packetLength++] = ';';
        std::memcpy(state.packet + state.packetLength, state.command, state.commandLength);
        state.packetLength += state.commandLength;
        ++state.commands;
      }
      // A packet of 60 must go out now, since the unsigned room computed for the next command
      // would wrap to a huge value.
      if (*current == '\n' || state.packetLength > longest) {
        if (!flushCurrentBuffer(state, progress)) result = Failure;
        state.commands = 0;
      }
      // The end of the text is a break too; the loop stops there.
      if (*current != '\0') ++current;
    } else {
      // Reached when 59 characters are copied and no break follows; 59 characters and then a break
      // still pass.
      result = CommandTooLong;
      flushCurrentBuffer(state, progress);
      state.commands = 0;
    }
    if (result != Success && mb_abortOnError) break;
  }
  // Sends what remains when the text does not end in a newline.
  if (result == Success && !flushCurrentBuffer(state, progress)) result = Failure;
  return result;
}
