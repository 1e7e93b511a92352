// A stand-in for NVIDIA's management library with one GPU, loaded by the energy meter's tests
// through RAYMETER_NVML_LIBRARY. Each energy reading is 1.5 J above the one before.
#include <cstring>

namespace {

// Only this variable's address matters: it is the one handle handed out and checked, and its value
// is never read.
int device = 0;
// 1,000,000 mJ to start; the first read gives 1,001,500 and the second 1,003,000, so two reads
// differ by the 1.5 J the energy meter test expects.
unsigned long long millijoules = 1000000;

} // namespace

extern "C" {

// Every entry point returns 0, the success code, unless it rejects its arguments.
__attribute__((visibility("default"))) int nvmlInit_v2() {
    return 0;
}

__attribute__((visibility("default"))) int nvmlShutdown() {
    return 0;
}

// A single device is reported, so index 0 is the only valid index.
__attribute__((visibility("default"))) int nvmlDeviceGetCount_v2(unsigned int* count) {
    *count = 1;
    return 0;
}

__attribute__((visibility("default"))) int nvmlDeviceGetHandleByIndex_v2(unsigned int index,
                                                                         void** handle) {
    if (index != 0) {
        return 2; // NVML_ERROR_INVALID_ARGUMENT
    }
    *handle = &device;
    return 0;
}

__attribute__((visibility("default"))) int nvmlDeviceGetHandleByPciBusId_v2(const char* bus,
                                                                            void** handle) {
    // Only this bus id is known; any other returns 6, which the energy meter reports as NVML not
    // knowing the GPU at that address.
    if (std::strcmp(bus, "0000:65:00.0") != 0) {
        return 6; // NVML_ERROR_NOT_FOUND
    }
    *handle = &device;
    return 0;
}

__attribute__((visibility("default"))) int nvmlDeviceGetIndex(void* handle, unsigned int* index) {
    if (handle != &device) {
        return 2;
    }
    *index = 0;
    return 0;
}

__attribute__((visibility("default"))) int
nvmlDeviceGetTotalEnergyConsumption(void* handle, unsigned long long* energy) {
    if (handle != &device) {
        return 2;
    }
    // The counter is raised before it is returned, so even the first call advances it.
    millijoules += 1500;
    *energy = millijoules;
    return 0;
}

// The handle is ignored and the reading is the same 250000 on every call.
__attribute__((visibility("default"))) int nvmlDeviceGetPowerUsage(void*, unsigned int* power) {
    *power = 250000;
    return 0;
}
}
