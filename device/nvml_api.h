#pragma once

// The part of NVML's C interface that the card's health needs, declared from
// NVML's API reference so that the build needs no NVIDIA package: the library
// is loaded at run time, and each function is looked up by the name below.
// The stand-in NVML of the tests defines the same functions with these types.

namespace quillotron::nvml {

extern "C" {

typedef struct nvmlDevice_st* nvmlDevice_t;

typedef enum nvmlReturn_enum {
  NVML_SUCCESS = 0,
  NVML_ERROR_UNINITIALIZED = 1,
  NVML_ERROR_INVALID_ARGUMENT = 2,
  NVML_ERROR_NOT_SUPPORTED = 3,
  NVML_ERROR_NO_PERMISSION = 4,
  NVML_ERROR_NOT_FOUND = 6,
  NVML_ERROR_DRIVER_NOT_LOADED = 9,
  NVML_ERROR_FUNCTION_NOT_FOUND = 13,
  NVML_ERROR_GPU_IS_LOST = 15,
  NVML_ERROR_UNKNOWN = 999
} nvmlReturn_t;

typedef enum nvmlEnableState_enum { NVML_FEATURE_DISABLED = 0, NVML_FEATURE_ENABLED = 1 } nvmlEnableState_t;

typedef enum nvmlMemoryErrorType_enum {
  NVML_MEMORY_ERROR_TYPE_CORRECTED = 0,
  NVML_MEMORY_ERROR_TYPE_UNCORRECTED = 1
} nvmlMemoryErrorType_t;

// Volatile counters start at 0 when the driver loads; aggregate ones last
// the card's life.
typedef enum nvmlEccCounterType_enum { NVML_VOLATILE_ECC = 0, NVML_AGGREGATE_ECC = 1 } nvmlEccCounterType_t;

typedef enum nvmlTemperatureSensors_enum { NVML_TEMPERATURE_GPU = 0 } nvmlTemperatureSensors_t;

typedef enum nvmlClockType_enum {
  NVML_CLOCK_GRAPHICS = 0,
  NVML_CLOCK_SM = 1,
  NVML_CLOCK_MEM = 2,
  NVML_CLOCK_VIDEO = 3
} nvmlClockType_t;

typedef nvmlReturn_t (*nvmlInit_v2_f)();
typedef nvmlReturn_t (*nvmlShutdown_f)();
typedef const char* (*nvmlErrorString_f)(nvmlReturn_t result);
// The address as "domain:bus:device.function" in hexadecimal, "0000:65:00.0".
typedef nvmlReturn_t (*nvmlDeviceGetHandleByPciBusId_v2_f)(const char* pciBusId, nvmlDevice_t* device);
typedef nvmlReturn_t (*nvmlDeviceGetEccMode_f)(nvmlDevice_t device, nvmlEnableState_t* current,
                                               nvmlEnableState_t* pending);
typedef nvmlReturn_t (*nvmlDeviceGetTotalEccErrors_f)(nvmlDevice_t device, nvmlMemoryErrorType_t errorType,
                                                      nvmlEccCounterType_t counterType, unsigned long long* eccCounts);
typedef nvmlReturn_t (*nvmlDeviceGetRemappedRows_f)(nvmlDevice_t device, unsigned int* corrRows,
                                                    unsigned int* uncRows, unsigned int* isPending,
                                                    unsigned int* failureOccurred);
typedef nvmlReturn_t (*nvmlDeviceGetRetiredPagesPendingStatus_f)(nvmlDevice_t device, nvmlEnableState_t* isPending);
typedef nvmlReturn_t (*nvmlDeviceGetTemperature_f)(nvmlDevice_t device, nvmlTemperatureSensors_t sensorType,
                                                   unsigned int* temp);
typedef nvmlReturn_t (*nvmlDeviceGetClockInfo_f)(nvmlDevice_t device, nvmlClockType_t type, unsigned int* clock);

}  // extern "C"

// The name the dynamic loader looks for on its search path (LD_LIBRARY_PATH
// first): the driver's own library, without its development link.
inline constexpr const char* kNvmlLibrary = "libnvidia-ml.so.1";

}  // namespace quillotron::nvml
