#pragma once

// The view under the tab view that shows the animated frames while they play, with a soft
// shadow below them.

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPainter>
#include <QWidget>

class AnimatedFramesView : public QWidget {
public:
    explicit AnimatedFramesView(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *shadow = new QGraphicsDropShadowEffect(this);
        shadow->setOffset(0, 2); // 2 points down
        shadow->setBlurRadius(2);
        shadow->setColor(QColor(0, 0, 0, 51));
        setGraphicsEffect(shadow);
    }

    QImage image() const { return image_; }
    void setImage(const QImage &image)
    {
        image_ = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (image_.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), image_);
    }

private:
    QImage image_;
};
