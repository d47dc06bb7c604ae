// Stands in for the library's version call, which comes with the exported
// identity calls that the controller tests do not link: the numbers the
// library reports.
#ifndef KELVO_CONTROLLER_TESTS_LIBRARYVERSIONSTANDIN_H
#define KELVO_CONTROLLER_TESTS_LIBRARYVERSIONSTANDIN_H

struct LibraryVersionStandIn {
  static constexpr unsigned int kMajor = 2;
  static constexpr unsigned int kMinor = 104;
  static constexpr unsigned int kBuild = 30034;
  static constexpr unsigned int kRevision = 0;
};

#endif
