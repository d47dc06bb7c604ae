// A fixed-capacity subject that notifies registered observers, and an
// observer that calls a C function with a user pointer.
#ifndef KELVO_CORE_KELVOOBSERVER_H
#define KELVO_CORE_KELVOOBSERVER_H

namespace KelvoUtility {

class TKelvoObserver {
 public:
  virtual ~TKelvoObserver() = default;
  virtual unsigned int DoUpdate() = 0;
};

class TKelvoObserverCallBack : public TKelvoObserver {
 public:
  using Callback = unsigned int (*)(void*);

  TKelvoObserverCallBack(Callback callback, void* user) : mCallback(callback), mUser(user) {}
  unsigned int DoUpdate() override { return mCallback != nullptr ? mCallback(mUser) : 0u; }
  // The user pointer: callers find the observer they registered by it.
  void* GetObserver() const { return mUser; }

 private:
  Callback mCallback;
  void* mUser;
};

// Never deletes its observers; they must be removed before they are deleted.
class TKelvoSubject {
 public:
  TKelvoSubject();
  ~TKelvoSubject();
  TKelvoSubject(const TKelvoSubject&) = delete;
  TKelvoSubject& operator=(const TKelvoSubject&) = delete;

  // Ignored once 64 are registered.
  void RegisterObserver(TKelvoObserver* observer);
  // Removes every occurrence, keeping the order of the others.
  void RemoveObserver(TKelvoObserver* observer);
  void NotifyObservers();

 private:
  int mCapacity;
  TKelvoObserver** mObservers;
  int mCount;
};

}  // namespace KelvoUtility

#endif
