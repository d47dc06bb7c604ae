/*
 * Loads the USB library by name at run time and forwards calls to it through a table of function
 * pointers. The constructor runs Bind, which opens the library, fills the table and sets mOpen
 * only when every name was found. From then on mOpen alone decides each forwarded call: when true
 * the call goes through the table with its arguments unchanged, when false a fixed answer comes
 * back (1 from the int calls, null from the pointer calls). Nothing binds again later, so an
 * object that starts unbound stays so until it is destroyed.
 */
#include "LibUsbIF.h"

#include "KelvoDynamicLoader.h"
#include "KelvoLog.h"

// The library's entry points, resolved once when it is bound. A library that
// lacks any of them is not used at all, so no call can reach a null pointer.
struct TLibUsbIF::Calls {
  // The types are taken from usb.h, so a signature cannot drift from the header. decltype does not
  // evaluate its operand, so naming a function here adds no link dependency on the library. The
  // leading :: picks the C function; without it the member of the same name in TLibUsbIF would be
  // found.
  decltype(&::usb_init) init = nullptr;
  decltype(&::usb_set_debug) set_debug = nullptr;
  decltype(&::usb_find_busses) find_busses = nullptr;
  decltype(&::usb_find_devices) find_devices = nullptr;
  decltype(&::usb_get_busses) get_busses = nullptr;
  decltype(&::usb_open) open = nullptr;
  decltype(&::usb_close) close = nullptr;
  decltype(&::usb_device) device = nullptr;
  decltype(&::usb_get_string) get_string = nullptr;
  decltype(&::usb_get_string_simple) get_string_simple = nullptr;
  decltype(&::usb_get_descriptor) get_descriptor = nullptr;
  decltype(&::usb_get_descriptor_by_endpoint) get_descriptor_by_endpoint = nullptr;
  decltype(&::usb_bulk_write) bulk_write = nullptr;
  decltype(&::usb_bulk_read) bulk_read = nullptr;
  decltype(&::usb_interrupt_write) interrupt_write = nullptr;
  decltype(&::usb_interrupt_read) interrupt_read = nullptr;
  decltype(&::usb_control_msg) control_msg = nullptr;
  decltype(&::usb_set_configuration) set_configuration = nullptr;
  decltype(&::usb_claim_interface) claim_interface = nullptr;
  decltype(&::usb_release_interface) release_interface = nullptr;
  decltype(&::usb_set_altinterface) set_altinterface = nullptr;
  decltype(&::usb_resetep) resetep = nullptr;
  decltype(&::usb_clear_halt) clear_halt = nullptr;
  decltype(&::usb_reset) reset = nullptr;
  decltype(&::usb_strerror) strerror = nullptr;
};

namespace {

// 1 when found, 0 when not: a number, which the bitwise & of Bind combines
// without stopping at the first missing name, so that each one is logged.
template <typename T>
unsigned Resolve(KelvoUtility::TKelvoDynamicLoader& loader, const char* name, T& out) {
  // The cast takes its type from the table entry, and nothing checks that the symbol really has
  // that signature. Name and entry must therefore be paired correctly by hand in Bind.
  out = reinterpret_cast<T>(loader.GetFunction(name));
  if (out == nullptr) KELVO_LOG(KelvoLog::error, "USB library lacks %s", name);
  return out != nullptr ? 1u : 0u;
}

}  // namespace

TLibUsbIF::TLibUsbIF() : TLibUsbIF(kLibraryName) {}

// The table is created before Bind runs, because Bind writes the pointers straight into it.
TLibUsbIF::TLibUsbIF(const char* libraryName) : mCalls(std::make_unique<Calls>()) { Bind(libraryName); }

void TLibUsbIF::Bind(const char* libraryName) {
  // No directory: the system's search alone finds the library.
  mLoader = new KelvoUtility::TKelvoDynamicLoader(KelvoUtility::TKelvoFilePath(libraryName), nullptr, false);
  // A missing library is logged as information and not as an error, since a machine with PCI
  // cameras only is a normal case. mOpen is still false here, and the loader object stays until
  // the destructor.
  if (mLoader->Open() != 0) {
    KELVO_LOG(KelvoLog::info, "USB library not loaded: %s", mLoader->GetErrorMessage());
    return;
  }
  Calls& c = *mCalls;
  // Each Resolve gives 0 or 1, so the result is 1 only if all 25 names were found; one missing
  // name makes it 0. The operands of & have no fixed order of evaluation, so the log lines for
  // missing names may come in any order. A new entry in Calls needs its own Resolve here, or it
  // stays null while mOpen becomes true.
  bool all = Resolve(*mLoader, "usb_init", c.init) & Resolve(*mLoader, "usb_set_debug", c.set_debug) &
             Resolve(*mLoader, "usb_find_busses", c.find_busses) &
             Resolve(*mLoader, "usb_find_devices", c.find_devices) &
             Resolve(*mLoader, "usb_get_busses", c.get_busses) & Resolve(*mLoader, "usb_open", c.open) &
             Resolve(*mLoader, "usb_close", c.close) & Resolve(*mLoader, "usb_device", c.device) &
             Resolve(*mLoader, "usb_get_string", c.get_string) &
             Resolve(*mLoader, "usb_get_string_simple", c.get_string_simple) &
             Resolve(*mLoader, "usb_get_descriptor", c.get_descriptor) &
             Resolve(*mLoader, "usb_get_descriptor_by_endpoint", c.get_descriptor_by_endpoint) &
             Resolve(*mLoader, "usb_bulk_write", c.bulk_write) & Resolve(*mLoader, "usb_bulk_read", c.bulk_read) &
             Resolve(*mLoader, "usb_interrupt_write", c.interrupt_write) &
             Resolve(*mLoader, "usb_interrupt_read", c.interrupt_read) &
             Resolve(*mLoader, "usb_control_msg", c.control_msg) &
             Resolve(*mLoader, "usb_set_configuration", c.set_configuration) &
             Resolve(*mLoader, "usb_claim_interface", c.claim_interface) &
             Resolve(*mLoader, "usb_release_interface", c.release_interface) &
             Resolve(*mLoader, "usb_set_altinterface", c.set_altinterface) &
             Resolve(*mLoader, "usb_resetep", c.resetep) & Resolve(*mLoader, "usb_clear_halt", c.clear_halt) &
             Resolve(*mLoader, "usb_reset", c.reset) & Resolve(*mLoader, "usb_strerror", c.strerror);
  if (!all) {
    // The pointers found so far lead into the library being closed, so the whole table is set back
    // to null with it.
    mLoader->Close();
    *mCalls = Calls{};
    return;
  }
  // Set last, once the table is complete, because the forwarding members test nothing else.
  mOpen = true;
}

// Device handles must be closed before this object goes, since usb_close needs the library. Where
// Bind failed, the library was never opened or is already closed, so only the loader object is
// left to delete.
TLibUsbIF::~TLibUsbIF() {
  if (mOpen) mLoader->Close();
  delete mLoader;
}

// libusb-0.1 wants this before any other call, then usb_find_busses, then usb_find_devices, and
// only then the list from usb_get_busses.
void TLibUsbIF::usb_init() {
  if (mOpen) mCalls->init();
}

void TLibUsbIF::usb_set_debug(int level) {
  if (mOpen) mCalls->set_debug(level);
}

// A bound library answers with the number of changes since the previous search, so 0 does not mean
// that there are no buses.
int TLibUsbIF::usb_find_busses() { return mOpen ? mCalls->find_busses() : 1; }

int TLibUsbIF::usb_find_devices() { return mOpen ? mCalls->find_devices() : 1; }

// The unbound answer is an empty list, so a loop over the buses ends before its first step. The
// list belongs to the library and must not be freed.
struct usb_bus* TLibUsbIF::usb_get_busses() { return mOpen ? mCalls->get_busses() : nullptr; }

usb_dev_handle* TLibUsbIF::usb_open(struct usb_device* device) { return mOpen ? mCalls->open(device) : nullptr; }

int TLibUsbIF::usb_close(usb_dev_handle* handle) { return mOpen ? mCalls->close(handle) : 1; }

// The word struct is needed in the return type, because a function of the same name hides the
// type.
struct usb_device* TLibUsbIF::usb_device(usb_dev_handle* handle) {
  return mOpen ? mCalls->device(handle) : nullptr;
}

int TLibUsbIF::usb_get_string(usb_dev_handle* handle, int index, int language, char* buffer, size_t length) {
  return mOpen ? mCalls->get_string(handle, index, language, buffer, length) : 1;
}

int TLibUsbIF::usb_get_string_simple(usb_dev_handle* handle, int index, char* buffer, size_t length) {
  return mOpen ? mCalls->get_string_simple(handle, index, buffer, length) : 1;
}

int TLibUsbIF::usb_get_descriptor(usb_dev_handle* handle, unsigned char type, unsigned char index, void* buffer,
                                  int size) {
  return mOpen ? mCalls->get_descriptor(handle, type, index, buffer, size) : 1;
}

int TLibUsbIF::usb_get_descriptor_by_endpoint(usb_dev_handle* handle, int endpoint, unsigned char type,
                                              unsigned char index, void* buffer, int size) {
  return mOpen ? mCalls->get_descriptor_by_endpoint(handle, endpoint, type, index, buffer, size) : 1;
}

// A bound library returns the number of bytes moved, or a negative value on error. The unbound 1
// looks like a one-byte transfer, so callers tell the two apart with IsOpen. The same holds for
// the other transfer calls. The timeout is in milliseconds.
int TLibUsbIF::usb_bulk_write(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout) {
  return mOpen ? mCalls->bulk_write(handle, endpoint, bytes, size, timeout) : 1;
}

int TLibUsbIF::usb_bulk_read(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout) {
  return mOpen ? mCalls->bulk_read(handle, endpoint, bytes, size, timeout) : 1;
}

int TLibUsbIF::usb_interrupt_write(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout) {
  return mOpen ? mCalls->interrupt_write(handle, endpoint, bytes, size, timeout) : 1;
}

int TLibUsbIF::usb_interrupt_read(usb_dev_handle* handle, int endpoint, char* bytes, int size, int timeout) {
  return mOpen ? mCalls->interrupt_read(handle, endpoint, bytes, size, timeout) : 1;
}

int TLibUsbIF::usb_control_msg(usb_dev_handle* handle, int requestType, int request, int value, int index,
                               char* bytes, int size, int timeout) {
  return mOpen ? mCalls->control_msg(handle, requestType, request, value, index, bytes, size, timeout) : 1;
}

int TLibUsbIF::usb_set_configuration(usb_dev_handle* handle, int configuration) {
  return mOpen ? mCalls->set_configuration(handle, configuration) : 1;
}

// In libusb-0.1 an interface must be claimed before bulk or interrupt transfers on its endpoints
// and before usb_set_altinterface.
int TLibUsbIF::usb_claim_interface(usb_dev_handle* handle, int interface) {
  return mOpen ? mCalls->claim_interface(handle, interface) : 1;
}

int TLibUsbIF::usb_release_interface(usb_dev_handle* handle, int interface) {
  return mOpen ? mCalls->release_interface(handle, interface) : 1;
}

int TLibUsbIF::usb_set_altinterface(usb_dev_handle* handle, int alternate) {
  return mOpen ? mCalls->set_altinterface(handle, alternate) : 1;
}

int TLibUsbIF::usb_resetep(usb_dev_handle* handle, unsigned int endpoint) {
  return mOpen ? mCalls->resetep(handle, endpoint) : 1;
}

int TLibUsbIF::usb_clear_halt(usb_dev_handle* handle, unsigned int endpoint) {
  return mOpen ? mCalls->clear_halt(handle, endpoint) : 1;
}

// After a reset the device has to be found and opened again, as the old handle no longer serves.
int TLibUsbIF::usb_reset(usb_dev_handle* handle) { return mOpen ? mCalls->reset(handle) : 1; }

// Null when unbound, so test the pointer before printing it. Otherwise the text belongs to the
// library and is not to be freed.
char* TLibUsbIF::usb_strerror() { return mOpen ? mCalls->strerror() : nullptr; }
