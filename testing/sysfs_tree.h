#pragma once

// A made-up sysfs in a folder of its own, for the readers of the card's
// health and the runs that use them (`--sysfs DIR`): the PCI devices as
// amdgpu lays them out, each file written as a test wants it. The folder
// goes with the fixture.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quillotron::testkit {

class SysfsTree {
 public:
  SysfsTree() {
    std::string name = (std::filesystem::temp_directory_path() / "quillotron-sysfs-XXXXXX").string();
    if (!mkdtemp(name.data())) ADD_FAILURE() << "cannot make a folder for a made-up sysfs";
    root_ = name;
  }
  SysfsTree(const SysfsTree&) = delete;
  SysfsTree& operator=(const SysfsTree&) = delete;
  ~SysfsTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // What --sysfs names.
  const std::filesystem::path& Root() const { return root_; }

  std::filesystem::path Device(const std::string& pciBusId) const { return root_ / "bus/pci/devices" / pciBusId; }

  // The card's folder, its `driver` link naming `driver` as sysfs links it.
  std::filesystem::path AddCard(const std::string& pciBusId, const std::string& driver = "amdgpu") const {
    const std::filesystem::path device = Device(pciBusId);
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(root_ / "bus/pci/drivers" / driver);
    std::filesystem::create_directory_symlink("../../../bus/pci/drivers/" + driver, device / "driver");
    return device;
  }

  // `relative` under the card's folder ("ras/umc_err_count",
  // "hwmon/hwmon0/temp1_input"), its folders made as needed.
  void Write(const std::string& pciBusId, const std::string& relative, const std::string& text) const {
    const std::filesystem::path path = Device(pciBusId) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }

  // A sensor of amdgpu's hwmon: its label and its reading in millidegrees.
  void WriteSensor(const std::string& pciBusId, int number, const std::string& label,
                   const std::string& millidegrees) const {
    const std::string name = "hwmon/hwmon0/temp" + std::to_string(number);
    Write(pciBusId, name + "_label", label + "\n");
    Write(pciBusId, name + "_input", millidegrees + "\n");
  }

 private:
  std::filesystem::path root_;
};

}  // namespace quillotron::testkit
