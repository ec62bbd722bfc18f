#include "testing/fault_injection/device_identity_model.h"

#include <CL/cl.h>
#include <CL/cl_ext.h>

#include <cstdio>
#include <cstring>
#include <sstream>

namespace quillotron::shim {

namespace {

constexpr std::uint32_t kPciBusIdNv = 0x4008;
constexpr std::uint32_t kPciSlotIdNv = 0x4009;
constexpr std::uint32_t kPciDomainIdNv = 0x400A;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);) parts.push_back(part);
  return parts;
}

bool ReadPlace(const std::string& text, IdentityModel& model) {
  unsigned platform = 0, device = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%u:%u%c", &platform, &device, &end) != 2 || platform == 0 || device == 0)
    return false;
  model.platform = platform;
  model.device = device;
  return true;
}

bool ReadPci(const std::string& text, IdentityModel& model) {
  unsigned domain = 0, bus = 0, device = 0, function = 0;
  char end = 0;
  if (text.size() != 12 ||
      std::sscanf(text.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &device, &function, &end) != 4 ||
      device > 0x1f || function > 7)
    return false;
  model.hasPci = true;
  model.domain = domain;
  model.bus = bus;
  model.slot = device;
  model.function = function;
  return true;
}

bool ReadUuid(const std::string& text, IdentityModel& model) {
  std::array<unsigned char, 16> bytes{};
  size_t at = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (at < text.size() && text[at] == '-' && (i == 4 || i == 6 || i == 8 || i == 10)) ++at;
    unsigned value = 0;
    if (at + 2 > text.size() || std::sscanf(text.substr(at, 2).c_str(), "%2x", &value) != 1) return false;
    bytes[i] = static_cast<unsigned char>(value);
    at += 2;
  }
  if (at != text.size() || text.size() != 36) return false;
  model.uuid = bytes;
  return true;
}

std::optional<IdentityModel> ReadModel(const std::string& text) {
  const std::vector<std::string> fields = Split(text, ',');
  IdentityModel model;
  if (fields.empty() || !ReadPlace(fields[0], model)) return std::nullopt;
  bool hasStyle = false;
  for (size_t i = 1; i < fields.size(); ++i) {
    const size_t equals = fields[i].find('=');
    if (equals == std::string::npos) return std::nullopt;
    const std::string key = fields[i].substr(0, equals);
    const std::string value = fields[i].substr(equals + 1);
    if (key == "style") {
      if (value == "khr") model.style = IdentityStyle::Khr;
      else if (value == "nv") model.style = IdentityStyle::Nv;
      else if (value == "amd") model.style = IdentityStyle::Amd;
      else return std::nullopt;
      hasStyle = true;
    } else if (key == "pci") {
      if (!ReadPci(value, model)) return std::nullopt;
    } else if (key == "uuid") {
      if (!ReadUuid(value, model)) return std::nullopt;
    } else if (key == "board") {
      model.board = value;
    } else {
      return std::nullopt;
    }
  }
  return hasStyle ? std::optional(model) : std::nullopt;
}

template <typename T>
std::vector<unsigned char> BytesOf(const T& value) {
  std::vector<unsigned char> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

std::vector<unsigned char> TextBytes(const std::string& text) {
  std::vector<unsigned char> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

const char* StyleExtension(IdentityStyle style) {
  switch (style) {
    case IdentityStyle::Khr: return "cl_khr_pci_bus_info";
    case IdentityStyle::Nv: return "cl_nv_device_attribute_query";
    case IdentityStyle::Amd: return "cl_amd_device_attribute_query";
  }
  return "";
}

}  // namespace

std::optional<std::vector<IdentityModel>> ReadIdentityModels(const std::string& text) {
  std::vector<IdentityModel> models;
  for (const std::string& entry : Split(text, ';')) {
    std::optional<IdentityModel> model = ReadModel(entry);
    if (!model) return std::nullopt;
    models.push_back(*model);
  }
  if (models.empty()) return std::nullopt;
  return models;
}

const IdentityModel* FindIdentityModel(const std::vector<IdentityModel>& models, std::uint32_t platform,
                                       std::uint32_t device) {
  for (const IdentityModel& model : models) {
    if (model.platform == platform && model.device == device) return &model;
  }
  return nullptr;
}

std::optional<std::vector<unsigned char>> ModelledAnswer(const IdentityModel& model, std::uint32_t param,
                                                         const std::string& realExtensions) {
  const bool khr = model.style == IdentityStyle::Khr;
  const bool nv = model.style == IdentityStyle::Nv;
  const bool amd = model.style == IdentityStyle::Amd;
  switch (param) {
    case CL_DEVICE_EXTENSIONS: {
      std::string extensions = realExtensions;
      if (!extensions.empty() && extensions.back() != ' ') extensions += ' ';
      extensions += StyleExtension(model.style);
      if (model.uuid) extensions += " cl_khr_device_uuid";
      return TextBytes(extensions);
    }
    case CL_DEVICE_PCI_BUS_INFO_KHR:
      if (!khr) return std::nullopt;
      if (!model.hasPci) return std::vector<unsigned char>{};
      return BytesOf(cl_device_pci_bus_info_khr{model.domain, model.bus, model.slot, model.function});
    case kPciBusIdNv:
    case kPciSlotIdNv:
    case kPciDomainIdNv: {
      if (!nv) return std::nullopt;
      if (!model.hasPci) return std::vector<unsigned char>{};
      const cl_uint value = param == kPciBusIdNv    ? model.bus
                            : param == kPciSlotIdNv ? model.slot << 3 | model.function
                                                    : model.domain;
      return BytesOf(value);
    }
    case CL_DEVICE_TOPOLOGY_AMD: {
      if (!amd) return std::nullopt;
      if (!model.hasPci) return std::vector<unsigned char>{};
      cl_device_topology_amd topology{};
      topology.pcie.type = CL_DEVICE_TOPOLOGY_TYPE_PCIE_AMD;
      topology.pcie.bus = static_cast<cl_char>(model.bus);
      topology.pcie.device = static_cast<cl_char>(model.slot);
      topology.pcie.function = static_cast<cl_char>(model.function);
      return BytesOf(topology);
    }
    case CL_DEVICE_BOARD_NAME_AMD:
      if (!amd) return std::nullopt;
      return TextBytes(model.board);
    case CL_DEVICE_UUID_KHR:
      if (!model.uuid) return std::nullopt;
      return std::vector<unsigned char>(model.uuid->begin(), model.uuid->end());
    default: return std::nullopt;
  }
}

}  // namespace quillotron::shim
