/*
 * Connects a frame source to the window's widgets. The Dependencies supply a device factory,
 * kernel source, an output line sink, a clock, optional kernel options and an optional frame
 * source; a given frame source becomes source_ in place of the controller's own renderer, which is
 * then made without a device. The expected order is construction, connectOutlets to find the
 * widgets by object name, then viewDidLoad, which starts the source and puts a RenderView in the
 * preview widget whose delegate calls come back to draw and the renderer's update hooks.
 * Statistics updates refresh the labels and are re-emitted; frame failures are reported through
 * renderingFailed with the devices' names.
 */
#include "host/window/view_controller.hpp"

#include "host/window/display_text.hpp"
#include "kernel/kernel_source.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/os/standard_output.hpp"
#include "platform/view/render_view.hpp"

#include <QGridLayout>

namespace raymeter {

ViewController::Dependencies ViewController::Dependencies::system() {
    return Dependencies{&GpuDevice::createSystemDefault,
                        std::string(src),
                        [](const std::string& line) { StandardOutput::printLine(line); },
                        &Clock::now,
                        std::nullopt,
                        nullptr};
}

// Only the three callables are filled in; the kernel source, options and frame source stay as
// given, so an empty kernel source stays empty.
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

// A parent that offers dependencies, as the main window does, hands them to a controller made with
// only a parent, such as one built from a .ui file; any other parent gets the system defaults.
ViewController::Dependencies ViewController::dependenciesFrom(QWidget* parent) {
    if (const auto* source = dynamic_cast<const DependencySource*>(parent)) {
        return source->controllerDependencies();
    }
    return Dependencies::system();
}

ViewController::ViewController(QWidget* parent)
    : ViewController(dependenciesFrom(parent), parent) {}

// The Completed tag selects the private constructor, so completed runs once before any member is
// initialised.
ViewController::ViewController(Dependencies dependencies, QWidget* parent)
    : ViewController(completed(std::move(dependencies)), parent, Completed{}) {}

// With a given frame source the device provider is never called and the renderer gets no device.
ViewController::ViewController(Dependencies dependencies, QWidget* parent, Completed)
    : QWidget(parent), standardOutput_(std::move(dependencies.standardOutput)),
      renderer_(dependencies.frameSource ? nullptr : dependencies.deviceProvider(),
                std::move(dependencies.now)),
      given_(std::move(dependencies.frameSource)), source_(given_ ? *given_ : renderer_) {
    // The kernel is set on the own renderer even when a given frame source is the one drawing.
    renderer_.setKernel(std::move(dependencies.kernelSource),
                        std::move(dependencies.kernelOptions));
    connect(&source_, &FrameSource::statisticsUpdated, this, &ViewController::onStatisticsUpdated);
    // failure() is dereferenced without a check, so the source must hold a failure whenever it
    // emits frameFailed.
    connect(&source_, &FrameSource::frameFailed, this, [this] {
        emit renderingFailed(joinedNames(source_), QString::fromStdString(*source_.failure()));
    });
}

ViewController::~ViewController() {
    // The render view lives on in the widget tree a little longer than this controller.
    if (RenderView* view = renderView()) {
        // Clearing the delegate keeps the view, which outlives this controller briefly, from
        // calling back into a destroyed object.
        view->setDelegate(nullptr);
    }
}

void ViewController::connectOutlets() {
    // Widgets are looked up in the whole top-level window; a name not found gives null, and the
    // later steps check each outlet for null before using it.
    QWidget* root = window();
    setPreviewView(root->findChild<QWidget*>(QStringLiteral("previewView")));
    setGpuNameLabel(root->findChild<QLabel*>(QStringLiteral("gpuNameLabel")));
    setFpsLabel(root->findChild<QLabel*>(QStringLiteral("fpsLabel")));
    setRayPerSecLabel(root->findChild<QLabel*>(QStringLiteral("rayPerSecLabel")));
    setAvRaysPerSecLabel(root->findChild<QLabel*>(QStringLiteral("avRaysPerSecLabel")));
}

// Only direct children are searched, matching where showRenderView places the view.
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
    // Without a device nothing is started and no name is shown; the flag is already set, so a
    // later call does not retry.
    if (source_.deviceNames().empty()) {
        return; // the application delegate tells the user
    }
    // The name is shown before start, so the label names the devices even when starting fails.
    if (gpuNameLabel_) {
        showName(joinedNames(source_));
    }
    if (!source_.start(standardOutput_)) {
        return; // nothing can be drawn
    }

    if (!previewView_) {
        return; // nowhere to show frames
    }
    showRenderView(source_.viewDevice());
}

void ViewController::showRenderView(std::shared_ptr<GpuDevice> device) {
    // The view starts at the preview's current rectangle; the layout below keeps it filling the
    // preview afterwards.
    auto* view = new RenderView(std::move(device), previewView_->rect(), previewView_);
    view->setObjectName(QStringLiteral("renderView"));
    LiveRenderer::prepareView(*view);
    // The render view covers the preview view edge to edge, whatever its size.
    auto* layout = new QGridLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view, 0, 0);
    // The old layout is deleted first because Qt does not install a layout on a widget that
    // already has one.
    delete previewView_->layout();
    previewView_->setLayout(layout);
    view->show();
    // The delegate is set last, after the view is shown and laid out, so draw calls only begin
    // once the view is in place.
    view->setDelegate(this);
}

void ViewController::showName(const QString& name) {
    // The label is plain text and elides what does not fit; the tooltip, which Qt may take for
    // rich text, shows the name escaped. Neither holds more than a tooltip's bound of it.
    gpuNameLabel_->setText(DisplayText::bounded(name, DisplayText::kMaxToolTipCharacters));
    gpuNameLabel_->setToolTip(DisplayText::toolTip(name)); // the window may show it shortened
}

// Example: names "A" and "B" give "A + B"; a source without names gives an empty string.
QString ViewController::joinedNames(const FrameSource& source) {
    QString names;
    for (const std::string& name : source.deviceNames()) {
        if (!names.isEmpty()) {
            names += QStringLiteral(" + ");
        }
        names += QString::fromStdString(name);
    }
    return names;
}

// The time, ray count and size hooks go to the own renderer even when a given frame source draws,
// while draw below goes to source_.
void ViewController::updateTime() {
    renderer_.updateTime();
}

void ViewController::updateRayCount() {
    renderer_.updateRayCount();
}

void ViewController::drawableSizeWillChange(RenderView& view, QSize size) {
    renderer_.drawableSizeWillChange(view, size);
}

void ViewController::draw(RenderView& view) {
    source_.drawFrame(view);
}

void ViewController::onStatisticsUpdated() {
    // lastUpdate is dereferenced unchecked, relying on an update existing whenever
    // statisticsUpdated fires; each label is optional.
    const ThroughputStats::Update& update = *lastUpdate();
    if (fpsLabel_) {
        fpsLabel_->setText(QString::fromStdString(update.fpsText));
    }
    if (rayPerSecLabel_) {
        rayPerSecLabel_->setText(QString::fromStdString(update.raysPerSecondText));
    }
    if (avRaysPerSecLabel_) {
        avRaysPerSecLabel_->setText(QString::fromStdString(update.averageText));
    }
    emit statisticsUpdated();
}

} // namespace raymeter
