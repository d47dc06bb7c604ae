#include "AcqTimings.h"

namespace {
float gGatrixIOCResetCompensation = 5.0f;
}

void AcqTimings::SetGatrixIOCResetCompensation(float milliseconds) { gGatrixIOCResetCompensation = milliseconds; }

float AcqTimings::GetGatrixIOCResetCompensation() { return gGatrixIOCResetCompensation; }
