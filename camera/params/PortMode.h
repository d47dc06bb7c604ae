// The readout-port choice of a camera slot: port mode, the single port and
// the port pair. Invalid values are refused with TKelvoException code 101.
#ifndef KELVO_PARAMS_PORTMODE_H
#define KELVO_PARAMS_PORTMODE_H

#include <cstdint>

class TPortMode {
public:
  // The fixed int32_t base makes a cast such as Mode(3) well defined, so Set can be handed a
  // number outside the enumerators and refuse it, leaving the stored mode as it was.
  enum Mode : int32_t { SinglePort = 0, AllPorts = 1, DualPort = 2 };
  void Set(Mode mode);
  Mode Get() const { return mMode; }
  bool IsSinglePortMode() const { return mMode == SinglePort; }
  bool IsAllPortsMode() const { return mMode == AllPorts; }
  bool IsDualPortMode() const { return mMode == DualPort; }

private:
  // Starts at a valid value and changes only through Set. As long as Set refuses other numbers,
  // exactly one of the three predicates above is true at a time.
  Mode mMode = SinglePort;
};

class TSinglePortSelected {
public:
  enum Port : int32_t { BottomLeft = 0, BottomRight = 1, TopLeft = 2, TopRight = 3 };
  void Set(Port port);
  Port Get() const { return mPort; }
  bool IsBottomLeft() const { return mPort == BottomLeft; }
  bool IsBottomRight() const { return mPort == BottomRight; }
  bool IsTopLeft() const { return mPort == TopLeft; }
  bool IsTopRight() const { return mPort == TopRight; }

private:
  Port mPort = BottomLeft;
};

class TDualPortSelected {
public:
  // Here 2 is already out of range, while in TSinglePortSelected it is TopLeft.
  enum Port : int32_t { Bottom = 0, Top = 1 };
  void Set(Port port);
  Port Get() const { return mPort; }
  bool IsBottom() const { return mPort == Bottom; }
  bool IsTop() const { return mPort == Top; }

private:
  Port mPort = Bottom;
};

#endif
