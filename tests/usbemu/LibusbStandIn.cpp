// The part of libusb-1.0 that libftdi1 imports (objdump -T on libftdi1.so.2 lists it), served by
// the emulated bus instead of the system's USB. Linked into a test program whose symbols are
// exported, it comes before the real library when libftdi1's calls are bound, so the
// distribution's libftdi1 runs unchanged against emulated adapters.
#include <libusb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "tests/usbemu/EmulatedFt232r.h"

using drelvan::usbemu::EmulatedFt232r;
using drelvan::usbemu::UsbBus;

// Holds no state, since the adapters and the time live in the one UsbBus; it only gives callers a
// pointer to pass around.
struct libusb_context {
  int unused = 0;
};

// One listing's view of an adapter, counted by refs. The adapter belongs to the bus, so
// UsbBus::Reset leaves this pointer dangling, and handles and lists must be let go before it.
struct libusb_device {
  EmulatedFt232r* emulated;
  int refs;
  std::uint8_t address;
};

struct libusb_device_handle {
  libusb_device* device;
  bool claimed = false;
};

namespace {

// The descriptors of one configuration, freed as one.
struct ConfigBundle {
  // Must stay first: callers get only the address of this member, and freeing casts it back to the
  // whole bundle.
  libusb_config_descriptor config{};
  libusb_interface interface{};
  libusb_interface_descriptor setting{};
  libusb_endpoint_descriptor endpoints[2]{};
};

// Widened before multiplying; in 32 bits the product would wrap from 4295 ms up.
std::int64_t MsToNs(unsigned int ms) { return static_cast<std::int64_t>(ms) * 1'000'000; }

std::int64_t TimevalNs(const timeval* tv) {
  // No time given means 60 s, and these are emulated, so such a wait ends quickly when nothing is
  // due.
  if (!tv) return 60'000'000'000;
  return static_cast<std::int64_t>(tv->tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(tv->tv_usec) * 1'000;
}

}  // namespace

extern "C" {

int libusb_init(libusb_context** ctx) {
  // With no place to store a context none is made, and libusb_exit may then be given null.
  if (ctx) *ctx = new libusb_context;
  return 0;
}

void libusb_exit(libusb_context* ctx) { delete ctx; }

const char* libusb_error_name(int code) {
  switch (code) {
    case LIBUSB_SUCCESS: return "LIBUSB_SUCCESS";
    case LIBUSB_ERROR_IO: return "LIBUSB_ERROR_IO";
    case LIBUSB_ERROR_INVALID_PARAM: return "LIBUSB_ERROR_INVALID_PARAM";
    case LIBUSB_ERROR_ACCESS: return "LIBUSB_ERROR_ACCESS";
    case LIBUSB_ERROR_NO_DEVICE: return "LIBUSB_ERROR_NO_DEVICE";
    case LIBUSB_ERROR_NOT_FOUND: return "LIBUSB_ERROR_NOT_FOUND";
    case LIBUSB_ERROR_BUSY: return "LIBUSB_ERROR_BUSY";
    case LIBUSB_ERROR_TIMEOUT: return "LIBUSB_ERROR_TIMEOUT";
    case LIBUSB_ERROR_OVERFLOW: return "LIBUSB_ERROR_OVERFLOW";
    case LIBUSB_ERROR_PIPE: return "LIBUSB_ERROR_PIPE";
    case LIBUSB_ERROR_INTERRUPTED: return "LIBUSB_ERROR_INTERRUPTED";
    case LIBUSB_ERROR_NO_MEM: return "LIBUSB_ERROR_NO_MEM";
    case LIBUSB_ERROR_NOT_SUPPORTED: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
  }
}

ssize_t libusb_get_device_list(libusb_context*, libusb_device*** list) {
  const std::vector<EmulatedFt232r*> present = UsbBus::Get().Present();
  // One entry more than there are adapters, for the null that ends the list;
  // libusb_free_device_list walks up to it.
  auto** devices = new libusb_device*[present.size() + 1];
  for (std::size_t i = 0; i < present.size(); ++i) {
    // The list holds the first reference. Addresses follow the order of the adapters present, from
    // 2 up, so after an unplugging those plugged in later move down by one in the next listing.
    devices[i] = new libusb_device{present[i], 1, static_cast<std::uint8_t>(i + 2)};
  }
  devices[present.size()] = nullptr;
  *list = devices;
  return static_cast<ssize_t>(present.size());
}

libusb_device* libusb_ref_device(libusb_device* dev) {
  ++dev->refs;
  return dev;
}

void libusb_unref_device(libusb_device* dev) {
  if (dev && --dev->refs == 0) delete dev;
}

void libusb_free_device_list(libusb_device** list, int unref) {
  if (!list) return;
  // Without unref the devices outlive the array, and the caller has to drop each reference.
  if (unref) {
    for (libusb_device** at = list; *at; ++at) libusb_unref_device(*at);
  }
  delete[] list;
}

uint8_t libusb_get_bus_number(libusb_device*) { return 1; }
uint8_t libusb_get_device_address(libusb_device* dev) { return dev->address; }

int libusb_get_device_descriptor(libusb_device*, libusb_device_descriptor* desc) {
  *desc = {};
  desc->bLength = LIBUSB_DT_DEVICE_SIZE;
  desc->bDescriptorType = LIBUSB_DT_DEVICE;
  desc->bcdUSB = 0x0200;
  desc->bMaxPacketSize0 = 8;
  desc->idVendor = 0x0403;
  desc->idProduct = 0x6001;
  // libftdi1 tells the chip's type from this number and chooses its divisor encoding by it, which
  // SetDivisor has to match.
  desc->bcdDevice = EmulatedFt232r::BcdDevice;
  // These indexes are the ones libusb_get_string_descriptor_ascii answers: maker, product and
  // serial number.
  desc->iManufacturer = 1;
  desc->iProduct = 2;
  desc->iSerialNumber = 3;
  desc->bNumConfigurations = 1;
  return 0;
}

int libusb_get_config_descriptor(libusb_device*, uint8_t index, libusb_config_descriptor** config) {
  if (index != 0) return LIBUSB_ERROR_NOT_FOUND;
  // The descriptors point at one another inside the bundle, so it must be neither copied nor moved
  // once they are linked.
  auto* bundle = new ConfigBundle;
  // The IN endpoint and then the OUT endpoint, the same two that libusb_submit_transfer accepts.
  const std::uint8_t addresses[2] = {0x81, 0x02};
  for (int i = 0; i < 2; ++i) {
    libusb_endpoint_descriptor& e = bundle->endpoints[i];
    e.bLength = LIBUSB_DT_ENDPOINT_SIZE;
    e.bDescriptorType = LIBUSB_DT_ENDPOINT;
    e.bEndpointAddress = addresses[i];
    e.bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
    // libftdi1 drops two status bytes from each packet of this size, so it has to agree with the
    // packets Step builds.
    e.wMaxPacketSize = EmulatedFt232r::PacketSize;
  }
  libusb_interface_descriptor& s = bundle->setting;
  s.bLength = LIBUSB_DT_INTERFACE_SIZE;
  s.bDescriptorType = LIBUSB_DT_INTERFACE;
  s.bNumEndpoints = 2;
  s.bInterfaceClass = 0xFF;
  s.bInterfaceSubClass = 0xFF;
  s.bInterfaceProtocol = 0xFF;
  s.iInterface = 2;
  s.endpoint = bundle->endpoints;
  bundle->interface.altsetting = &bundle->setting;
  bundle->interface.num_altsetting = 1;
  libusb_config_descriptor& c = bundle->config;
  c.bLength = LIBUSB_DT_CONFIG_SIZE;
  c.bDescriptorType = LIBUSB_DT_CONFIG;
  // 9 + 9 + 2 * 7 = 32 bytes, the length of the descriptors as they would come over the wire.
  c.wTotalLength = LIBUSB_DT_CONFIG_SIZE + LIBUSB_DT_INTERFACE_SIZE + 2 * LIBUSB_DT_ENDPOINT_SIZE;
  c.bNumInterfaces = 1;
  c.bConfigurationValue = 1;
  c.bmAttributes = 0xA0;
  // Counted in units of 2 mA, so 90 mA.
  c.MaxPower = 45;
  c.interface = &bundle->interface;
  *config = &bundle->config;
  return 0;
}

void libusb_free_config_descriptor(libusb_config_descriptor* config) {
  // The configuration is the bundle's first member.
  delete reinterpret_cast<ConfigBundle*>(config);
}

int libusb_open(libusb_device* dev, libusb_device_handle** handle) {
  if (dev->emulated->Gone()) return LIBUSB_ERROR_NO_DEVICE;
  if (dev->emulated->Setup().accessDenied) return LIBUSB_ERROR_ACCESS;
  // The handle keeps its own reference, so the caller may free the device list while the adapter
  // is open.
  libusb_ref_device(dev);
  *handle = new libusb_device_handle{dev};
  return 0;
}

void libusb_close(libusb_device_handle* handle) {
  if (!handle) return;
  libusb_unref_device(handle->device);
  delete handle;
}

int libusb_get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data, int length) {
  if (handle->device->emulated->Gone()) return LIBUSB_ERROR_NO_DEVICE;
  const std::string serial = handle->device->emulated->Setup().serial;
  const char* text = index == 1 ? "FTDI" : index == 2 ? "FT232R USB UART" : index == 3 ? serial.c_str() : nullptr;
  if (!text) return LIBUSB_ERROR_INVALID_PARAM;
  if (length <= 0) return LIBUSB_ERROR_INVALID_PARAM;
  // Leaves room for the closing zero, which the returned size does not count: "EMU00001" read into
  // 5 bytes gives "EMU0" and 4.
  const int size = std::min(static_cast<int>(std::strlen(text)), length - 1);
  std::memcpy(data, text, static_cast<std::size_t>(size));
  data[size] = 0;
  return size;
}

int libusb_set_auto_detach_kernel_driver(libusb_device_handle*, int) { return 0; }
// No kernel driver holds an emulated adapter.
int libusb_detach_kernel_driver(libusb_device_handle*, int) { return LIBUSB_ERROR_NOT_FOUND; }

int libusb_get_configuration(libusb_device_handle* handle, int* config) {
  if (handle->device->emulated->Gone()) return LIBUSB_ERROR_NO_DEVICE;
  *config = 1;
  return 0;
}

int libusb_set_configuration(libusb_device_handle* handle, int config) {
  if (handle->device->emulated->Gone()) return LIBUSB_ERROR_NO_DEVICE;
  return config == 1 ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_claim_interface(libusb_device_handle* handle, int number) {
  if (handle->device->emulated->Gone()) return LIBUSB_ERROR_NO_DEVICE;
  if (number != 0) return LIBUSB_ERROR_NOT_FOUND;
  handle->claimed = true;
  // Opens are counted here, not in libusb_open, so listing adapters and reading their strings does
  // not count as one.
  handle->device->emulated->Opened();
  return 0;
}

int libusb_release_interface(libusb_device_handle* handle, int) {
  handle->claimed = false;
  return handle->device->emulated->Gone() ? LIBUSB_ERROR_NO_DEVICE : 0;
}

int libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                            uint16_t index, unsigned char* data, uint16_t length, unsigned int timeout) {
  UsbBus& bus = UsbBus::Get();
  EmulatedFt232r& device = *handle->device->emulated;
  // The request takes its frame; the adapter's clock runs on meanwhile.
  const int result = device.Control(requestType, request, value, index, data, length, bus.NowNs());
  // The answer was settled at the start; now the time it cost goes by. A hung adapter costs the
  // caller's whole timeout, any other answer 1 ms. Bulk transfers in flight move on meanwhile, and
  // those that complete get their callbacks at the end of this run.
  bus.Run(bus.NowNs() + (result == LIBUSB_ERROR_TIMEOUT ? MsToNs(timeout) : UsbBus::ControlNs), false);
  return result;
}

libusb_transfer* libusb_alloc_transfer(int isoPackets) {
  // The isochronous packet descriptors lie directly behind the transfer in the same block, which
  // is why it is raw memory and not a plain new of the struct.
  const std::size_t size = sizeof(libusb_transfer) + sizeof(libusb_iso_packet_descriptor) * static_cast<std::size_t>(isoPackets);
  void* memory = ::operator new(size);
  std::memset(memory, 0, size);
  return static_cast<libusb_transfer*>(memory);
}

void libusb_free_transfer(libusb_transfer* transfer) {
  if (!transfer) return;
  // A buffer handed over with this flag comes from malloc by libusb's contract, hence free and not
  // delete.
  if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) && transfer->buffer) std::free(transfer->buffer);
  ::operator delete(transfer);
}

int libusb_submit_transfer(libusb_transfer* transfer) {
  EmulatedFt232r& device = *transfer->dev_handle->device->emulated;
  if (device.Gone()) return LIBUSB_ERROR_NO_DEVICE;
  if (transfer->type != LIBUSB_TRANSFER_TYPE_BULK) return LIBUSB_ERROR_NOT_SUPPORTED;
  if (transfer->endpoint != 0x81 && transfer->endpoint != 0x02) return LIBUSB_ERROR_NOT_FOUND;
  // Step fills the buffer on from actual_length, so a transfer submitted again would otherwise
  // start where its last run ended.
  transfer->actual_length = 0;
  UsbBus::Get().Submit(device, transfer);
  return 0;
}

int libusb_cancel_transfer(libusb_transfer* transfer) {
  EmulatedFt232r& device = *transfer->dev_handle->device->emulated;
  // Success means only that the cancel was noted. The transfer still belongs to the bus until its
  // callback runs, and must not be freed before.
  return UsbBus::Get().Cancel(device, transfer) ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int libusb_handle_events_timeout_completed(libusb_context*, timeval* tv, int* completed) {
  // A flag already set means there is nothing to wait for, so no emulated time passes.
  if (completed && *completed) return 0;
  UsbBus& bus = UsbBus::Get();
  // Comes back after the first completions or at the time limit, with 0 either way; callers look
  // at their own flag and call again.
  bus.Run(bus.NowNs() + TimevalNs(tv), true);
  return 0;
}

int libusb_handle_events_timeout(libusb_context* ctx, timeval* tv) {
  return libusb_handle_events_timeout_completed(ctx, tv, nullptr);
}

int libusb_handle_events(libusb_context* ctx) {
  timeval tv{60, 0};
  return libusb_handle_events_timeout_completed(ctx, &tv, nullptr);
}

int libusb_handle_events_completed(libusb_context* ctx, int* completed) {
  timeval tv{60, 0};
  return libusb_handle_events_timeout_completed(ctx, &tv, completed);
}

}  // extern "C"

namespace {

// Runs from UsbBus::Deliver and sets the flag that libusb_bulk_transfer waits on.
void SyncDone(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

}  // namespace

extern "C" int libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                    int length, int* transferred, unsigned int timeout) {
  libusb_transfer* transfer = libusb_alloc_transfer(0);
  int done = 0;
  libusb_fill_bulk_transfer(transfer, handle, endpoint, data, length, &SyncDone, &done, timeout);
  int result = libusb_submit_transfer(transfer);
  if (result == 0) {
    UsbBus& bus = UsbBus::Get();
    // One millisecond past the timeout, so the adapter's own expiry comes first and ends the
    // transfer as timed out. Without a timeout the wait is 60 s of emulated time.
    bus.RunUntil(&done, bus.NowNs() + (timeout ? MsToNs(timeout) + UsbBus::ControlNs : MsToNs(60'000)));
    if (!done) {
      // The bus still holds a pointer to the transfer, and the transfer one to done on this stack,
      // so it has to be ended and delivered before this function returns.
      libusb_cancel_transfer(transfer);
      bus.RunUntil(&done, bus.NowNs() + UsbBus::ControlNs);
    }
    // Set after failures too: a read that timed out may have brought part of its data. If the
    // submission itself failed, the count is left untouched.
    if (transferred) *transferred = transfer->actual_length;
    switch (transfer->status) {
      case LIBUSB_TRANSFER_COMPLETED: result = 0; break;
      case LIBUSB_TRANSFER_TIMED_OUT: result = LIBUSB_ERROR_TIMEOUT; break;
      case LIBUSB_TRANSFER_NO_DEVICE: result = LIBUSB_ERROR_NO_DEVICE; break;
      case LIBUSB_TRANSFER_OVERFLOW: result = LIBUSB_ERROR_OVERFLOW; break;
      case LIBUSB_TRANSFER_STALL: result = LIBUSB_ERROR_PIPE; break;
      // A transfer cancelled above lands here and reads as an I/O error.
      default: result = LIBUSB_ERROR_IO; break;
    }
  }
  libusb_free_transfer(transfer);
  return result;
}
