#include "FatalSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

#include "CurrentSlotShutDown.h"
#include "KelvoClock.h"
#include "KelvoLog.h"
#include "KelvoThread.h"
#include "SlotState.h"

namespace {

// In the order their actions are set; SIGKILL cannot be caught and is
// refused.
constexpr int kFatalSignals[] = {SIGABRT, SIGALRM, SIGBUS,  SIGFPE,  SIGHUP,    SIGILL,  SIGINT,
                                 SIGKILL, SIGPIPE, SIGQUIT, SIGSEGV, SIGTERM,   SIGUSR1, SIGUSR2,
                                 SIGIO,   SIGPROF, SIGSYS,  SIGTRAP, SIGVTALRM, SIGXCPU, SIGXFSZ};

// The byte that stops the shut-down thread; a signal number wakes it to work.
constexpr char kStopThread = 0;

std::atomic<unsigned int (*)()> gCurrentSlotShutDown{nullptr};

// The shut-down thread and its pipes. The process that started it owns it:
// a process forked from that one has the pipes but not the thread, and its
// handler must not wake its parent's thread.
std::atomic<pid_t> gThreadOwner{0};
// The process that started the thread first.
std::atomic<pid_t> gFirstOwner{0};
KelvoUtility::TKelvoFunctionThread<int>* gThread = nullptr;
std::atomic<pthread_t> gThreadId{0};
int gWake[2] = {-1, -1};
int gDone[2] = {-1, -1};

// Set by the first fatal signal; every later one takes its default action.
std::atomic<int> gHandling{0};

sigset_t FatalSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kFatalSignals) sigaddset(&set, number);
  return set;
}

void ClosePipe(int (&ends)[2]) {
  for (int& end : ends) {
    if (end >= 0) ::close(end);
    end = -1;
  }
}

void ShutDownThreadMain(int) {
  gThreadId.store(pthread_self());
  for (;;) {
    char signalNumber = kStopThread;
    const ssize_t got = ::read(gWake[0], &signalNumber, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || signalNumber == kStopThread) return;
    KELVO_LOG(KelvoLog::warning, "Fatal signal %d: shutting the current camera down and finalising the library",
              static_cast<int>(signalNumber));
    if (unsigned int (*shutDown)() = gCurrentSlotShutDown.load()) shutDown();
    FinaliseLibrary();
    const char done = 1;
    while (::write(gDone[1], &done, 1) < 0 && errno == EINTR) {
    }
  }
}

// Drops the thread's object and closes the pipes, once the thread was
// joined; a process forked from the one that started the thread has the
// object but not the thread, and joining there would wait for nothing that
// runs, so the object is dropped unjoined.
void ForgetShutDownThread() {
  gThread = nullptr;
  gThreadId.store(0);
  ClosePipe(gWake);
  ClosePipe(gDone);
}

void StartShutDownThread() {
  const pid_t self = ::getpid();
  if (gThreadOwner.load() == self) return;
  // A process forked from one with the thread running came from a process
  // of several threads, where no thread may be started after the fork: it
  // drops what is left of its parent's thread and its handler only hands
  // the semaphore back before the signal ends it.
  const pid_t first = gFirstOwner.load();
  if (first != 0 && first != self) {
    ForgetShutDownThread();
    return;
  }
  if (::pipe2(gWake, O_CLOEXEC) != 0) return;
  if (::pipe2(gDone, O_CLOEXEC) != 0) {
    ClosePipe(gWake);
    return;
  }
  // The handler's write must never block it.
  ::fcntl(gWake[1], F_SETFL, O_NONBLOCK);
  // The thread starts with the fatal signals blocked, so the kernel hands
  // them to the application's threads, never to the one the handler waits for.
  const sigset_t fatal = FatalSignalSet();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &fatal, &previous);
  gThread = new KelvoUtility::TKelvoFunctionThread<int>();
  const bool started = gThread->Start(ShutDownThreadMain, 0);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) {
    KELVO_LOG(KelvoLog::error, "Shut-down thread not started: fatal signals only end the process");
    delete gThread;
    gThread = nullptr;
    ClosePipe(gWake);
    ClosePipe(gDone);
    return;
  }
  gThreadOwner.store(self);
  gFirstOwner.store(self);
}

void StopShutDownThread() {
  const pid_t owner = gThreadOwner.exchange(0);
  if (owner == ::getpid()) {
    // The thread finalises the library itself after a fatal signal; the
    // process ends right after, so it is left to run out.
    if (pthread_equal(pthread_self(), gThreadId.load())) {
      gThreadOwner.store(owner);
      return;
    }
    const char stop = kStopThread;
    while (::write(gWake[1], &stop, 1) < 0 && errno == EINTR) {
    }
    delete gThread;
    gThread = nullptr;
  }
  ForgetShutDownThread();
}

// Decimal text of value at the end of buffer; answers where it starts.
char* FormatUnsigned(unsigned long value, char* end) {
  char* at = end;
  do {
    *--at = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return at;
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    const ssize_t put = ::write(fd, text, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    length -= static_cast<size_t>(put);
  }
}

size_t Length(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// Written with async-signal-safe calls only: the library log takes locks.
void ReportExpiredWait(int signalNumber, uint32_t waitedMs) {
  char number[24];
  char* const end = number + sizeof number;
  const char* parts[] = {"Fatal signal ", nullptr, ": the camera's shut-down did not end within ", nullptr,
                         " ms; the process ends without it\n"};
  char waited[24];
  char* const waitedEnd = waited + sizeof waited;
  parts[1] = FormatUnsigned(static_cast<unsigned long>(signalNumber), end);
  parts[3] = FormatUnsigned(waitedMs, waitedEnd);
  WriteAll(STDERR_FILENO, parts[0], Length(parts[0]));
  WriteAll(STDERR_FILENO, parts[1], static_cast<size_t>(end - parts[1]));
  WriteAll(STDERR_FILENO, parts[2], Length(parts[2]));
  WriteAll(STDERR_FILENO, parts[3], static_cast<size_t>(waitedEnd - parts[3]));
  WriteAll(STDERR_FILENO, parts[4], Length(parts[4]));
}

int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the shut-down thread answered within waitMs real milliseconds.
bool WaitForShutDownThread(uint32_t waitMs) {
  const int64_t deadline = MonotonicMs() + waitMs;
  for (;;) {
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd done{gDone[0], POLLIN, 0};
    const int ready = ::poll(&done, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// The action is the default one by now (one-shot); the signal stays blocked
// while its handler runs, so it is unblocked to take effect here.
void RaiseAgain(int signalNumber) {
  ::raise(signalNumber);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

// Each fatal signal whose action is the plain handler from gets to, with
// flags and the mask it had; only async-signal-safe calls.
void ReplaceActions(void (*from)(int), void (*to)(int), int flags) {
  for (int number : kFatalSignals) {
    struct sigaction current {};
    if (sigaction(number, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != from) continue;
    struct sigaction action {};
    action.sa_handler = to;
    action.sa_flags = flags;
    action.sa_mask = current.sa_mask;
    // SIGKILL refuses; nothing else can be done for it.
    sigaction(number, &action, nullptr);
  }
}

// Each fatal signal whose action is still SDKSignalHandler gets its default
// action back.
void RestoreDefaultActions() { ReplaceActions(SDKSignalHandler, SIG_DFL, 0); }

}  // namespace

void SetCurrentSlotShutDown(unsigned int (*shutDown)()) { gCurrentSlotShutDown.store(shutDown); }

void InitialiseSignalHandlers() {
  StartShutDownThread();
  // One-shot: the handler's own raise, and a second signal of the same
  // number, meet the default action. Caught or ignored signals keep theirs.
  ReplaceActions(SIG_DFL, SDKSignalHandler, SA_RESETHAND);
}

void FinaliseSignalHandlers() {
  RestoreDefaultActions();
  StopShutDownThread();
}

void SDKSignalHandler(int signalNumber) {
  const int savedErrno = errno;
  if (gHandling.exchange(1) != 0) {
    RaiseAgain(signalNumber);
    errno = savedErrno;
    return;
  }
  // Every other fatal signal now ends the process at once, on any thread.
  RestoreDefaultActions();
  // Other processes must not wait for a semaphore this one will never give
  // back.
  if (b_owningSemaphore && initSemaphore != nullptr) {
    b_owningSemaphore = false;
    initSemaphore->Release();
  }
  if (gThreadOwner.load() == ::getpid()) {
    const char number = static_cast<char>(signalNumber);
    if (::write(gWake[1], &number, 1) == 1) {
      const uint32_t waitMs = KelvoUtility::ScaledTimeout(kFatalSignalShutDownWaitMs);
      if (!WaitForShutDownThread(waitMs)) ReportExpiredWait(signalNumber, waitMs);
    }
  }
  RaiseAgain(signalNumber);
  errno = savedErrno;
}
