// The controller of a camera slot as the code below it sees it: every role
// that code calls. The slot records hold the controller as this; a class
// below the controller that needs a single role takes that role's interface.
#ifndef KELVO_CONTROLLER_INTERFACES_CAMERACONTROLLER_H
#define KELVO_CONTROLLER_INTERFACES_CAMERACONTROLLER_H

#include "AcquisitionPreparation.h"
#include "CameraFamily.h"
#include "CameraFileSource.h"
#include "ControllerI2C.h"
#include "ControllerIdentity.h"
#include "DetectorINIController.h"
#include "GainTables.h"
#include "HeadEEPROMController.h"
#include "HeadSetup.h"
#include "TransportController.h"

class ICameraController : public IControllerI2C,
                          public ICameraFamily,
                          public IControllerIdentity,
                          public IDetectorINIController,
                          public ITransportController,
                          public IHeadEEPROMController,
                          public IHeadSetup,
                          public IGainTables,
                          public ICameraFileSource,
                          public IAcquisitionPreparation {};

#endif
