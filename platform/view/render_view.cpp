#include "platform/view/render_view.hpp"

#include "platform/gpu/cl_error.hpp"
#include "platform/gpu/drawable.hpp"
#include "platform/gpu/gpu_device.hpp"
#include "platform/gpu/gpu_texture.hpp"
#include "platform/view/render_view_delegate.hpp"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace raymeter {

namespace {

constexpr double kFallbackRefreshRate = 60.0;

} // namespace

RenderView::RenderView(std::shared_ptr<GpuDevice> device, const QRect& frame, QWidget* parent)
    : QWidget(parent), device_(std::move(device)) {
    setGeometry(frame);
    setAttribute(Qt::WA_OpaquePaintEvent);
    drawableSize_ = size() * devicePixelRatioF();
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &RenderView::onTimer);
}

RenderView::~RenderView() = default;

void RenderView::setDelegate(RenderViewDelegate* delegate) {
    delegate_ = delegate;
    restartTicks();
}

void RenderView::setAutoResizeDrawable(bool autoResize) {
    autoResizeDrawable_ = autoResize;
    if (autoResize) {
        changeDrawableSize(size() * devicePixelRatioF());
    }
}

void RenderView::setDrawableSize(QSize size) {
    changeDrawableSize(size);
}

void RenderView::changeDrawableSize(QSize size) {
    if (size == drawableSize_) {
        return;
    }
    if (delegate_) {
        delegate_->drawableSizeWillChange(*this, size);
    }
    drawableSize_ = size;
}

void RenderView::setPreferredFramesPerSecond(int framesPerSecond) {
    preferredFramesPerSecond_ = std::max(0, framesPerSecond);
    restartTicks();
}

double RenderView::framesPerSecond() const {
    if (preferredFramesPerSecond_ > 0) {
        return preferredFramesPerSecond_;
    }
    const QScreen* display = screen();
    const double rate = display ? display->refreshRate() : 0.0;
    return std::isfinite(rate) && rate >= 1.0 && rate <= 1000.0 ? rate : kFallbackRefreshRate;
}

void RenderView::setPaused(bool paused) {
    paused_ = paused;
    restartTicks();
}

void RenderView::restartTicks() {
    timer_.stop();
    if (paused_ || !delegate_) {
        return;
    }
    period_ = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / framesPerSecond()));
    nextTick_ = Clock::now() + period_;
    armTimer();
}

void RenderView::armTimer() {
    const auto wait = nextTick_ - Clock::now();
    // Round up: the timer never fires before the tick is due.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait);
    timer_.start(std::max(ms, std::chrono::milliseconds(0)));
}

void RenderView::onTimer() {
    if (paused_ || !delegate_) {
        return;
    }
    drawFrame();
    // The next tick follows the schedule, not the time this one took; ticks that are already
    // past are dropped rather than run in a burst.
    const auto now = Clock::now();
    nextTick_ += period_;
    if (nextTick_ <= now) {
        nextTick_ += ((now - nextTick_) / period_ + 1) * period_;
    }
    if (timer_.isActive() || paused_ || !delegate_) {
        return; // draw() changed the pacing or stopped it
    }
    armTimer();
}

bool RenderView::ensurePool() {
    if (poolSize_ == drawableSize_ && slots_[0].drawable) {
        return true;
    }
    // Drawables of another size still in flight stay alive with their command buffers; only
    // the pool forgets them.
    for (Slot& slot : slots_) {
        slot = Slot{};
    }
    poolSize_ = QSize();
    if (!device_ || drawableSize_.isEmpty()) {
        drawableError_ = device_ ? "empty drawable size" : "no device";
        return false;
    }
    try {
        for (Slot& slot : slots_) {
            auto texture = device_->newTexture(drawableSize_.width(), drawableSize_.height(),
                                               PixelFormat::BGRA8Unorm);
            slot.drawable = std::make_shared<Drawable>(std::move(texture));
            QPointer<RenderView> self(this);
            slot.drawable->setPresentedHandler([self](std::shared_ptr<Drawable> done, bool ok) {
                // On an OpenCL runtime thread: hand over to the main thread.
                QCoreApplication* app = QCoreApplication::instance();
                if (!app) {
                    return;
                }
                QMetaObject::invokeMethod(
                    app,
                    [self, done = std::move(done), ok]() {
                        if (self) {
                            self->onDrawableDone(done, ok);
                        }
                    },
                    Qt::QueuedConnection);
            });
        }
    } catch (const ClError& e) {
        for (Slot& slot : slots_) {
            slot = Slot{};
        }
        drawableError_ = e.what();
        return false;
    }
    drawableError_.clear();
    poolSize_ = drawableSize_;
    return true;
}

std::shared_ptr<Drawable> RenderView::currentDrawable() {
    if (inDraw_ && frameDrawable_) {
        return frameDrawable_;
    }
    if (autoResizeDrawable_) {
        changeDrawableSize(size() * devicePixelRatioF()); // a hidden widget has no resize events
    }
    std::shared_ptr<Drawable> drawable;
    if (ensurePool()) {
        for (Slot& slot : slots_) {
            if (slot.state == SlotState::Free) {
                slot.state = SlotState::HandedOut;
                drawable = slot.drawable;
                break;
            }
        }
    }
    if (!drawable) {
        if (inDraw_) {
            frameSkipped_ = true;
        } else {
            ++framesSkipped_;
        }
        return nullptr;
    }
    maxDrawablesInFlight_ = std::max(maxDrawablesInFlight_, drawablesInFlight());
    if (inDraw_) {
        frameDrawable_ = drawable;
    }
    return drawable;
}

void RenderView::drawFrame() {
    if (inDraw_) {
        return; // no nested frames
    }
    settleDrawables();
    inDraw_ = true;
    frameSkipped_ = false;
    ++framesDrawn_;
    if (delegate_) {
        delegate_->draw(*this);
    }
    inDraw_ = false;
    frameDrawable_.reset();
    if (frameSkipped_) {
        ++framesSkipped_;
    }
    settleDrawables();
}

void RenderView::settleDrawables() {
    // The pool holds one reference to each drawable. A handed-out drawable that something else
    // still references was presented by a command buffer: it is in flight until its work
    // completes. One that nothing else references was never committed (or its command buffer
    // was dropped): it goes back to the pool.
    for (Slot& slot : slots_) {
        if (slot.state == SlotState::Free || !slot.drawable) {
            continue;
        }
        if (inDraw_ && slot.drawable == frameDrawable_) {
            continue;
        }
        slot.state = slot.drawable.use_count() > 1 ? SlotState::InFlight : SlotState::Free;
    }
}

void RenderView::onDrawableDone(const std::shared_ptr<Drawable>& drawable, bool ok) {
    for (Slot& slot : slots_) {
        if (slot.drawable == drawable) {
            slot.state = SlotState::Free;
        }
    }
    if (!ok) {
        ++framesFailed_;
        return;
    }
    // The drawable's pixels become the shown image and the previously shown memory goes back
    // to the drawable for a later frame: no copy of the image per frame.
    const GpuTexture& texture = drawable->texture();
    std::unique_ptr<std::byte[]> previous = std::move(shownPixels_);
    if (shownBytes_ != drawable->byteSize()) {
        previous.reset(); // a drawable of another size: it gets new memory
    }
    shownPixels_ = drawable->exchangePixels(std::move(previous));
    shownBytes_ = drawable->byteSize();
    lastImage_ = QImage(reinterpret_cast<const uchar*>(shownPixels_.get()), texture.width(),
                        texture.height(), qsizetype(texture.width()) * 4, QImage::Format_RGB32);
    ++framesPresented_;
    update();
    emit framePresented();
}

void RenderView::present(const QImage& image) {
    if (image.isNull()) {
        return;
    }
    // copy(): an image over the caller's memory (as a renderer's last frame is) shares it,
    // and that memory changes with the caller's next frame.
    lastImage_ = image.format() == QImage::Format_RGB32
                     ? image.copy()
                     : image.convertToFormat(QImage::Format_RGB32);
    ++framesPresented_;
    update();
    emit framePresented();
}

int RenderView::drawablesInFlight() const {
    return int(std::count_if(slots_.begin(), slots_.end(),
                             [](const Slot& slot) { return slot.state != SlotState::Free; }));
}

void RenderView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (lastImage_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // The image keeps its shape in any window shape: full screen, or a free resize.
    const QRect target = letterboxed(size(), lastImage_.size());
    if (target != rect()) {
        painter.fillRect(rect(), Qt::black);
    }
    painter.drawImage(target, lastImage_);
}

QRect RenderView::letterboxed(QSize area, QSize image) {
    if (area.isEmpty() || image.isEmpty()) {
        return QRect(QPoint(0, 0), area);
    }
    const QSize fitted = image.scaled(area, Qt::KeepAspectRatio);
    return QRect(QPoint((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2),
                 fitted);
}

void RenderView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (autoResizeDrawable_) {
        changeDrawableSize(size() * devicePixelRatioF());
    }
}

void RenderView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (preferredFramesPerSecond_ == 0) {
        restartTicks(); // the screen, and with it the refresh rate, is known now
    }
}

} // namespace raymeter
