// The gated camera's delay-generator routines on the simulated USB gated
// camera (its external delay generator behind the engine's mailbox), brought
// up with Initialize and run at the library's real time.
//
// ddg_validate_kinetics_1e6: the stepped series limit over 10^6 allowed
// frames of an externally triggered series with integrate-on-chip, against
// a plain loop summing the same 10^6 step terms.
// ddg_update_per_frame_latency, ddg_update_per_frame_worst_latency: one
// per-frame update (the next frame's delay and width through the mailbox)
// over 1,000 frames, median and worst, against the simulated camera's frame
// period of 10 ms, the time an update has before the next trigger.
// ddg_update_timings_latency: one UpdateDDGTimings (the gate's text through
// the command parser and mailbox link) against the same packets written
// through the controller's I2C calls directly, with the mailbox's own wait
// for each packet (2 ms polls), the least any sender must do.
#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "CameraController.h"
#include "DDGCommands.h"
#include "I2cAddress.h"
#include "KelvoBench.h"
#include "KelvoClock.h"
#include "KelvoTestFiles.h"
#include "SimulatedCameras.h"
#include "SlotState.h"
#include "kelvo.h"

namespace {

constexpr int kUsbGated = 15;
constexpr int kGaterPage = 11;
constexpr int kDDGTypeOffset = 49;
constexpr double kFramePeriodSeconds = 0.010;

void Ok(unsigned int answer, const char* what) {
  KelvoBench::Require(answer == 20002u, std::string(what) + " answered " + std::to_string(answer));
}

// The per-frame update answers 0 when its packets went out.
void Updated(unsigned int answer) {
  KelvoBench::Require(answer == 0, "ktsys_UpdateDDGCommands answered " + std::to_string(answer));
}

struct TPacket {
  std::string text;
  unsigned commands = 0;
};

std::vector<TPacket> PacketsFrom(simcam::TSimulatedUsbCamera& camera, unsigned first) {
  std::vector<TPacket> packets;
  char text[128];
  for (unsigned i = first;; ++i) {
    TPacket p;
    const int length = camera.Sim().mailbox_packet(camera.Device(), i, text, sizeof text, &p.commands);
    if (length < 0) return packets;
    p.text.assign(text, static_cast<std::size_t>(length));
    packets.push_back(p);
  }
}

unsigned PacketCount(simcam::TSimulatedUsbCamera& camera) {
  return static_cast<unsigned>(PacketsFrom(camera, 0).size());
}

// The packets written straight through the controller's I2C calls: load,
// length, data (with its carriage return), command count, start, the
// mailbox's wait, and the end of the text.
void SendDirectly(IControllerI2C& i2c, const std::vector<TPacket>& packets) {
  constexpr unsigned char kEngine = Ti2cAddress::EngineFPGA;
  for (const TPacket& p : packets) {
    const std::string data = p.text + "\r";
    Ok(i2c.I2CWrite(kEngine, Ti2cAddress::USBGatrixDDGControl, 0xE0), "load");
    const unsigned length = static_cast<unsigned>(data.size()) - 1;
    const unsigned char count[3] = {Ti2cAddress::USBGatrixDDGTxByteCount, static_cast<unsigned char>(length & 0xFF),
                                    static_cast<unsigned char>(length >> 8)};
    Ok(i2c.I2CBurstWrite(kEngine, 3, count), "length");
    std::vector<unsigned char> burst(1, Ti2cAddress::USBGatrixDDGTxData);
    burst.insert(burst.end(), data.begin(), data.end());
    Ok(i2c.I2CBurstWrite(kEngine, static_cast<int>(burst.size()), burst.data()), "data");
    const unsigned char commands[3] = {Ti2cAddress::USBGatrixDDGCommandCount,
                                       static_cast<unsigned char>(p.commands & 0xFF),
                                       static_cast<unsigned char>(p.commands >> 8)};
    Ok(i2c.I2CBurstWrite(kEngine, 3, commands), "command count");
    Ok(i2c.I2CWrite(kEngine, Ti2cAddress::USBGatrixDDGControl, 0x03), "start");
    for (int poll = 0;; ++poll) {
      unsigned char alarm = 0;
      Ok(i2c.I2CRead(kEngine, Ti2cAddress::USBGatrixDDGAlarm, &alarm), "alarm");
      KelvoUtility::SleepMilliseconds(2);
      if ((alarm & 0x01) != 0 || poll > 5000) KelvoBench::Fail("the simulated delay generator refused a packet");
      if ((alarm & 0x02) != 0) break;
    }
  }
  Ok(i2c.I2CWrite(kEngine, Ti2cAddress::USBGatrixDDGControl, 0x80), "end of text");
}

}  // namespace

int main() {
  const std::string log = KelvoBench::WorkPath("ddg_bench.log");
  const std::string key = KelvoBench::WorkPath("ddg_bench.key");
  KelvoBench::Require(KelvoTest::WriteFile(key, "key"), "system table key");
  const std::string semaphore = "kelvo_ddg_bench_" + std::to_string(getpid());
  setenv("KELVO_LOG_FILE", log.c_str(), 1);
  setenv("KELVO_SHM_KEY_PATH", key.c_str(), 1);
  setenv("KELVO_SEMAPHORE_NAME", semaphore.c_str(), 1);
  setenv("KELVO_TEST_TMP", KelvoBench::WorkPath("ddg_bench_dir").c_str(), 1);

  simcam::TSimulatedUsbCamera camera(kUsbGated);
  KelvoBench::Require(camera.Ready(), "the simulated USB gated camera (stand-in USB library, head EEPROM encoder)");
  const uint8_t generator = 1;
  KelvoBench::Require(camera.PatchEncoderPage(kGaterPage, kDDGTypeOffset, &generator, 1), "delay generator type");
  // Measured at the library's real time, the mailbox's polls included.
  KelvoUtility::SetTimeScale(1.0);
  std::string dir = simcam::ConfigFolder("ddg_bench", "Operation=4\n");
  Ok(Initialize(&dir[0]), "Initialize");

  // An externally triggered series with integrate-on-chip and a 1 ps
  // constant delay step: 10^6 frames stay within the gate's range.
  Ok(SetReadMode(4), "SetReadMode");
  Ok(SetImage(1, 1, 1, 32, 1, 16), "SetImage");
  Ok(SetAcquisitionMode(3), "SetAcquisitionMode");
  Ok(SetTriggerMode(1), "SetTriggerMode");
  Ok(SetGateMode(5), "SetGateMode");
  Ok(SetDDGGateTime(0, 1000), "SetDDGGateTime");
  Ok(SetDDGStepCoefficients(0, 1.0, 0.0), "SetDDGStepCoefficients");
  Ok(SetDDGStepMode(0), "SetDDGStepMode");
  Ok(SetDDGIOC(1), "SetDDGIOC");
  Ok(SetDDGIOCNumber(1), "SetDDGIOCNumber");
  Ok(SetDDGIOCTrigger(1), "SetDDGIOCTrigger");

  constexpr int kFrames = 1000000;
  volatile double term = 1.0;
  volatile double sink = 0.0;
  auto validate = KelvoBench::Alternate(
      9,
      [&] {
        int allowed = 0;
        Ok(ktsys_ValidateNumberKinetics(kFrames, &allowed), "ktsys_ValidateNumberKinetics");
        KelvoBench::Require(allowed == kFrames, "the series limit cut the 10^6 frames");
      },
      [&] {
        double sum = 0.0;
        for (int i = 1; i < kFrames; ++i) sum += term;
        sink = sum;
      });
  KelvoBench::ReportThroughput("ddg_validate_kinetics_1e6", kFrames / validate.first.Median(),
                               kFrames / validate.second.Median(), "frames/s");

  // The per-frame update of a prepared 1,001-frame series.
  constexpr unsigned kUpdates = 1000;
  Ok(SetNumberKinetics(static_cast<int>(kUpdates + 1)), "SetNumberKinetics");
  Ok(PrepareAcquisition(), "PrepareAcquisition");
  KelvoBench::Require(ktsys_IsDDGUpdateRequired(0), "the series needs no per-frame update");
  KelvoBench::Times updates;
  double worst = 0.0;
  for (unsigned frame = 2; frame <= kUpdates + 1; ++frame) {
    const double seconds =
        KelvoBench::Seconds([&] { Updated(ktsys_UpdateDDGCommands(0, frame)); });
    updates.Add(seconds);
    worst = std::max(worst, seconds);
  }
  KelvoBench::ReportLatency("ddg_update_per_frame_latency", updates.Median(), kFramePeriodSeconds);
  KelvoBench::ReportLatency("ddg_update_per_frame_worst_latency", worst, kFramePeriodSeconds);

  // UpdateDDGTimings: the packets one call sends, then both in turn.
  Ok(UpdateDDGTimings(), "UpdateDDGTimings");
  const unsigned before = PacketCount(camera);
  Ok(UpdateDDGTimings(), "UpdateDDGTimings");
  const std::vector<TPacket> sent = PacketsFrom(camera, before);
  KelvoBench::Require(!sent.empty(), "UpdateDDGTimings sent nothing");
  IControllerI2C& i2c = *microProcessor[0];
  auto timings = KelvoBench::Alternate(
      50, [&] { Ok(UpdateDDGTimings(), "UpdateDDGTimings"); }, [&] { SendDirectly(i2c, sent); });
  KelvoBench::ReportLatency("ddg_update_timings_latency", timings.first.Median(), timings.second.Median());

  ShutDown();
  // The library leaves its start-up semaphore for the next process; this
  // one was named for this run only.
  sem_unlink(("/" + semaphore).c_str());
  std::remove(key.c_str());
  std::remove(log.c_str());
  return 0;
}
