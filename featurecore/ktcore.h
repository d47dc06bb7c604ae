// Public header of the feature-based camera access core, libktcore.
//
// Applications call the flat KT_ functions. Device libraries, built separately
// against this header alone, derive their devices and features from the
// classes below. The order of every virtual operation declared here is a
// binary contract with those libraries: never reorder, insert or remove one.
#ifndef KTCORE_H
#define KTCORE_H

#include "ktcoreapi.h"

// The work-thread base of the state thread; it needs only <pthread.h>.
#include "KelvoThread.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <pthread.h>
#include <list>
#include <string>
#include <vector>

#if defined(KTCORE_BUILDING) || !defined(_WIN32)
#define KTCORE_API __attribute__((visibility("default")))
#else
#define KTCORE_API
#endif

namespace KelvoUtility {
class TKelvoCriticalSection;
class TKelvoDynamicLoader;
class TKelvoEvent;

// Admits any number of readers or one writer; a holder must not take it again
// for writing, nor upgrade a read hold.
class KTCORE_API TKelvoReaderWriterLock {
 public:
  TKelvoReaderWriterLock();
  ~TKelvoReaderWriterLock();
  TKelvoReaderWriterLock(const TKelvoReaderWriterLock&) = delete;
  TKelvoReaderWriterLock& operator=(const TKelvoReaderWriterLock&) = delete;

  void GetReadLock();
  void GetWriteLock();
  void ReleaseReadLock();
  void ReleaseWriteLock();

 private:
  pthread_rwlock_t mLock;
};

// The text, or "" when it is null.
KTCORE_API const char* EmptyIfNull(const char* text);
}  // namespace KelvoUtility

// The one exception the core raises on its own account.
class KTCORE_API TKTCoreException : public std::exception {
 public:
  explicit TKTCoreException(const std::string& message) noexcept;
  // printf-style; the message is cut to 511 characters.
  TKTCoreException(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
  ~TKTCoreException() override;
  const char* what() const noexcept override;

 private:
  std::string mMessage;
};

// Function levels (categories) and debug levels (severities) of log lines.
enum TKelvoDebugFunctionLevel {
  DFL_SDK = 0,
  DFL_SDKHelper = 1,
  DFL_IO = 2,
  DFL_USB = 3,
  DFL_General = 4,
  DFL_ktsys = 5,
  DFL_Test = 6,
  DFL_CL = 7,
  DFL_Device = 8,
};

enum TKelvoDebugLevel {
  DL_Trace = 0,
  DL_Params = 1,
  DL_Error = 2,
  DL_Fatal = 3,
  DL_Level1 = 4,
  DL_Level2 = 5,
  DL_Level3 = 6,
};

// Bridge to the optional debug-log library libktravlox.so. It is looked for on
// first use; when it is absent every call does nothing, and it is never looked
// for again in this process. Device libraries share this one bridge.
class KTCORE_API TKelvoLibDebugOutput {
 public:
  TKelvoLibDebugOutput() = delete;

  static bool Open();
  static bool Close();
  static void Output(const char* file, int line, const char* function, int64_t processId,
                     int64_t threadId, int functionLevel, int debugLevel, const char* format, ...)
      __attribute__((format(printf, 8, 9)));
  static void SetFunctionLevelEnabled(int level, bool enabled);
  static void SetDebugLevelEnabled(int level, bool enabled);
  static void GetFunctionLevelEnabled(int level, bool* enabled);
  static void GetDebugLevelEnabled(int level, bool* enabled);
  // Writes "libkt" + name + ".so" into a buffer of 128 bytes.
  static void createLibName(const char* name, char* buffer);

  static bool mbOpen;
  static bool mbLibraryFailToLoad;
  static KelvoUtility::TKelvoDynamicLoader* mpLogLoader;
  static KelvoUtility::TKelvoCriticalSection m_mutex;
  static const int MESSAGE_SIZE = 8192;
  static char msBuffer[MESSAGE_SIZE + 1];
};

class TSubject;

// Abstract base of everything a subject updates.
class KTCORE_API TObserver {
 public:
  virtual ~TObserver() {}
  virtual void Update(TSubject* subject) = 0;
};

// Keeps an ordered list of observers (not owned) and updates them, one at a
// time under its own recursive lock, when notified.
class KTCORE_API TSubject {
 public:
  TSubject();
  virtual ~TSubject();
  TSubject(const TSubject&) = delete;
  TSubject& operator=(const TSubject&) = delete;

  // Appends the observer and updates it once before returning.
  virtual void Attach(TObserver* observer);
  // Removes the first entry of the observer; throws TKTCoreException while a
  // notification runs.
  virtual void Detach(TObserver* observer);

  // A notification asked for from inside an update folds into one more pass.
  void Notify();
  bool IsNotifying() const;

 private:
  std::list<TObserver*> mObservers;
  KelvoUtility::TKelvoCriticalSection* mpLock;
  bool mbRenotify;
  bool mbNotifying;
};

class KTCORE_API IDependency {
 public:
  virtual ~IDependency() {}
  virtual void DependsOn(const IDependency* dependency) = 0;
  virtual bool IsDependentOn(const IDependency* dependency) const = 0;
  virtual bool IsDependentOn(const IDependency* dependency,
                             std::vector<const IDependency*>& path) const = 0;
};

// The direct dependencies of one node, in the order added (not owned).
class KTCORE_API TMultiDependency : public IDependency {
 public:
  ~TMultiDependency() override;
  void DependsOn(const IDependency* dependency) override;
  // Depth-first along the direct dependencies; a branch ends where it meets a
  // node already on it, so cycles end and no node depends on itself.
  bool IsDependentOn(const IDependency* dependency) const override;
  bool IsDependentOn(const IDependency* dependency,
                     std::vector<const IDependency*>& path) const override;

 private:
  std::vector<const IDependency*> mDependencies;
};

// A subject that is also an observer, with a set of nodes it depends on.
// Nodes wired together are destroyed together, after their notifications.
class KTCORE_API TDependencyNode : public TSubject, public TObserver {
 public:
  TDependencyNode();
  ~TDependencyNode() override;

  void Attach(TObserver* observer) override;
  using TSubject::Detach;
  // Does nothing; features override it to react to the nodes they depend on.
  void Update(TSubject* subject) override;

  // other depends on this node and observes it.
  void Attach(TDependencyNode* other);
  // This node depends on other and observes it.
  void DependsOn(TDependencyNode* other);
  // other depends on this node, without observing it.
  void Modifies(TDependencyNode* other);

  operator IDependency*();
  operator const IDependency*() const;

 private:
  TMultiDependency mDependencies;
};

class TKTFeature;
class TIntegerFeature;
class TFloatFeature;
class TBooleanFeature;
class TEnumeratedFeature;
class TStringFeature;
class TCommandFeature;
class TDataSource;

// A device of a device library. It owns every feature it hands out; a null
// result means it has no feature of that name and type.
class KTCORE_API TKTDevice {
 public:
  virtual ~TKTDevice() {}
  virtual int Open() = 0;
  virtual int Close() = 0;
  virtual TIntegerFeature* GetIntegerFeature(const wchar_t* name) = 0;
  virtual TFloatFeature* GetFloatFeature(const wchar_t* name) = 0;
  virtual TEnumeratedFeature* GetEnumeratedFeature(const wchar_t* name) = 0;
  virtual TBooleanFeature* GetBooleanFeature(const wchar_t* name) = 0;
  virtual TCommandFeature* GetCommandFeature(const wchar_t* name) = 0;
  virtual TStringFeature* GetStringFeature(const wchar_t* name) = 0;
  virtual TKTFeature* GetFeature(const wchar_t* name) = 0;
  virtual TDataSource* GetDataSource() = 0;
};

// Base of every feature. The check-and operations of the typed features apply
// the implemented, read-only, writable, readable and range rules in that
// order; every refused write notifies the feature's observers first.
class KTCORE_API TKTFeature : public TDependencyNode {
 public:
  ~TKTFeature() override {}
  virtual bool IsImplemented() const = 0;
  virtual bool IsReadable() const = 0;
  virtual bool IsWritable() const = 0;
  virtual bool IsReadOnly() const = 0;

 protected:
  // A refused write tells the observers before it returns its code.
  int Refuse(int code) {
    Notify();
    return code;
  }
};

// Internal results: 0 success, 1 out of range, 2 not implemented,
// 3 read-only, 4 not writable, 5 not readable, 6 device failure.
class KTCORE_API TIntegerFeature : public TKTFeature {
 public:
  ~TIntegerFeature() override {}
  virtual int Max(int64_t& maximum) const = 0;
  virtual int Min(int64_t& minimum) const = 0;
  virtual int CheckAndGetMin(int64_t& minimum) {
    if (!IsImplemented()) return 2;
    if (!IsReadable()) return 5;
    return Min(minimum);
  }
  virtual int CheckAndGetMax(int64_t& maximum) {
    if (!IsImplemented()) return 2;
    if (!IsReadable()) return 5;
    return Max(maximum);
  }
  virtual int CheckAndGet(int64_t& value) {
    if (!IsImplemented()) return 2;
    if (!IsReadable()) return 5;
    return Get(value);
  }
  virtual int CheckAndSet(int64_t value) {
    if (!IsImplemented()) return Refuse(2);
    if (IsReadOnly()) return Refuse(3);
    if (!IsWritable()) return Refuse(4);
    int64_t minimum = 0;
    int64_t maximum = 0;
    int result = Min(minimum);
    if (result != 0) return result;
    result = Max(maximum);
    if (result != 0) return result;
    if (value < minimum || value > maximum) return Refuse(1);
    return Set(value);
  }
  virtual int Set(int64_t value) = 0;
  virtual int Get(int64_t& value) const = 0;
};

// The deriving class supplies the checks of a float feature as well; the
// internal results are those of the integer feature.
class KTCORE_API TFloatFeature : public TKTFeature {
 public:
  ~TFloatFeature() override {}
  virtual int Max(double& maximum) = 0;
  virtual int Min(double& minimum) = 0;
  virtual int CheckAndGet(double& value) = 0;
  virtual int CheckAndSet(double value) = 0;
};

// Internal results: 0 success, 1 not implemented, 2 read-only,
// 3 not writable, 4 not readable, 5 device failure.
class KTCORE_API TBooleanFeature : public TKTFeature {
 public:
  ~TBooleanFeature() override {}
  virtual int CheckAndGet(bool& value) {
    if (!IsImplemented()) return 1;
    if (!IsReadable()) return 4;
    return Get(value);
  }
  virtual int CheckAndSet(bool value) {
    if (!IsImplemented()) return Refuse(1);
    if (IsReadOnly()) return Refuse(2);
    if (!IsWritable()) return Refuse(3);
    return Set(value);
  }
  virtual int Set(bool value) = 0;
  virtual int Get(bool& value) = 0;
};

// Entries 0 .. Count()-1, each with a string and its own implemented and
// available flags. Internal results: 0 success, 1 no such index or string,
// 2 not implemented, 3 read-only, 4 not writable, 5 not readable,
// 6 entry not available, 7 entry not implemented, 8 device failure.
class KTCORE_API TEnumeratedFeature : public TKTFeature {
 public:
  ~TEnumeratedFeature() override {}
  virtual int Count() const = 0;
  virtual bool IsIndexAvailable(int index) const = 0;
  virtual bool IsIndexImplemented(int index) const = 0;
  virtual std::wstring GetString(int index) const = 0;
  virtual int Set(std::wstring value) = 0;
  virtual int CheckAndGet(int& index) const {
    if (!IsImplemented()) return 2;
    if (!IsReadable()) return 5;
    return Get(index);
  }
  virtual int CheckAndSet(int index) {
    if (!IsImplemented()) return Refuse(2);
    if (IsReadOnly()) return Refuse(3);
    if (!IsWritable()) return Refuse(4);
    if (index < 0 || index >= Count()) return Refuse(1);
    if (!IsIndexImplemented(index)) return Refuse(7);
    if (!IsIndexAvailable(index)) return Refuse(6);
    return Set(index);
  }
  // Compares whole strings, letter case counting; only the first equal entry
  // counts.
  virtual int CheckAndSet(const std::wstring& value);
  virtual int Set(int index) = 0;
  virtual int Get(int& index) const = 0;

  // Chooses the n-th available (implemented) entry counting from 0; does
  // nothing when there are not that many.
  void SetFromAvailable(int n);
  void SetFromImplmented(int n);
};

// Internal results: 0 success, 1 not implemented, 2 read-only,
// 3 not writable, 4 not readable, 5 too long, 6 device failure.
class KTCORE_API TStringFeature : public TKTFeature {
 public:
  ~TStringFeature() override {}
  // In wide characters, counting the terminating null; 0 or below: no limit.
  virtual int GetMaxLength(int& maximumLength) const = 0;
  virtual int CheckAndGet(std::wstring& value) const {
    if (!IsImplemented()) return 1;
    if (!IsReadable()) return 4;
    return Get(value);
  }
  virtual int CheckAndSet(const std::wstring& value) {
    int maximumLength = 0;
    GetMaxLength(maximumLength);
    if (!IsImplemented()) return Refuse(1);
    if (IsReadOnly()) return Refuse(2);
    if (!IsWritable()) return Refuse(3);
    // Widened with its sign, a limit of 0 or below becomes huge: no limit.
    if (static_cast<uint64_t>(value.size()) >
        static_cast<uint64_t>(static_cast<int64_t>(maximumLength) - 1)) {
      return Refuse(5);
    }
    return Set(value);
  }
  virtual int Set(std::wstring value) = 0;
  virtual int Get(std::wstring& value) const = 0;
};

// Internal results: 0 success, 1 not implemented, 2 not writable,
// 3 device failure, 4 command failed to run.
class KTCORE_API TCommandFeature : public TKTFeature {
 public:
  ~TCommandFeature() override {}
  virtual int CheckAndExecute() = 0;
};

// Receives a device source's reports. A device reported is valid until it is
// reported removed.
class KTCORE_API DeviceListener {
 public:
  virtual void NewDevice(TKTDevice* device) = 0;
  virtual void DeviceRemoved(TKTDevice* device) = 0;

 protected:
  ~DeviceListener() {}
};

// What a device library offers for all its devices (its GetDeviceSource
// export). Register is called once per initialisation; by the return of
// Disconnect every device reported has been reported removed, and nothing
// more is reported.
class KTCORE_API DeviceSource {
 public:
  virtual void Register(DeviceListener* listener) = 0;
  virtual void Disconnect(DeviceListener* listener) = 0;
  // Answers the features named "<library>/..." on the system handle; may be
  // null.
  virtual TKTDevice* GetSystemDevice() = 0;
  virtual ~DeviceSource() {}
};

// One registration of a user's feature callback: attached to the feature
// from construction (which calls the user once) to destruction.
class KTCORE_API TFeatureCallback : public TObserver {
 public:
  TFeatureCallback(int handle, std::wstring featureName, TKTFeature* feature,
                   FeatureCallback callback);
  TFeatureCallback(int handle, std::wstring featureName, TKTFeature* feature,
                   FeatureCallback callback, void* context);
  ~TFeatureCallback() override;
  void Update(TSubject* subject) override;

  std::wstring GetFeatureID() const { return mFeatureName; }
  FeatureCallback GetFeatureCallback() const { return mCallback; }
  void* GetContext() const { return mpContext; }
  int GetHandle() const { return mHandle; }
  // The feature it is attached to; null once detached or gone.
  TKTFeature* GetFeature() const { return mpFeature; }
  // Detached already, or the feature has gone with its device: nothing is
  // left to detach from.
  void ForgetFeature() { mpFeature = nullptr; }

 private:
  std::wstring mFeatureName;
  FeatureCallback mCallback;
  int mHandle;
  TKTFeature* mpFeature;
  void* mpContext;
};

// A subject that can tell whether it has something for a waiter now. It
// notifies its observers whenever the answer may have changed.
class KTCORE_API TActionable : public TSubject {
 public:
  ~TActionable() override {}
  virtual bool IsActionable() = 0;
};

// The buffers of one device, implemented by its device library. Results are
// the source's own numbering: 0 success, 1 no filled buffer to take,
// 2 invalid buffer, 3 no such source, 4 timed out, 5 invalid size,
// 6 invalid alignment, 7 failure, 9 hardware overflow, 10 out of memory.
// IsActionable answers whether a filled buffer can be taken.
class KTCORE_API TDataSource : public TActionable {
 public:
  ~TDataSource() override {}
  virtual int SetFillBufferMode(bool on) = 0;
  virtual int QueueBuffer(unsigned char* buffer, int size) = 0;
  // frameIndex and timeStamp are the source's own bookkeeping; the core
  // ignores them.
  virtual int TakeBuffer(unsigned char** buffer, int* size, int64_t* frameIndex,
                         int64_t* timeStamp) = 0;
  virtual int WaitBuffer(unsigned char** buffer, int* size, unsigned int timeoutMs) = 0;
  virtual int Flush() = 0;
  // True when WaitBuffer does the waiting; otherwise the core waits for the
  // source to become actionable and then takes a buffer.
  virtual bool HandlesWait() = 0;
};

// Wakes one waiting caller when the actionable it observes becomes
// actionable. Attached from construction to destruction.
class KTCORE_API TActionableSleeper : public TObserver {
 public:
  explicit TActionableSleeper(TActionable* actionable);
  ~TActionableSleeper() override;
  TActionableSleeper(const TActionableSleeper&) = delete;
  TActionableSleeper& operator=(const TActionableSleeper&) = delete;

  // Brings the wake event in line with the actionable's state.
  void Update(TSubject* subject) override;
  // 0 once the actionable is actionable, 1 when the time ran out first;
  // 0xFFFFFFFF waits without limit. The time goes through the time service.
  int Sleep(int milliseconds);

 private:
  KelvoUtility::TKelvoEvent* mpEvent;
  TActionable* mpActionable;
};

// Event bits of the state thread; all but the exit bit are the device
// library's.
struct KTCORE_API TDataEvents {
  typedef uint32_t EVENT;
  static constexpr EVENT EXIT = 0x80000000u;
};

// One state of a state thread, implemented by a device library.
class KTCORE_API TSwitchableState {
 public:
  virtual ~TSwitchableState() {}
  // Called when the state becomes current, with the mask preset to the exit
  // bit and the time-out to 0xFFFFFFFF (no limit).
  virtual void EnterState(unsigned int& eventsMask, unsigned int& timeoutMs) = 0;
  // The next state, this state to stay, or null to end the thread. Bits left
  // set in occurred are pending again.
  virtual TSwitchableState* HandleEvents(unsigned int& occurred, bool timedOut,
                                         unsigned int& eventsMask, unsigned int& timeoutMs) = 0;
};

// A worker thread that runs a state machine on event bits: it sleeps until
// a bit of the current state's mask is posted or the state's time-out
// passes, then lets the state handle the bits. The exit bit ends it while it
// stands in the mask.
class KTCORE_API TSwitchableStateThread : public KelvoUtility::TKelvoWorkThreadRoutine {
 public:
  TSwitchableStateThread();
  // Ends and joins a worker that still runs (it posts the exit bit first).
  ~TSwitchableStateThread() override;
  TSwitchableStateThread(const TSwitchableStateThread&) = delete;
  TSwitchableStateThread& operator=(const TSwitchableStateThread&) = delete;

  void Run() override;

  // Starts the worker in the first state; a second start is refused.
  void Start(TSwitchableState* first);
  void Event(TDataEvents::EVENT bits);
  void Exit(bool wait);
  void WaitCompletion();
  // Read without the lock: the worker may change it at any time.
  TSwitchableState* GetCurrentState() const { return mpCurrentState.load(); }

 private:
  // Stores what the state chose and sets the wake event exactly when a
  // pending bit is in the mask. Called with the lock held.
  void StoreAndArm(unsigned int mask, unsigned int timeoutMs);

  KelvoUtility::TKelvoWorkThread* mpWorkThread;
  KelvoUtility::TKelvoEvent* mpWakeEvent;
  unsigned int mTimeout;
  unsigned int mEventsId;
  unsigned int mEventsMask;
  KelvoUtility::TKelvoCriticalSection* mpLock;
  std::atomic<TSwitchableState*> mpCurrentState;
};

// Every registration, in registration order; entries are owned.
extern KTCORE_API std::list<TFeatureCallback*> gblFeatureCallbacks;

// The device a call with this handle and feature name addresses, or null.
KTCORE_API TKTDevice* HandleToDevice(int handle, const std::wstring& feature);
// The system device answering this feature name on the system handle.
KTCORE_API TKTDevice* GetSystemDevice(const std::wstring& feature);
KTCORE_API void getUniqueHandle(int& handle);
KTCORE_API void PrintDeviceCount(unsigned long count, const char* name);
// Removes (and destroys) every callback registered under the handle.
KTCORE_API void UnregisterAllCallBacks(int handle);
// Reads a device register through the features "RegisterAddress",
// "RegisterRead" and "RegisterValue"; the result of the last KT_ call made.
KTCORE_API int readRegister(int handle, int64_t address, int64_t& value);

// Kept for older applications: they answer 0 and touch nothing.
KTCORE_API int KT_GetGroup(int handle, const wchar_t* feature, wchar_t* group);
KTCORE_API int KT_GetFeatureName(int handle, const wchar_t* feature, wchar_t* name);
KTCORE_API int KT_GetSelector(int handle, const wchar_t* feature, wchar_t* selector);

#endif
