// The plain controller of a camera slot with a view of its state for the
// tests.
#ifndef KELVO_CONTROLLER_TESTS_CONTROLLERUNDERTEST_H
#define KELVO_CONTROLLER_TESTS_CONTROLLERUNDERTEST_H

#include <cstring>
#include <string>
#include <vector>

#include "Micro.h"
#include "SlotControllers.h"
#include "kelvostatus.h"

class ControllerUnderTest : public TSlotController {
 public:
  ControllerUnderTest(const std::string& ini, int slot, TMicroAcquisitionListener* listener = nullptr)
      : TSlotController(ini.c_str(), slot, listener) {}
  // A controller without a transport, for the predicates.
  struct NoTransport {};
  explicit ControllerUnderTest(NoTransport) {}


  // State the tests set or read.
  using Micro::m_afeInitialised;
  using Micro::m_classicCard;
  using Micro::m_corsalindPCIe;
  using Micro::m_ddgPresent;
  using Micro::m_falcorGeneration;
  using Micro::m_firmwareLoaded;
  using Micro::m_fpgaRevision;
  using Micro::m_fpgaVersion;
  using Micro::m_gatrixFPGAVersion;
  using Micro::m_interruptVirtualised;
  using Micro::m_mailboxTimeout;
  using Micro::m_maintainCooling;
  using Micro::m_toviR;
  using Micro::m_usbDevicePresent;
  using Micro::m_usbFirmwareVersion;
  using Micro::mp_sensorCompensation;

  // Sequencer upload and engine-FPGA registers.
  using Micro::m_cameraModel;
  using Micro::m_engineVersion;
  using Micro::m_triggerMode;
  using Micro::m_vernierChannel;
  using Micro::mp_acqTimes;
  using Micro::mp_softTrigger;

  // Transfer sizing and acquisition counters.
  using Micro::m_circularBufferSize;
  using Micro::m_dmaSizeBytes;
  using Micro::m_framesInUSBAcquisition;
  using Micro::m_imagesPerDMA;
  using Micro::mp_driverBuffer;
  using Micro::m_metaDataEnabled;
  using Micro::m_rtaRequiresRestart;
  using Micro::m_scan;
  using Micro::m_secondsPerDMA;
  using Micro::m_sixteenBitTransfer;
  using Micro::m_timeScanField;

  // Acquisition lifecycle and retrieval.
  using Micro::ChooseMemory;
  using Micro::TMemoryKind;
  using Micro::kSpoolControlThrew;
  using Micro::SpoolControlStatus;
  using Micro::m_storageMode;

  void SetCameraModel(const char* model) {
    std::strncpy(m_cameraModel, model, sizeof m_cameraModel - 1);
  }
};

#endif
