// The library exception: a text of at most 256 characters and a code.
#ifndef KELVO_CORE_KELVOEXCEPTION_H
#define KELVO_CORE_KELVOEXCEPTION_H

// The math library's error report handed to HandleMathError; type 1 domain,
// 2 singularity, 3 overflow, 4 underflow, 5 total loss of significance.
struct __exception {
  int type;
  char* name;
  double arg1;
  double arg2;
  double retval;
};

class TKelvoException {
 public:
  static const int kMaxText = 256;

  TKelvoException(const char* text, int code);
  TKelvoException(const TKelvoException& other);
  TKelvoException& operator=(const TKelvoException& other);
  ~TKelvoException();

  const char* GetText() const { return mText; }
  int GetCode() const { return mCode; }

  // Always throws a TKelvoException with code 103.
  [[noreturn]] static int HandleMathError(__exception* error);

 private:
  char mText[260];
  int mCode;
};

#endif
