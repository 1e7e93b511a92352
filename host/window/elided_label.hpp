#pragma once

#include <QLabel>

namespace raymeter {

// A one-line label whose text never sets the smallest width of its window: when the text is
// wider than the label, it is drawn shortened with an ellipsis at the end, and text() stays the
// whole text. Text that fits is drawn (and selectable) as a plain QLabel draws it.
//
// Its preferred width is that of its text, or of `widthSample` when that is wider: a label of
// changing figures given a sample of their usual length keeps its width, and its neighbours
// their places, as the figures change.
class ElidedLabel : public QLabel {
    Q_OBJECT
    Q_PROPERTY(QString widthSample READ widthSample WRITE setWidthSample)

  public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    QString widthSample() const { return widthSample_; }
    void setWidthSample(const QString& sample);

    QSize sizeHint() const override;
    // Room for a few characters and the ellipsis, whatever the text.
    QSize minimumSizeHint() const override;

    // Whether the text is drawn shortened at the label's present width.
    bool isElided() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int textWidth(const QString& text) const;

    QString widthSample_;
};

} // namespace raymeter
