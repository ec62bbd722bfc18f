#include "cli/device_selection.h"

#include <algorithm>
#include <cctype>

#include "common/control_characters.h"
#include "device/preferred_device.h"

namespace quillotron {

namespace {

struct Entry {
  DeviceChoice choice;
  const PlatformInfo* platform;
  const DeviceInfo* device;
};

std::string MakerWord(const std::string& vendor) {
  std::string word;
  for (char c : vendor) {
    if (!std::isalnum(static_cast<unsigned char>(c))) break;
    word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return word == "advanced" ? "amd" : word;
}

// Whether the platform's vendor names the maker that the device names: its
// first word, "Advanced Micro Devices" and "AMD" being one maker.
bool IsMakersPlatform(const PlatformInfo& platform, const DeviceInfo& device) {
  const std::string maker = MakerWord(device.vendor);
  return !maker.empty() && MakerWord(platform.vendor) == maker;
}

std::string IdText(const DeviceIdentity& identity) {
  return identity.pciBusId.empty() ? "UUID " + identity.uuid : "PCI " + identity.pciBusId;
}

// The entry to test a card on, among every entry that is that card.
const Entry& Preferred(const std::vector<const Entry*>& sameCard) {
  for (const Entry* entry : sameCard) {
    if (IsMakersPlatform(*entry->platform, *entry->device)) return *entry;
  }
  return *sameCard.front();
}

std::vector<const Entry*> SameCardAs(const std::vector<Entry>& every, const Entry& entry) {
  std::vector<const Entry*> same;
  for (const Entry& other : every) {
    if (&other == &entry || SameCard(other.device->identity, entry.device->identity)) same.push_back(&other);
  }
  return same;
}

void LeaveOutHostMemoryGpus(const std::vector<PlatformInfo>& suitable, DeviceSelection& selection) {
  std::vector<DeviceChoice>& devices = selection.devices;
  const bool anyDiscrete = std::any_of(devices.begin(), devices.end(), [&](const DeviceChoice& choice) {
    return IsDiscreteGpu(DeviceOf(suitable, choice));
  });
  if (!anyDiscrete) return;
  std::vector<DeviceChoice> kept;
  for (const DeviceChoice& choice : devices) {
    const DeviceInfo& device = DeviceOf(suitable, choice);
    if (!IsHostMemoryGpu(device)) {
      kept.push_back(choice);
      continue;
    }
    selection.leftOut +=
        std::string(selection.leftOut.empty() ? "a discrete GPU is tested, not one whose memory is the host's: skipped "
                                              : "; ") +
        DeviceChoiceText(choice) + " (" + EscapeControlCharacters(device.name) + ")";
  }
  devices = std::move(kept);
}

}  // namespace

const DeviceInfo& DeviceOf(const std::vector<PlatformInfo>& suitable, const DeviceChoice& choice) {
  return suitable[static_cast<size_t>(choice.platform - 1)].devices[static_cast<size_t>(choice.device - 1)];
}

DeviceSelection SelectDevices(const std::vector<PlatformInfo>& suitable, bool everyDevice,
                              const std::vector<DeviceChoice>& listed) {
  DeviceSelection selection;
  std::vector<Entry> every;
  for (size_t p = 0; p < suitable.size(); ++p) {
    for (size_t d = 0; d < suitable[p].devices.size(); ++d) {
      const DeviceInfo& device = suitable[p].devices[d];
      every.push_back({{static_cast<int>(p + 1), static_cast<int>(d + 1)}, &suitable[p], &device});
      const std::string pci = device.identity.pciBusId.empty() ? "" : " (PCI " + device.identity.pciBusId + ")";
      selection.choices +=
          "  (" + DeviceChoiceText(every.back().choice) + ") " + EscapeControlCharacters(device.name) + pci + "\n";
    }
  }

  if (everyDevice) {
    for (const Entry& entry : every) {
      const Entry& preferred = Preferred(SameCardAs(every, entry));
      if (&preferred == &entry) {
        selection.devices.push_back(entry.choice);
        continue;
      }
      selection.skipped += std::string(selection.skipped.empty() ? "each card is tested once: skipped " : "; ") +
                           DeviceChoiceText(entry.choice) + " (" + IdText(entry.device->identity) + ", tested as " +
                           DeviceChoiceText(preferred.choice) + ")";
    }
    LeaveOutHostMemoryGpus(suitable, selection);
    return selection;
  }

  for (const DeviceChoice& choice : listed) {
    const Entry* found = nullptr;
    for (const Entry& entry : every) {
      if (choice.id.empty() ? entry.choice == choice : HasId(entry.device->identity, choice.id)) {
        // A card named by its id is tested where 'all' would test it.
        found = choice.id.empty() ? &entry : &Preferred(SameCardAs(every, entry));
        break;
      }
    }
    if (found == nullptr) {
      selection.problem = !choice.id.empty() ? "--devices: no suitable device has the id " + choice.id
                                             : "there is no device " + DeviceChoiceText(choice);
      selection.devices.clear();
      return selection;
    }
    if (std::find(selection.devices.begin(), selection.devices.end(), found->choice) != selection.devices.end()) {
      selection.problem = "--devices names device " + DeviceChoiceText(found->choice) + " twice";
      selection.devices.clear();
      return selection;
    }
    selection.devices.push_back(found->choice);
  }
  return selection;
}

}  // namespace quillotron
