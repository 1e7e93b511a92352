/*
 * Tests the GPU layer: how ClError words its messages, how DeviceCatalog builds ids and selects
 * devices, and how command buffers run the probe kernel, which writes (t, rays, x, y) into each
 * texel. GpuFixture builds the device, library and pipeline once per suite. Each test gets a fresh
 * queue and fresh time and ray buffers. A frame is set with setParameters, encoded with
 * encodeFrame, committed and waited on, then read back with readFloats. Without an OpenCL device,
 * the fixture tests skip and the catalog test checks only that selection throws.
 */
#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/command_buffer.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/compute_pipeline.hpp"
#include "platform/gpu/device_catalog.hpp"
#include "platform/gpu/drawable.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/gpu_function.hpp"
#include "platform/gpu/gpu_library.hpp"
#include "platform/gpu/gpu_texture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

using namespace raymeter;

namespace {

// Writes (t, rays, x, y) into every texel: enough to see which parameters a frame ran with.
const char* const kProbe = R"(
__kernel void k(write_only image2d_t o, constant float* t, constant int* rays) {
    int2 g = (int2)(get_global_id(0), get_global_id(1));
    write_imagef(o, g, (float4)(t[0], (float)rays[0], (float)g.x, (float)g.y));
}
__kernel __attribute__((reqd_work_group_size(3, 1, 1)))
void fixed(write_only image2d_t o) {
    write_imagef(o, (int2)(0, 0), (float4)(1.0f));
}
)";

class GpuFixture : public ::testing::Test {
  protected:
    // With no device this returns early and leaves device_ null, so each SetUp skips. The library
    // is kept along with the pipeline built from its entry "k", because a later test asks it for
    // other entries.
    static void SetUpTestSuite() {
        device_ = GpuDevice::createSystemDefault();
        if (!device_) {
            return;
        }
        auto result = device_->newLibraryWithSource(kProbe);
        ASSERT_TRUE(result.library) << result.error;
        auto function = result.library->newFunctionWithName("k");
        ASSERT_TRUE(function);
        auto made = device_->newComputePipelineState(*function);
        ASSERT_TRUE(made.pipeline) << made.error;
        pipeline_ = made.pipeline;
        library_ = result.library;
    }
    // Releases in reverse order of creation: the pipeline, then the library it came from, then the
    // device.
    static void TearDownTestSuite() {
        pipeline_.reset();
        library_.reset();
        device_.reset();
    }
    void SetUp() override {
        if (!device_) {
            GTEST_SKIP() << "no OpenCL device on this machine";
        }
        queue_ = device_->newCommandQueue();
        ASSERT_TRUE(queue_);
        // Four bytes hold the float time. Eight bytes hold a 64-bit ray count, though the kernel's
        // constant int reads only the first four: (1 << 32) | 9 reaches the kernel as 9, as the
        // first frame test expects.
        time_ = device_->newBuffer(4);
        rays_ = device_->newBuffer(8);
    }

    // Writes straight into the shared buffers. Frames committed earlier must keep the values they
    // were committed with, so the queue has to take its own copy at commit.
    void setParameters(float t, std::int64_t rays) {
        std::memcpy(time_->contents(), &t, sizeof t);
        std::memcpy(rays_->contents(), &rays, sizeof rays);
    }

    std::unique_ptr<CommandBuffer> encodeFrame(const std::shared_ptr<GpuTexture>& texture) {
        auto commands = queue_->commandBuffer();
        ComputeEncoder* encoder = commands->computeCommandEncoder();
        encoder->setComputePipelineState(pipeline_);
        encoder->setTexture(texture, 0);
        encoder->setBuffer(time_, 0, 0);
        encoder->setBuffer(rays_, 0, 1);
        // One 8x8 group per 8x8 tile, with sizes rounded down. A 16x8 texture gets 2x1 groups and
        // every texel is written; a side that is not a multiple of 8 would leave its last texels
        // unwritten.
        encoder->dispatchThreadgroups(
            {std::size_t(texture->width() / 8), std::size_t(texture->height() / 8), 1}, {8, 8, 1});
        encoder->endEncoding();
        return commands;
    }

    std::vector<float> readFloats(const std::shared_ptr<GpuTexture>& texture) {
        // Four floats per texel (RGBA), so a 16x8 texture reads back 512 floats laid out row by
        // row.
        std::vector<float> texels(std::size_t(texture->width()) * std::size_t(texture->height()) *
                                  4);
        texture->readPixels(queue_->clQueue(), texels.data());
        return texels;
    }

    // Shared by every test in the suite and set once in SetUpTestSuite; the queue and buffers
    // below are per test.
    static inline std::shared_ptr<GpuDevice> device_;
    static inline std::shared_ptr<GpuLibrary> library_;
    static inline std::shared_ptr<ComputePipeline> pipeline_;
    std::shared_ptr<CommandQueue> queue_;
    std::shared_ptr<GpuBuffer> time_;
    std::shared_ptr<GpuBuffer> rays_;
};

} // namespace

// what() names the call, the code's name and its number. Unknown codes fall back to "CL error N".
// check throws only when the code is not CL_SUCCESS.
TEST(ClErrorTest, NamesCallAndCode) {
    ClError error("clCreateBuffer", CL_OUT_OF_RESOURCES);
    EXPECT_STREQ(error.what(), "clCreateBuffer failed: CL_OUT_OF_RESOURCES (-5)");
    EXPECT_EQ(ClError::codeName(-9999), "CL error -9999");
    EXPECT_THROW(ClError::check(CL_INVALID_VALUE, "clFoo"), ClError);
    EXPECT_NO_THROW(ClError::check(CL_SUCCESS, "clFoo"));
}

// The first occurrence gets no suffix and a later one gets "#n". A PCI bus address takes the place
// of the occurrence, so the id no longer depends on enumeration order.
TEST(DeviceCatalog, StableIdsNameThePciAddressOrTheOccurrence) {
    DeviceInfo info;
    info.platformName = "Mesa";
    info.vendor = "AMD";
    info.name = "Radeon";
    EXPECT_EQ(DeviceCatalog::stableId(info, 1), "Mesa|AMD|Radeon");
    EXPECT_EQ(DeviceCatalog::stableId(info, 2), "Mesa|AMD|Radeon|#2");
    info.pciBusAddress = "0000:03:00.0";
    EXPECT_EQ(DeviceCatalog::stableId(info, 2), "Mesa|AMD|Radeon|pci:0000:03:00.0");
}

// Selection takes an index or a name. The empty string, an index past the end, a negative index
// and an unknown name must all throw DeviceSelectionError.
TEST(DeviceCatalogTest, SelectsByIndexOrNameAndExplainsMisses) {
    DeviceCatalog catalog;
    if (catalog.empty()) {
        EXPECT_THROW(catalog.select("0"), DeviceSelectionError);
        GTEST_SKIP() << "no OpenCL device on this machine";
    }
    const auto def = catalog.defaultIndex();
    ASSERT_TRUE(def);
    EXPECT_TRUE(catalog.infos()[*def].isDefault);
    EXPECT_EQ(catalog.select("0"), 0u);

    const std::string name = catalog.infos()[0].name;
    // Upper-cases the first four characters of device 0's name (all of it if shorter), so
    // selection must match a part of the name regardless of case. Device 0 is the first candidate,
    // so the match is expected to be 0.
    std::string upper = name.substr(0, 4);
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(catalog.select(upper), 0u);

    for (const char* bad : {"", "99", "-1", "no such device name"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(catalog.select(bad), DeviceSelectionError);
    }
}

// Frame 1 is committed with (1.5, 7) and the parameters are rewritten at once, twice: (2.5, 2^32 +
// 9) for frame 2, then (-1, -1) after both commits. Waiting in reverse order shows each texture
// holds its own commit-time values.
TEST_F(GpuFixture, FrameKeepsTheParametersItWasCommittedWith) {
    auto first = device_->newTexture(16, 8, PixelFormat::RGBA32Float);
    auto second = device_->newTexture(16, 8, PixelFormat::RGBA32Float);

    setParameters(1.5f, 7);
    auto frame1 = encodeFrame(first);
    frame1->commit();
    // The host rewrites the parameters for the next frame at once, without waiting.
    setParameters(2.5f, (std::int64_t(1) << 32) | 9);
    auto frame2 = encodeFrame(second);
    frame2->commit();
    setParameters(-1.0f, -1);
    frame2->waitUntilCompleted();
    frame1->waitUntilCompleted();

    EXPECT_EQ(frame1->status(), CommandBuffer::Status::Completed);
    const auto a = readFloats(first);
    const auto b = readFloats(second);
    EXPECT_EQ(a[0], 1.5f);
    EXPECT_EQ(a[1], 7.0f);
    EXPECT_EQ(b[0], 2.5f);
    EXPECT_EQ(b[1], 9.0f) << "the kernel reads the low 32 bits of the 64-bit count";
    // Every texel of the grid ran once, with its own position.
    const std::size_t last = (std::size_t(7) * 16 + 15) * 4;
    EXPECT_EQ(a[last + 2], 15.0f);
    EXPECT_EQ(a[last + 3], 7.0f);
}

// Ten rounds of three frames each commit 30 frames but never have more than three in flight. Since
// each round waits for all three, parameter buffers must be reused: at most 2 * 3 = 6 are ever
// created.
TEST_F(GpuFixture, ParameterCopiesAreReusedOnceTheirFrameHasFinished) {
    constexpr int kInFlight = 3;
    std::vector<std::shared_ptr<GpuTexture>> targets;
    for (int i = 0; i < kInFlight; ++i) {
        targets.push_back(device_->newTexture(8, 8, PixelFormat::RGBA32Float));
    }
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<CommandBuffer>> frames;
        for (int i = 0; i < kInFlight; ++i) {
            setParameters(float(round * kInFlight + i), round);
            frames.push_back(encodeFrame(targets[std::size_t(i)]));
            frames.back()->commit();
        }
        for (int i = 0; i < kInFlight; ++i) {
            frames[std::size_t(i)]->waitUntilCompleted();
            ASSERT_EQ(frames[std::size_t(i)]->status(), CommandBuffer::Status::Completed);
            const auto texels = readFloats(targets[std::size_t(i)]);
            EXPECT_EQ(texels[0], float(round * kInFlight + i)) << "round " << round;
            EXPECT_EQ(texels[1], float(round));
        }
    }
    // Two parameters per frame, for at most as many frames as were ever in flight at once
    // (fewer when a frame finished before the next was committed), not two per frame.
    EXPECT_GE(queue_->parameterBuffersCreated(), std::size_t(2));
    EXPECT_LE(queue_->parameterBuffersCreated(), std::size_t(2 * kInFlight));
}

// The present handler must run exactly once and report success. The completed handler's timing
// must give busy time as end minus start.
TEST_F(GpuFixture, PresentedDrawableIsReadBackAndReportsDeviceTiming) {
    auto drawable = std::make_shared<Drawable>(device_->newTexture(16, 8, PixelFormat::BGRA8Unorm));
    std::atomic<int> presented{0};
    std::atomic<bool> presentedOk{false};
    drawable->setPresentedHandler([&](std::shared_ptr<Drawable>, bool ok) {
        presentedOk = ok;
        ++presented;
    });
    FrameTiming timing;
    std::atomic<bool> completed{false};

    setParameters(1.0f, 0);
    auto frame = encodeFrame(drawable->sharedTexture());
    frame->presentDrawable(drawable);
    frame->addCompletedHandler([&](const FrameTiming& t) {
        timing = t;
        completed = true;
    });
    frame->commit();
    frame->waitUntilCompleted();

    EXPECT_EQ(presented.load(), 1);
    EXPECT_TRUE(presentedOk.load());
    ASSERT_TRUE(completed.load());
    EXPECT_TRUE(timing.ok);
    EXPECT_GE(timing.kernelEndNs, timing.kernelStartNs);
    EXPECT_EQ(timing.kernelBusyNs, timing.kernelEndNs - timing.kernelStartNs);
    // BGRA bytes of texel (0,0): red = t = 1 -> 255, green = rays = 0, blue = x = 0, alpha = y = 0.
    const auto* px = reinterpret_cast<const unsigned char*>(drawable->pixels());
    EXPECT_EQ(px[0], 0);   // blue
    EXPECT_EQ(px[1], 0);   // green
    EXPECT_EQ(px[2], 255); // red
    EXPECT_EQ(px[3], 0);   // alpha
    // Waiting released every frame the queue was tracking.
    EXPECT_EQ(queue_->inFlight(), 0u);
}

// A dispatch that starts at a group other than the first covers only its region of the image,
// with the global ids of that region, and a read-back of a region moves only that region, into
// its place in host memory laid out as the whole image.
TEST_F(GpuFixture, OffsetDispatchWritesAndReadsBackOnlyItsRegion) {
    // The three cases cover: groups (0,1) to (1,1), the texels x 0..15, y 8..15; the single group
    // (1,2), x 8..15, y 16..23; and groups (0,1) to (1,2), x 0..15, y 8..23, presented into the
    // drawable rather than read back.
    struct Dispatched {
        GridOrigin firstGroup;
        GridSize groups;
        bool intoDrawable;
    };
    const int width = 16;
    const int height = 24;
    const float untouched = 42.0f;
    for (const Dispatched& dispatched :
         {Dispatched{{0, 1, 0}, {2, 1, 1}, false}, Dispatched{{1, 2, 0}, {1, 1, 1}, false},
          Dispatched{{0, 1, 0}, {2, 2, 1}, true}}) {
        SCOPED_TRACE(std::to_string(dispatched.firstGroup.x) + "," +
                     std::to_string(dispatched.firstGroup.y));
        auto drawable = std::make_shared<Drawable>(
            device_->newTexture(width, height, PixelFormat::RGBA32Float));
        const std::shared_ptr<GpuTexture>& texture = drawable->sharedTexture();
        // Texels outside the later region keep time -1 on the device, which separates them from
        // the 5.0 the offset dispatch writes.
        setParameters(-1.0f, 0); // the whole image first, with a time of -1
        auto whole = encodeFrame(texture);
        whole->commit();
        whole->waitUntilCompleted();

        // Host memory and the drawable's pixels both start at 42, so any float the read-back
        // copies outside its region shows up.
        std::vector<float> host(std::size_t(width * height * 4), untouched);
        std::fill_n(reinterpret_cast<float*>(drawable->pixels()), host.size(), untouched);
        setParameters(5.0f, 3);
        auto frame = queue_->commandBuffer();
        ComputeEncoder* encoder = frame->computeCommandEncoder();
        encoder->setComputePipelineState(pipeline_);
        encoder->setTexture(texture, 0);
        encoder->setBuffer(time_, 0, 0);
        encoder->setBuffer(rays_, 0, 1);
        encoder->dispatchThreadgroups(dispatched.groups, {8, 8, 1}, dispatched.firstGroup);
        encoder->endEncoding();
        // The region in texels is the groups times 8: first group (1,2) with 1x1 groups gives x 8,
        // y 16, width 8, height 8.
        const ImageRegion region{dispatched.firstGroup.x * 8, dispatched.firstGroup.y * 8,
                                 dispatched.groups.width * 8, dispatched.groups.height * 8};
        if (dispatched.intoDrawable) {
            frame->presentDrawable(drawable, region);
        } else {
            frame->readBack(texture, region, reinterpret_cast<std::byte*>(host.data()));
        }
        frame->commit();
        frame->waitUntilCompleted();
        ASSERT_EQ(frame->status(), CommandBuffer::Status::Completed) << frame->error();
        // The drawable case is copied into host so that both ways of reading are checked by the
        // same loop.
        if (dispatched.intoDrawable) {
            std::memcpy(host.data(), drawable->pixels(), host.size() * sizeof(float));
        }

        const auto device = readFloats(texture);
        for (std::size_t y = 0; y < std::size_t(height); ++y) {
            for (std::size_t x = 0; x < std::size_t(width); ++x) {
                const bool inside = x >= region.x && x < region.x + region.width && y >= region.y &&
                                    y < region.y + region.height;
                const float* read = &host[(y * std::size_t(width) + x) * 4];
                const float* image = &device[(y * std::size_t(width) + x) * 4];
                ASSERT_EQ(image[0], inside ? 5.0f : -1.0f) << x << "," << y;
                ASSERT_EQ(read[0], inside ? 5.0f : untouched) << x << "," << y;
                if (inside) {
                    // The z and w channels equal the absolute x and y, so the dispatch's global
                    // ids include the offset of its first group.
                    ASSERT_EQ(read[2], float(x));
                    ASSERT_EQ(read[3], float(y));
                }
            }
        }
    }

    // A region outside the image fails the commit, saying so, and reads nothing.
    auto texture = device_->newTexture(16, 8, PixelFormat::RGBA32Float);
    // Rows 4 to 11 of a region in an 8-row image run past its end. The commit must fail with an
    // error naming the image size, the completed handler must see ok false, and host memory must
    // be left at 42.
    std::vector<float> host(16 * 8 * 4, untouched);
    auto frame = encodeFrame(texture);
    frame->readBack(texture, ImageRegion{0, 4, 16, 8}, reinterpret_cast<std::byte*>(host.data()));
    std::atomic<bool> told{false};
    frame->addCompletedHandler([&](const FrameTiming& t) { told = !t.ok; });
    frame->commit();
    frame->waitUntilCompleted();
    EXPECT_EQ(frame->status(), CommandBuffer::Status::Error);
    EXPECT_NE(frame->error().find("outside the 16x8 image"), std::string::npos) << frame->error();
    EXPECT_TRUE(told.load());
    EXPECT_EQ(host.front(), untouched);
}

// The broken source gives no library and a non-empty error. An unknown entry name gives no
// function.
TEST_F(GpuFixture, CompileErrorsMissingEntriesAndGroupLimitsAreReported) {
    auto broken = device_->newLibraryWithSource("__kernel void k( { }");
    EXPECT_FALSE(broken.library);
    EXPECT_FALSE(broken.error.empty());

    EXPECT_FALSE(library_->newFunctionWithName("missing"));

    // "fixed" declares reqd_work_group_size(3, 1, 1), so its pipeline must report that shape and
    // device limits at least that large, while the "k" pipeline reports no required shape.
    auto fixed = library_->newFunctionWithName("fixed");
    ASSERT_TRUE(fixed);
    // The pipeline reports the kernel's limits: its required shape and the device's.
    auto made = device_->newComputePipelineState(*fixed);
    ASSERT_TRUE(made.pipeline) << made.error;
    const GroupLimits& limits = made.pipeline->groupLimits();
    ASSERT_TRUE(limits.required);
    EXPECT_EQ(limits.required->width, 3u);
    EXPECT_EQ(limits.required->height, 1u);
    EXPECT_GE(limits.maxInvocations, 3u);
    EXPECT_GE(limits.maxWidth, 3u);
    EXPECT_GE(limits.maxHeight, 1u);
    EXPECT_FALSE(pipeline_->groupLimits().required);
}

// An encoder is handed out once per buffer: a second request while it is open returns null, and so
// does one after commit. A buffer with no work still completes. A zero-byte buffer request returns
// null.
TEST_F(GpuFixture, CommandBufferWithoutWorkCompletesAndEncoderIsSingleUse) {
    auto frame = queue_->commandBuffer();
    ASSERT_NE(frame->computeCommandEncoder(), nullptr);
    EXPECT_EQ(frame->computeCommandEncoder(), nullptr) << "an encoding is still open";
    frame->commit();
    EXPECT_EQ(frame->computeCommandEncoder(), nullptr) << "committed buffers take no more work";
    frame->waitUntilCompleted();
    EXPECT_EQ(frame->status(), CommandBuffer::Status::Completed);
    EXPECT_EQ(device_->newBuffer(0), nullptr);
}
