#include "host/window/view_controller.hpp"

#include "host/render/frame_encoder.hpp"
#include "host/render/kernel_options.hpp"
#include "kernel/kernel_abi.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/command_buffer.hpp"
#include "platform/gpu/command_queue.hpp"
#include "platform/gpu/drawable.hpp"
#include "platform/gpu/gpu_buffer.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/gpu_function.hpp"
#include "platform/gpu/gpu_library.hpp"
#include "platform/gpu/gpu_texture.hpp"
#include "platform/os/standard_output.hpp"
#include "platform/view/render_view.hpp"

#include <QGridLayout>

#include <cstring>

namespace raymeter {

ViewController::Dependencies ViewController::Dependencies::system() {
    return Dependencies{&GpuDevice::createSystemDefault, std::string(src),
                        [](const std::string& line) { StandardOutput::printLine(line); },
                        &Clock::now, std::nullopt};
}

ViewController::Dependencies ViewController::completed(Dependencies dependencies) {
    const Dependencies defaults = Dependencies::system();
    if (!dependencies.deviceProvider) {
        dependencies.deviceProvider = defaults.deviceProvider;
    }
    if (!dependencies.standardOutput) {
        dependencies.standardOutput = defaults.standardOutput;
    }
    if (!dependencies.now) {
        dependencies.now = defaults.now;
    }
    return dependencies;
}

ViewController::Dependencies ViewController::dependenciesFrom(QWidget* parent) {
    if (const auto* source = dynamic_cast<const DependencySource*>(parent)) {
        return source->controllerDependencies();
    }
    return Dependencies::system();
}

ViewController::ViewController(QWidget* parent)
    : ViewController(dependenciesFrom(parent), parent) {}

ViewController::ViewController(Dependencies dependencies, QWidget* parent)
    : ViewController(completed(std::move(dependencies)), parent, Completed{}) {}

ViewController::ViewController(Dependencies dependencies, QWidget* parent, Completed)
    : QWidget(parent), kernelSource_(std::move(dependencies.kernelSource)),
      kernelOptions_(std::move(dependencies.kernelOptions)),
      standardOutput_(std::move(dependencies.standardOutput)), now_(std::move(dependencies.now)),
      dev_(dependencies.deviceProvider()), startTime_(now_()) {}

ViewController::~ViewController() {
    // The render view lives on in the widget tree a little longer than this controller.
    if (RenderView* view = renderView()) {
        view->setDelegate(nullptr);
    }
}

void ViewController::connectOutlets() {
    QWidget* root = window();
    setPreviewView(root->findChild<QWidget*>(QStringLiteral("previewView")));
    setGpuNameLabel(root->findChild<QLabel*>(QStringLiteral("gpuNameLabel")));
    setFpsLabel(root->findChild<QLabel*>(QStringLiteral("fpsLabel")));
    setRayPerSecLabel(root->findChild<QLabel*>(QStringLiteral("rayPerSecLabel")));
    setAvRaysPerSecLabel(root->findChild<QLabel*>(QStringLiteral("avRaysPerSecLabel")));
}

RenderView* ViewController::renderView() const {
    return previewView_
               ? previewView_->findChild<RenderView*>(QString(), Qt::FindDirectChildrenOnly)
               : nullptr;
}

void ViewController::viewDidLoad() {
    if (viewLoaded_) {
        return; // set-up runs once and is never retried
    }
    viewLoaded_ = true;
    if (!dev_) {
        return; // the application delegate tells the user
    }
    if (gpuNameLabel_) {
        const QString name = QString::fromStdString(dev_->name());
        gpuNameLabel_->setText(name);
        gpuNameLabel_->setToolTip(name); // the window may show it shortened
    }
    queue_ = dev_->newCommandQueue();
    timeBuffer_ = dev_->newBuffer(sizeof(float));
    rayCountBuffer_ = dev_->newBuffer(sizeof(std::int64_t));
    // The animation clock starts here, so the first frame's time includes the compilation.
    // The statistics period starts with the first committed frame.
    startTime_ = now_();
    stats_.fpsCounterStartTime.reset();
    if (!queue_) {
        return; // nothing could ever be drawn
    }

    const LibraryResult compiled = dev_->newLibraryWithSource(
        kernelSource_, kernelOptions_ ? *kernelOptions_ : KernelOptions::forDevice(dev_->info()));
    if (!compiled.library) {
        standardOutput_("unhandled");
        standardOutput_(compiled.error);
        return;
    }
    const std::shared_ptr<GpuFunction> function =
        compiled.library->newFunctionWithName(KernelAbi::kEntry);
    if (!function) {
        return;
    }
    // The kernel must be able to cover the fixed drawable in some work-group shape.
    const PipelineResult made = dev_->newComputePipelineState(*function);
    if (!made.pipeline ||
        !FrameEncoder::groupShape(made.pipeline->groupLimits(), KernelAbi::kFrameWidth,
                                  KernelAbi::kFrameHeight)) {
        standardOutput_("Failed to make compute pipeline");
        return;
    }
    computePS_ = made.pipeline;

    if (!previewView_) {
        return; // nowhere to show frames
    }
    auto* view = new RenderView(dev_, previewView_->rect(), previewView_);
    view->setObjectName(QStringLiteral("renderView"));
    view->setFramebufferOnly(false);
    view->setAutoResizeDrawable(false);
    view->setDrawableSize(QSize(KernelAbi::kFrameWidth, KernelAbi::kFrameHeight));
    // The render view covers the preview view edge to edge, whatever its size.
    auto* layout = new QGridLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 0, 0);
    delete previewView_->layout();
    previewView_->setLayout(layout);
    view->show();
    view->setDelegate(this);
}

void ViewController::updateTime() {
    if (!timeBuffer_) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now_() - startTime_).count();
    const float time = static_cast<float>(seconds);
    std::memcpy(timeBuffer_->contents(), &time, sizeof time);
}

void ViewController::updateRayCount() {
    if (!rayCountBuffer_) {
        return;
    }
    const std::int64_t rays = stats_.rays;
    std::memcpy(rayCountBuffer_->contents(), &rays, sizeof rays);
}

void ViewController::drawableSizeWillChange(RenderView&, QSize) {
    // The drawable keeps its fixed size; the view scales it for display.
}

void ViewController::draw(RenderView& view) {
    const std::shared_ptr<Drawable> drawable = view.currentDrawable();
    if (!drawable) {
        return;
    }
    if (!queue_) {
        return;
    }
    updateTime();
    updateRayCount();
    const std::unique_ptr<CommandBuffer> commandBuffer = queue_->commandBuffer();
    // The kernel reads both parameters: without them, or without a pipeline, there is no frame.
    if (!commandBuffer ||
        !FrameEncoder::encode(*commandBuffer, {computePS_, drawable->sharedTexture(), timeBuffer_,
                                               rayCountBuffer_})) {
        return;
    }
    commandBuffer->presentDrawable(drawable);
    if (frameObserver_) {
        commandBuffer->addCompletedHandler(
            [observer = frameObserver_, rays = stats_.rays,
             committed = now_()](const FrameTiming& timing) { observer(timing, rays, committed); });
    }
    commandBuffer->commit();
    if (commandBuffer->status() == CommandBuffer::Status::Error) {
        return; // the work never reached the device: not a frame
    }
    onFrameCommitted();
}

void ViewController::onFrameCommitted() {
    ++committedFrames_;
    std::optional<ThroughputStats::Update> update = ThroughputStats::frameCommitted(stats_, now_());
    if (!update) {
        return;
    }
    if (fpsLabel_) {
        fpsLabel_->setText(QString::fromStdString(update->fpsText));
    }
    if (rayPerSecLabel_) {
        rayPerSecLabel_->setText(QString::fromStdString(update->raysPerSecondText));
    }
    if (avRaysPerSecLabel_) {
        avRaysPerSecLabel_->setText(QString::fromStdString(update->averageText));
    }
    lastUpdate_ = std::move(update);
    emit statisticsUpdated();
}

} // namespace raymeter
