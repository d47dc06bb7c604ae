// Small I2C access for the head's pot devices, and its implementation over
// the slot's controller.
#ifndef KELVO_HEAD_CAMERAI2C_H
#define KELVO_HEAD_CAMERAI2C_H

class IControllerI2C;

// 0 means success.
class TI2c {
 public:
  virtual ~TI2c() = default;
  virtual int Write(unsigned char address, unsigned char* bytes, unsigned int count) = 0;
  virtual int Read(unsigned char address, unsigned char* bytes, unsigned int count) = 0;
};

// One controller burst transfer per call: 0 when the controller answers
// success, else 2.
class TCameraI2c : public TI2c {
 public:
  // The controller is borrowed.
  explicit TCameraI2c(IControllerI2C* controller) : mMicro(controller) {}
  int Write(unsigned char address, unsigned char* bytes, unsigned int count) override;
  int Read(unsigned char address, unsigned char* bytes, unsigned int count) override;

 private:
  IControllerI2C* mMicro;
};

#endif
