#pragma once

// Which card an OpenCL device is, in the names operators already use: its
// PCI address ("0000:65:00.0") and its UUID. Drivers tell them through
// extensions of their own; a device that lists none of them (a processor's
// device) has no identity, and two devices without one are never taken for
// the same card.

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillotron {

struct DeviceIdentity {
  std::string pciBusId;   // "0000:65:00.0"; empty when the driver does not tell
  std::string uuid;       // 8-4-4-4-12 lower-case hexadecimal; empty when unknown
  std::string boardName;  // the product's name, where it differs from the chip's (AMD)

  bool operator==(const DeviceIdentity&) const = default;
};

// Asks the driver, through each extension the device lists, in order of
// preference: cl_khr_pci_bus_info, cl_nv_device_attribute_query,
// cl_amd_device_attribute_query for the PCI address (and AMD's board name),
// cl_khr_device_uuid for the UUID. A query that fails leaves its field empty
// and is no error of the device.
DeviceIdentity ReadDeviceIdentity(cl_device_id device);

// Whether the space-separated extension list names `extension`.
bool ListsExtension(std::string_view extensions, std::string_view extension);

std::string PciBusIdText(std::uint32_t domain, std::uint32_t bus, std::uint32_t device, std::uint32_t function);

// The address in each driver's own layout: cl_device_pci_bus_info_khr's four
// numbers; NVIDIA's bus, slot (device << 3 | function) and domain;
// cl_device_topology_amd's 24 bytes (no domain: AMD's drivers number one).
std::string PciBusIdFromKhr(const std::vector<unsigned char>& bytes);
std::string PciBusIdFromNv(std::uint32_t bus, std::uint32_t slot, std::uint32_t domain);
std::string PciBusIdFromAmdTopology(const std::vector<unsigned char>& bytes);

// Empty for all zeros, which drivers report when they do not know.
std::string UuidText(const std::array<unsigned char, 16>& bytes);

// An id as a person types it, in the form the fields above hold: a PCI
// address with or without its domain ("65:00.0" is "0000:65:00.0"), or a
// UUID with or without NVIDIA's "GPU-" prefix, either case. Nothing for
// text that is neither.
std::optional<std::string> NormalDeviceId(std::string_view text);

// Whether the device is the one `id` (as NormalDeviceId gives it) names.
bool HasId(const DeviceIdentity& identity, const std::string& id);

// Two entries are one card when both tell a PCI address and the addresses
// are equal or, lacking an address on either side, both tell the same UUID.
bool SameCard(const DeviceIdentity& a, const DeviceIdentity& b);

}  // namespace quillotron
