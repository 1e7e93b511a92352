#pragma once

#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/gpu_device.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace raymeter {

// A test on the machine's default OpenCL device, skipped where there is none.
class DefaultDeviceTest : public testing::Test {
  protected:
    void SetUp() override {
        DeviceCatalog catalog;
        if (catalog.empty()) {
            GTEST_SKIP() << "no OpenCL device";
        }
        const std::size_t index = *catalog.defaultIndex();
        device_ = GpuDevice::create(catalog.devices()[index], catalog.infos()[index]);
    }
    std::shared_ptr<GpuDevice> device_;
};

} // namespace raymeter
