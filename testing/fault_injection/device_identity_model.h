#pragma once

// The identity a driver tells of its cards, as the fault shim makes a
// device tell it: the extension names added to CL_DEVICE_EXTENSIONS and the
// answers to their queries, so that a machine with PoCL alone can stand for
// NVIDIA's, AMD's or a Khronos-conformant driver on a server of many cards.
//
//   QUILLOTRON_SHIM_IDENTITY=P:D,style=khr|nv|amd[,pci=DDDD:BB:DD.F][,uuid=U][,board=NAME];...
//
// P:D is the device's place: the P-th platform of clGetPlatformIDs and the
// D-th device that platform lists of every type, both from 1. Its answers:
//   khr  cl_khr_pci_bus_info: CL_DEVICE_PCI_BUS_INFO_KHR, four cl_uint
//   nv   cl_nv_device_attribute_query: CL_DEVICE_PCI_BUS_ID_NV (0x4008),
//        CL_DEVICE_PCI_SLOT_ID_NV (0x4009, device << 3 | function) and
//        CL_DEVICE_PCI_DOMAIN_ID_NV (0x400A), each a cl_uint
//   amd  cl_amd_device_attribute_query: CL_DEVICE_TOPOLOGY_AMD (a PCIe
//        cl_device_topology_amd, which has no domain) and
//        CL_DEVICE_BOARD_NAME_AMD (the board name)
// and, with a uuid (8-4-4-4-12), cl_khr_device_uuid's CL_DEVICE_UUID_KHR.
// A style without pci lists its extension and fails its queries with
// CL_INVALID_VALUE, as a driver that cannot tell does.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillotron::shim {

enum class IdentityStyle { Khr, Nv, Amd };

struct IdentityModel {
  std::uint32_t platform = 0;
  std::uint32_t device = 0;
  IdentityStyle style = IdentityStyle::Khr;
  bool hasPci = false;
  std::uint32_t domain = 0, bus = 0, slot = 0, function = 0;
  std::optional<std::array<unsigned char, 16>> uuid;
  std::string board;
};

// Nothing when the text is not a list of such entries.
std::optional<std::vector<IdentityModel>> ReadIdentityModels(const std::string& text);

// The entry for the device at P:D, if any.
const IdentityModel* FindIdentityModel(const std::vector<IdentityModel>& models, std::uint32_t platform,
                                       std::uint32_t device);

// The value the modelled driver gives for `param`, given the real driver's
// extension list; nothing for a query the model leaves to the driver, and an
// empty value for one it fails.
std::optional<std::vector<unsigned char>> ModelledAnswer(const IdentityModel& model, std::uint32_t param,
                                                         const std::string& realExtensions);

}  // namespace quillotron::shim
