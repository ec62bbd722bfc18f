#include "device/device_identity.h"

#include <CL/cl_ext.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace quillotron {

namespace {

// cl_nv_device_attribute_query's names, which Khronos's headers do not carry.
constexpr cl_device_info kPciBusIdNv = 0x4008;
constexpr cl_device_info kPciSlotIdNv = 0x4009;
constexpr cl_device_info kPciDomainIdNv = 0x400A;

// The value's bytes in two calls, the size then the value; nothing when
// either fails. No failure is recorded: an identity is a bonus.
std::vector<unsigned char> Bytes(cl_device_id device, cl_device_info param) {
  size_t size = 0;
  if (clGetDeviceInfo(device, param, 0, nullptr, &size) != CL_SUCCESS || size == 0) return {};
  std::vector<unsigned char> bytes(size, 0);
  if (clGetDeviceInfo(device, param, size, bytes.data(), nullptr) != CL_SUCCESS) return {};
  return bytes;
}

std::string Text(cl_device_id device, cl_device_info param) {
  const std::vector<unsigned char> bytes = Bytes(device, param);
  return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
}

std::optional<cl_uint> Uint(cl_device_id device, cl_device_info param) {
  cl_uint value = 0;
  size_t written = 0;
  if (clGetDeviceInfo(device, param, sizeof value, &value, &written) != CL_SUCCESS || written != sizeof value)
    return std::nullopt;
  return value;
}

std::string PciBusId(cl_device_id device, const std::string& extensions) {
  if (ListsExtension(extensions, "cl_khr_pci_bus_info"))
    if (std::string id = PciBusIdFromKhr(Bytes(device, CL_DEVICE_PCI_BUS_INFO_KHR)); !id.empty()) return id;
  if (ListsExtension(extensions, "cl_nv_device_attribute_query")) {
    const auto bus = Uint(device, kPciBusIdNv);
    const auto slot = Uint(device, kPciSlotIdNv);
    // Older NVIDIA drivers know no domain; their cards are all in domain 0.
    const auto domain = Uint(device, kPciDomainIdNv);
    if (bus && slot) return PciBusIdFromNv(*bus, *slot, domain.value_or(0));
  }
  if (ListsExtension(extensions, "cl_amd_device_attribute_query"))
    return PciBusIdFromAmdTopology(Bytes(device, CL_DEVICE_TOPOLOGY_AMD));
  return {};
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool HexDigits(std::string_view text, size_t count) {
  return text.size() == count &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool ListsExtension(std::string_view extensions, std::string_view extension) {
  size_t at = 0;
  while (at < extensions.size()) {
    const size_t end = std::min(extensions.find(' ', at), extensions.size());
    if (extensions.substr(at, end - at) == extension) return true;
    at = end + 1;
  }
  return false;
}

std::string PciBusIdText(std::uint32_t domain, std::uint32_t bus, std::uint32_t device, std::uint32_t function) {
  char text[32];
  std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", domain & 0xffffu, bus & 0xffu, device & 0x1fu,
                function & 0x7u);
  return text;
}

std::string PciBusIdFromKhr(const std::vector<unsigned char>& bytes) {
  cl_device_pci_bus_info_khr info{};
  if (bytes.size() != sizeof info) return {};
  std::memcpy(&info, bytes.data(), sizeof info);
  return PciBusIdText(info.pci_domain, info.pci_bus, info.pci_device, info.pci_function);
}

std::string PciBusIdFromNv(std::uint32_t bus, std::uint32_t slot, std::uint32_t domain) {
  return PciBusIdText(domain, bus, slot >> 3, slot & 7);
}

std::string PciBusIdFromAmdTopology(const std::vector<unsigned char>& bytes) {
  cl_device_topology_amd topology{};
  if (bytes.size() != sizeof topology) return {};
  std::memcpy(&topology, bytes.data(), sizeof topology);
  if (topology.raw.type != CL_DEVICE_TOPOLOGY_TYPE_PCIE_AMD) return {};
  // The fields are signed chars: a bus above 127 would turn negative.
  return PciBusIdText(0, static_cast<unsigned char>(topology.pcie.bus),
                      static_cast<unsigned char>(topology.pcie.device),
                      static_cast<unsigned char>(topology.pcie.function));
}

std::string UuidText(const std::array<unsigned char, 16>& bytes) {
  if (std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; })) return {};
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

std::optional<std::string> NormalDeviceId(std::string_view text) {
  std::string id = Lower(text);
  if (id.starts_with("gpu-")) id.erase(0, 4);
  if (id.size() == 36 && id[8] == '-' && id[13] == '-' && id[18] == '-' && id[23] == '-' &&
      HexDigits(id.substr(0, 8), 8) && HexDigits(id.substr(9, 4), 4) && HexDigits(id.substr(14, 4), 4) &&
      HexDigits(id.substr(19, 4), 4) && HexDigits(id.substr(24), 12))
    return id;
  if (id.size() == 7) id = "0000:" + id;
  // dddd:bb:dd.f, the device number below 32 and the function below 8.
  if (id.size() != 12 || id[4] != ':' || id[7] != ':' || id[10] != '.' || !HexDigits(id.substr(0, 4), 4) ||
      !HexDigits(id.substr(5, 2), 2) || !HexDigits(id.substr(8, 2), 2) || id[11] < '0' || id[11] > '7' ||
      std::stoul(id.substr(8, 2), nullptr, 16) > 0x1f)
    return std::nullopt;
  return id;
}

bool HasId(const DeviceIdentity& identity, const std::string& id) {
  return !id.empty() && (identity.pciBusId == id || identity.uuid == id);
}

bool SameCard(const DeviceIdentity& a, const DeviceIdentity& b) {
  if (!a.pciBusId.empty() && !b.pciBusId.empty()) return a.pciBusId == b.pciBusId;
  return !a.uuid.empty() && a.uuid == b.uuid;
}

DeviceIdentity ReadDeviceIdentity(cl_device_id device) {
  DeviceIdentity identity;
  const std::string extensions = Text(device, CL_DEVICE_EXTENSIONS);
  identity.pciBusId = PciBusId(device, extensions);
  if (ListsExtension(extensions, "cl_amd_device_attribute_query"))
    identity.boardName = Text(device, CL_DEVICE_BOARD_NAME_AMD);
  if (ListsExtension(extensions, "cl_khr_device_uuid")) {
    const std::vector<unsigned char> bytes = Bytes(device, CL_DEVICE_UUID_KHR);
    std::array<unsigned char, CL_UUID_SIZE_KHR> uuid{};
    if (bytes.size() == uuid.size()) {
      std::copy(bytes.begin(), bytes.end(), uuid.begin());
      identity.uuid = UuidText(uuid);
    }
  }
  return identity;
}

}  // namespace quillotron
