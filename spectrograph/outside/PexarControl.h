// The byte transport of an outside unit and the reading of its replies.
//
// A unit answers a line with any number of CR-terminated lines whose
// concatenation ends in "OK" or in an error tail ("E" and two digits, or
// "Kelvo_E" and two digits); a line of an error tail's shape that is none
// ends the reply as an unknown error. The transports (USB through the serial
// kit, the camera bus at 0x58) move bytes only; everything that knows what a
// reply looks like lives here, on top of their Read and Write.
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARCONTROL_H
#define KELVO_SPECTRO_OUTSIDE_PEXARCONTROL_H

#include <cstdint>
#include <string>

// Result codes of every operation on an outside unit. 13 has no text of its
// own; it is what the tail "Kelvo_E13" answers.
enum TPexarResult : unsigned {
  PEXAR_SUCCESS = 0,
  PEXAR_UNKNOWN_ERROR = 1,
  PEXAR_DEVICE_NOT_FOUND = 2,
  PEXAR_DEVICE_NOT_OPEN = 3,
  PEXAR_IO_ERROR = 4,
  PEXAR_OUT_OF_MEMORY = 5,
  PEXAR_INVALID_PARAMETER = 6,
  PEXAR_ILLEGAL_ACCESS = 7,
  PEXAR_EEPROM_ERROR = 8,
  PEXAR_NOT_SUPPORTED = 9,
  PEXAR_COARSE_TURRET_ERROR = 10,
  PEXAR_FINE_TURRET_ERROR = 11,
  PEXAR_ILLEGAL_COMMAND = 12,
  PEXAR_MAKER_ERROR_13 = 13,
};

// A reply that has not ended this long after its first byte was asked for
// fails with PEXAR_IO_ERROR.
constexpr uint32_t PEXAR_REPLY_LIMIT_MS = 120000;

// The carriage return that ends each line of a reply.
constexpr char PEXAR_LINE_END = 13;

class TPexarControl {
 public:
  virtual ~TPexarControl() = default;
  // Transport statuses are those of the serial kit (0 success, 4 I/O error,
  // ...); the bus transport answers only 0 and 4.
  virtual bool IsAvailable() = 0;
  virtual unsigned ListDevices(void* target, void* extra, unsigned flags) = 0;
  virtual unsigned Open(int index) = 0;
  virtual unsigned Close() = 0;
  virtual unsigned Read(void* buffer, unsigned count, unsigned* received) = 0;
  virtual unsigned Write(void* buffer, unsigned count, unsigned* written) = 0;
  virtual unsigned SetTimeouts(unsigned readMs, unsigned writeMs) = 0;
  virtual unsigned Purge(unsigned mask) = 0;

  unsigned ReadChar(char& c);
  // Reads up to the next CR (dropped). The reply limit counts from startTick
  // and is tested between bytes too, so a unit that never ends its line
  // cannot keep the reader (or the line) growing for ever.
  unsigned ReadString(std::string& line, uint32_t startTick);
  unsigned ReadAndAppendString(std::string& response, uint32_t startTick);
  unsigned GetResponse(std::string& response);
  unsigned WriteString(const std::string& text);

  static bool CheckForOK(const std::string& response);
  static bool CheckForError(const std::string& response, unsigned& code);
  // A line shaped as an error reply ("E" and a digit, three characters, or
  // "Kelvo_E" and a digit, nine) that CheckForError did not take: a unit that
  // answers with it has ended its answer, so the reply fails at once.
  static bool IsMalformedErrorLine(const std::string& line);
  static unsigned TranslateError(unsigned status);
  static unsigned TranslateStringError(const std::string& tail);
  // Whether more than the reply limit has passed since startTick (32-bit
  // tick arithmetic, so the counter's wrap does not matter).
  static bool ReplyLimitPassed(uint32_t startTick);
};

#endif
