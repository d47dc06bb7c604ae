// Progress reports of long internal routines, and the adapter onto a caller's
// plain function callback.
#ifndef KELVO_CORE_KELVOPROGRESS_H
#define KELVO_CORE_KELVOPROGRESS_H

class TKelvoProgress {
 public:
  virtual void SetProgress(int percent, const char* text) = 0;

 protected:
  ~TKelvoProgress() = default;
};

class TSDKKelvoProgress : public TKelvoProgress {
 public:
  using Callback = void (*)(void* user, int percent, const char* text);

  TSDKKelvoProgress(Callback callback, void* user) : mCallback(callback), mUser(user) {}
  virtual ~TSDKKelvoProgress() = default;

  void SetProgress(int percent, const char* text) override {
    if (mCallback != nullptr) mCallback(mUser, percent, text);
  }

 private:
  Callback mCallback;
  void* mUser;
};

#endif
