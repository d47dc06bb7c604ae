// Stands in for the library's internal call that lists an amplifier's
// horizontal speeds, which comes with the exported hardware calls: while an
// object lives, the call answers its speeds and status and notes the
// amplifiers asked for.
#ifndef KELVO_CONTROLLER_TESTS_AMPLIFIERSPEEDSSTANDIN_H
#define KELVO_CONTROLLER_TESTS_AMPLIFIERSPEEDSSTANDIN_H

#include <vector>

struct AmplifierSpeedsStandIn {
  explicit AmplifierSpeedsStandIn(std::vector<float> list);
  ~AmplifierSpeedsStandIn();
  AmplifierSpeedsStandIn(const AmplifierSpeedsStandIn&) = delete;
  AmplifierSpeedsStandIn& operator=(const AmplifierSpeedsStandIn&) = delete;

  std::vector<float> speeds;
  unsigned int status = 20002;
  std::vector<int> amplifiers;
};

#endif
