// The retrieval flips and the acquisition description, storage
// configuration and image size that the parameter set-up records.
#include "Micro.h"

#include "AcqData.h"

void Micro::SetRetrievalFlips(AcqData& acq) { (void)acq; }

void Micro::DescribeAcquisition(AcqData& acq) { (void)acq; }
