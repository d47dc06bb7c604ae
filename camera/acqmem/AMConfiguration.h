// The configuration as it crosses the flat interface of the acquisition
// memory: nineteen 32-bit words.
#ifndef KELVO_ACQMEM_AMCONFIGURATION_H
#define KELVO_ACQMEM_AMCONFIGURATION_H

#include <cstdint>

#include "AcquisitionSetupConfiguration.h"

struct TAMConfiguration {
  uint32_t mWords[19];
};

// Only the low 32 bits of the file size cross; reading a configuration back
// gives them zero-extended.
TAMConfiguration ToAMConfiguration(const TAcquisitionSetupConfiguration& configuration);
TAcquisitionSetupConfiguration FromAMConfiguration(const TAMConfiguration& words);

#endif
