// A small library for the dynamic loader's tests.
extern "C" __attribute__((visibility("default"))) int KelvoTestPluginAnswer() { return 42; }
