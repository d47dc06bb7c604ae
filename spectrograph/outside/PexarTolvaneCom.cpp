/*
 * Carries out exchanges with one unit over whichever transport was installed, the camera bus or
 * USB. Open or AttachTransport must come first, since the exchanges answer PEXAR_DEVICE_NOT_OPEN
 * without a transport. An exchange writes one CR-terminated line and then reads the reply, so that
 * the reply is not left for the next exchange to pick up. Query also matches the reply against the
 * name it sent and strips the echo.
 */
#include "PexarTolvaneCom.h"

#include <cctype>
#include <cstring>
#include <string>

#include "KelvoMisc.h"
#include "KelvoPlatformEmulation.h"
#include "PexarControlI2C.h"
#include "PexarControlUSB.h"

namespace {
constexpr int kQueryAttempts = 3;
constexpr unsigned kLongReadMs = 100000;
constexpr unsigned kLongWriteMs = 1000;
constexpr unsigned kShortReadMs = 100;
constexpr unsigned kShortWriteMs = 100;
}  // namespace

// The bus is tried first for index 0, and a unit found there keeps its own time-outs, because
// shortTimeouts is applied to USB only. On a USB failure the function returns before mTransport is
// touched, so a partly opened device is never installed.
unsigned TPexarTolvaneCom::Open(int index, bool shortTimeouts, bool usbOnly) {
  if (index == 0 && !usbOnly) {
    auto bus = std::make_unique<TPexarControlI2C>(mBus);
    if (bus->IsAvailable()) {
      mTransport = std::move(bus);
      return PEXAR_SUCCESS;
    }
  }
  LOG("OPN+ Device : ", index);
  auto usb = std::make_unique<TPexarControlUSB>();
  if (!usb->IsAvailable()) return PEXAR_UNKNOWN_ERROR;
  unsigned status = usb->Open(index);
  if (status != 0) {
    LOG("OPN- Err : ", static_cast<int>(status));
    return TPexarControl::TranslateError(status);
  }
  if (shortTimeouts)
    usb->SetTimeouts(kShortReadMs, kShortWriteMs);
  else
    usb->SetTimeouts(kLongReadMs, kLongWriteMs);
  usb->Purge(4);
  usb->Purge(8);
  LOG("OPN- OK");
  // The transport must be installed before the greeting, because Command refuses to send without
  // one. The greeting's result is dropped: success here means that the device opened, and
  // IsAvailable tells whether the unit answers.
  mTransport = std::move(usb);
  Command("Hello");
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvaneCom::Close() {
  if (!mTransport) return PEXAR_DEVICE_NOT_OPEN;
  LOG("CLS+");
  // The status is kept while the transport is destroyed, so the connection counts as closed even
  // when closing failed, and a second call answers PEXAR_DEVICE_NOT_OPEN.
  unsigned status = mTransport->Close();
  mTransport.reset();
  if (status != 0) {
    LOG("CLS- Err : ", static_cast<int>(status));
    return TPexarControl::TranslateError(status);
  }
  LOG("CLS- Ok");
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvaneCom::RestoreLongTimeouts() {
  if (mTransport) mTransport->SetTimeouts(kLongReadMs, kLongWriteMs);
  return PEXAR_SUCCESS;
}

unsigned TPexarTolvaneCom::GetDeviceCount(int& count) {
  LOG("CNT+ ");
  uint32_t listed = 0;
  unsigned status;
  {
    TPexarControlUSB usb;
    status = usb.ListDevices(&listed, nullptr, SERIALKIT_LIST_NUMBER_ONLY);
  }
  if (status != 0) {
    LOG("CNT- Err : ", static_cast<int>(status));
    return TPexarControl::TranslateError(status);
  }
  int total = static_cast<int>(listed);
  {
    TPexarControlI2C bus(mBus);
    if (bus.IsAvailable()) ++total;
  }
  // Written only after the listing succeeded; two listed devices and a unit on the bus give 3.
  count = total;
  LOG("CNT- Count : ", total);
  return PEXAR_SUCCESS;
}

bool TPexarTolvaneCom::IsAvailable() { return Command("Hello") == PEXAR_SUCCESS; }

TPexarTolvaneCom::~TPexarTolvaneCom() {
  if (mTransport) mTransport->Close();
}

void TPexarTolvaneCom::AttachTransport(std::unique_ptr<TPexarControl> transport) { mTransport = std::move(transport); }

std::string TPexarTolvaneCom::AddParamsToCommand(const std::string& name, const std::string& params) {
  std::string line = name;
  if (!params.empty()) {
    line += ' ';
    line += params;
  }
  line += '\r';
  return line;
}

std::string TPexarTolvaneCom::ToUpper(const std::string& text) {
  std::string upper = text;
  // The cast to unsigned char matters: std::toupper is undefined for negative values, which bytes
  // above 127 become where char is signed.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

unsigned TPexarTolvaneCom::Command(const std::string& name) { return Command(name, std::string()); }

// The reply's text is only logged; the caller learns the outcome from the code alone.
unsigned TPexarTolvaneCom::Command(const std::string& name, const std::string& params) {
  if (!mTransport) return PEXAR_DEVICE_NOT_OPEN;
  const std::string line = AddParamsToCommand(name, params);
  LOG("C+ ", line.c_str());
  const uint32_t start = GetTickCount();
  unsigned code = mTransport->WriteString(line);
  if (code != PEXAR_SUCCESS) {
    LOG("C=", static_cast<int>(code));
    return code;
  }
  std::string response;
  code = mTransport->GetResponse(response);
  LogElapsed(start);
  LOG("C-", response.c_str());
  return code;
}

// The line is sent once and up to three replies are read, so leftovers of an earlier exchange are
// skipped. A transport error ends the reading at once.
unsigned TPexarTolvaneCom::Query(const std::string& name, const std::string& params, std::string& reply) {
  if (!mTransport) return PEXAR_DEVICE_NOT_OPEN;
  const std::string line = AddParamsToCommand(name + "?", params);
  LOG("Q+ ", line.c_str());
  const uint32_t start = GetTickCount();
  unsigned code = mTransport->WriteString(line);
  if (code != PEXAR_SUCCESS) {
    LOG("Q=", static_cast<int>(code));
    return code;
  }
  const std::string upperName = ToUpper(name);
  bool echoed = false;
  reply.clear();
  for (int attempt = 0; attempt < kQueryAttempts && !echoed; ++attempt) {
    code = mTransport->GetResponse(reply);
    if (code != PEXAR_SUCCESS) break;
    // Only the name is compared, without regard to case, so an echo in other letter case still
    // matches.
    if (ToUpper(reply.substr(0, upperName.size())) == upperName)
      echoed = true;
    else
      reply.clear();
  }
  LogElapsed(start);
  LOG("Q=", reply.c_str());
  if (code != PEXAR_SUCCESS) return code;
  // Three replies that were none of ours: the answer is missing, which is a
  // failure and not an empty success.
  if (!echoed) return PEXAR_UNKNOWN_ERROR;
  // The echo is the line without its CR. For POSITION without parameters the line is "POSITION?"
  // and a CR, so 9 characters go and "POSITION?500.0" becomes "500.0".
  const size_t echoLength = line.size() - 1;
  if (reply.size() > echoLength) reply.erase(0, echoLength);
  return code;
}

unsigned TPexarTolvaneCom::Basic(const char* text, char* reply, size_t replySize) {
  if (reply == nullptr || replySize < 1 || text == nullptr) return PEXAR_INVALID_PARAMETER;
  if (!mTransport) return PEXAR_DEVICE_NOT_OPEN;
  LOG("B+");
  const std::string line = std::string(text) + '\r';
  LOG("B+ ", line.c_str());
  const uint32_t start = GetTickCount();
  unsigned code = mTransport->WriteString(line);
  if (code != PEXAR_SUCCESS) {
    LOG("B=", static_cast<int>(code));
    return code;
  }
  std::string response;
  code = mTransport->GetResponse(response);
  response += '\r';
  // One place is kept for the terminator: a 24-character buffer takes at most 23 characters, and
  // the CR is lost when the reply fills it. The copy is made even when reading failed, so the
  // buffer is terminated either way.
  const size_t copied = std::min(response.size(), replySize - 1);
  std::memcpy(reply, response.data(), copied);
  reply[copied] = '\0';
  LogElapsed(start);
  LOG("B-", response.c_str());
  return code;
}

void TPexarTolvaneCom::LOG(const char* text) {
  if (mTrace) OutputDebugString(text);
}

void TPexarTolvaneCom::LOG(const char* prefix, const char* text) {
  if (mTrace) OutputDebugString((std::string(prefix) + text).c_str());
}

void TPexarTolvaneCom::LOG(const char* prefix, int value) {
  if (mTrace) OutputDebugString((std::string(prefix) + std::to_string(value)).c_str());
}

void TPexarTolvaneCom::LogElapsed(uint32_t startTick) {
  if (!mTrace) return;
  // Unsigned subtraction stays right when the tick counter wraps once between the two readings.
  const uint32_t elapsed = GetTickCount() - startTick;
  char text[64];
  KelvoUtility::TKelvoMisc::snprintf(text, sizeof text, "Took %ld.%ld seconds", static_cast<long>(elapsed / 1000),
                                     static_cast<long>(elapsed % 1000));
  LOG(text);
}
