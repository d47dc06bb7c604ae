// The stand-in driver library through the system calls it takes in the
// process: the simulated nodes answer, and every other path, descriptor,
// mapping and signal reaches the C library as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KelvoTestFiles.h"
#include "PCIDeviceDriver.h"
#include "SimPciDriver.h"

namespace {

using namespace PCIRequest;

std::string NodePath(int node) { return std::string(std::getenv("KELVO_PCI_NODE_PREFIX")) + std::to_string(node); }

TEST(SimSystemCalls, NodesAnswerThroughTheSystemCallsAndTheirPrefixIsTheLibrarys) {
  // The world leaves the prefix as it found it: unset, or another one.
  for (const char* outside : {static_cast<const char*>(nullptr), "/elsewhere/node"}) {
    SCOPED_TRACE(outside != nullptr ? outside : "unset");
    if (outside != nullptr) setenv("KELVO_PCI_NODE_PREFIX", outside, 1);
    {
      pcisim::SimPciWorld world;
      pcisim::SimCard& card = world.AddCard(1);
      card.cardType = 2;
      ASSERT_NE(std::getenv("KELVO_PCI_NODE_PREFIX"), nullptr);
      EXPECT_NE(std::string(std::getenv("KELVO_PCI_NODE_PREFIX")).find("simulated"), std::string::npos);
      for (int node : {0, 2}) {
        EXPECT_EQ(open(NodePath(node).c_str(), O_RDWR), -1) << node;
        EXPECT_EQ(errno, ENOENT);
      }
      const int fd = open(NodePath(1).c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(world.OpenNodes(), 1);
      EXPECT_EQ(fcntl(fd, F_SETOWN, static_cast<long>(getpid())), 0);
      EXPECT_EQ(fcntl(fd, F_GETFL), O_RDWR);
      uint64_t word = 0;
      EXPECT_EQ(ioctl(fd, GetCardType, &word), 0);
      EXPECT_EQ(word, 2u);
      EXPECT_EQ(card.Requests(GetCardType), 1);

      // The card's storage maps through the node; unmapping it leaves the
      // storage the card's.
      uint64_t bytes = 4096;
      ASSERT_EQ(ioctl(fd, AllocateKernelStorage, &bytes), 0);
      void* mapped = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      ASSERT_EQ(mapped, card.storage);
      EXPECT_EQ(mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0), MAP_FAILED) << "past it";
      EXPECT_EQ(munmap(mapped, 4096), 0);
      card.storage[4095] = 7;
      EXPECT_EQ(card.storage[4095], 7);

      EXPECT_EQ(close(fd), 0);
      EXPECT_EQ(world.OpenNodes(), 0);
      EXPECT_EQ(ioctl(fd, GetCardType, &word), -1) << "closed";
    }
    const char* after = std::getenv("KELVO_PCI_NODE_PREFIX");
    EXPECT_EQ(std::string(after != nullptr ? after : "-"), std::string(outside != nullptr ? outside : "-"));
    unsetenv("KELVO_PCI_NODE_PREFIX");
  }
}

TEST(SimSystemCalls, EverythingElseReachesTheCLibrary) {
  pcisim::SimPciWorld world;
  world.AddCard(0);
  // A file created with its mode, written and read back.
  const std::string path = KelvoTest::UniquePath("standin_file");
  const mode_t mask = umask(0);
  umask(mask);
  int fd = open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0640);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(world.OpenNodes(), 0);
  EXPECT_EQ(write(fd, "abc", 3), 3);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
  EXPECT_EQ(close(fd), 0);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~mask);
  EXPECT_EQ(KelvoTest::ReadFile(path), "abc");
  std::remove(path.c_str());
  EXPECT_EQ(close(fd), -1) << "closed already";
  EXPECT_EQ(errno, EBADF);

  // A pipe's descriptor calls, and a mapping of the process's own.
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], "xy", 2), 2);
  int pending = 0;
  EXPECT_EQ(ioctl(pipe_fds[0], FIONREAD, &pending), 0);
  EXPECT_EQ(pending, 2);
  EXPECT_EQ(fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK), 0);
  EXPECT_NE(fcntl(pipe_fds[0], F_GETFL) & O_NONBLOCK, 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
  void* own = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(own, MAP_FAILED);
  static_cast<char*>(own)[0] = 1;
  EXPECT_EQ(munmap(own, 4096), 0);
  EXPECT_EQ(msync(own, 4096, MS_ASYNC), -1) << "unmapped for real";
  EXPECT_EQ(errno, ENOMEM);
}

// Refusing the SIGIO handler refuses only that: other handlers, and reading
// the SIGIO handler, still reach the system.
TEST(SimSystemCalls, RefusingTheSignalHandlerRefusesOnlySigio) {
  pcisim::SimPciWorld world;
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  struct sigaction previous {};
  world.RefuseSignalHandler(true);
  EXPECT_EQ(sigaction(SIGIO, &action, nullptr), -1);
  EXPECT_EQ(sigaction(SIGIO, nullptr, &previous), 0);
  EXPECT_EQ(previous.sa_handler, SIG_DFL);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
  EXPECT_EQ(sigaction(SIGUSR2, &previous, nullptr), 0);
  world.RefuseSignalHandler(false);
  ASSERT_EQ(sigaction(SIGIO, &action, &previous), 0);
  EXPECT_EQ(sigaction(SIGIO, &previous, nullptr), 0);
}

}  // namespace
