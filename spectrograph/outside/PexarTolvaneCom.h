// The connection with one outside unit: it owns the unit's transport and
// carries out the three kinds of exchange (command, query, basic line).
#ifndef KELVO_SPECTRO_OUTSIDE_PEXARTOLVANECOM_H
#define KELVO_SPECTRO_OUTSIDE_PEXARTOLVANECOM_H

#include <cstddef>
#include <memory>
#include <string>

#include "PexarControl.h"

class TI2CInterface;

class TPexarTolvaneCom {
 public:
  explicit TPexarTolvaneCom(TI2CInterface* bus) : mBus(bus) {}
  ~TPexarTolvaneCom();
  TPexarTolvaneCom(const TPexarTolvaneCom&) = delete;
  TPexarTolvaneCom& operator=(const TPexarTolvaneCom&) = delete;

  // Index 0 is the unit on the camera bus when there is one; otherwise the
  // index is the position in the serial kit's list. Short time-outs bound
  // the wait on a device that does not answer during identification.
  // usbOnly opens the list position over USB even at index 0.
  unsigned Open(int index, bool shortTimeouts, bool usbOnly = false);
  unsigned Close();
  unsigned RestoreLongTimeouts();
  // Listed USB devices plus one for a unit on the bus; the count is left as
  // it was when the listing fails.
  unsigned GetDeviceCount(int& count);
  // The unit answers the greeting.
  bool IsAvailable();

  // Installs an opened transport; the connection closes and destroys it.
  void AttachTransport(std::unique_ptr<TPexarControl> transport);
  bool HasTransport() const { return mTransport != nullptr; }

  unsigned Command(const std::string& name);
  unsigned Command(const std::string& name, const std::string& params);
  // The answer without the unit's echo of the query line. When three replies
  // in a row do not start with the name, the exchange failed: 1 and an empty
  // reply.
  unsigned Query(const std::string& name, const std::string& params, std::string& reply);
  // Sends the caller's line and copies the raw reply and a CR, cut to
  // replySize - 1 characters and terminated. A reply buffer without room for
  // the terminator is refused with 6 and nothing is sent.
  unsigned Basic(const char* text, char* reply, size_t replySize);

  static std::string AddParamsToCommand(const std::string& name, const std::string& params);
  static std::string ToUpper(const std::string& text);

 private:
  void LOG(const char* text);
  void LOG(const char* prefix, const char* text);
  void LOG(const char* prefix, int value);
  void LogElapsed(uint32_t startTick);

  bool mTrace = false;
  std::unique_ptr<TPexarControl> mTransport;
  TI2CInterface* mBus;
};

#endif
