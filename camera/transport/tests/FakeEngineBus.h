// An I2C bus with the engine FPGA's wide registers behind it: a one-byte
// write selects a register, a longer write stores the bytes after the
// register number, a read answers from the selected register. Records every
// transfer; a transfer can be refused, or a register made to ignore writes.
#ifndef KELVO_TRANSPORT_TESTS_FAKEENGINEBUS_H
#define KELVO_TRANSPORT_TESTS_FAKEENGINEBUS_H

#include <map>
#include <set>
#include <vector>

#include "I2CInterface.h"
#include "kelvostatus.h"

class FakeEngineBus : public TI2CInterface {
 public:
  struct Transfer {
    bool write;
    unsigned char device;
    std::vector<unsigned char> bytes;
  };
  std::vector<Transfer> transfers;
  std::map<unsigned char, std::vector<unsigned char>> registers;
  std::set<unsigned char> readOnly;  // writes are acknowledged but not kept
  int failTransfer = -1;             // index of the transfer that fails

  unsigned int Write(unsigned char device, unsigned char reg, unsigned char value) override {
    const unsigned char bytes[2] = {reg, value};
    return BurstWrite(device, 2, bytes);
  }
  unsigned int Read(unsigned char device, unsigned char reg, unsigned char* value) override {
    unsigned char r = reg;
    BurstWrite(device, 1, &r);
    return BurstRead(device, 1, value);
  }
  unsigned int BurstWrite(unsigned char device, long length, const unsigned char* data) override {
    transfers.push_back({true, device, std::vector<unsigned char>(data, data + length)});
    if (Failed()) return STATUS_I2C_TRANSFER_FAILED;
    mSelected = data[0];
    if (length > 1 && readOnly.count(data[0]) == 0) {
      std::vector<unsigned char>& reg = registers[data[0]];
      if (reg.size() < static_cast<size_t>(length - 1)) reg.resize(length - 1, 0);
      std::copy(data + 1, data + length, reg.begin());
    }
    return STATUS_SUCCESS;
  }
  unsigned int BurstRead(unsigned char device, long length, unsigned char* data) override {
    std::vector<unsigned char>& reg = registers[mSelected];
    if (reg.size() < static_cast<size_t>(length)) reg.resize(length, 0);
    transfers.push_back({false, device, std::vector<unsigned char>(reg.begin(), reg.begin() + length)});
    if (Failed()) return STATUS_I2C_TRANSFER_FAILED;
    std::copy(reg.begin(), reg.begin() + length, data);
    return STATUS_SUCCESS;
  }
  std::vector<std::vector<unsigned char>> Writes() const {
    std::vector<std::vector<unsigned char>> out;
    for (const Transfer& t : transfers)
      if (t.write) out.push_back(t.bytes);
    return out;
  }

 private:
  bool Failed() const { return static_cast<int>(transfers.size()) - 1 == failTransfer; }
  unsigned char mSelected = 0;
};

#endif
