/*
 * Draws a short-lived cloud in a top-level window and reports when it is over. show() makes a
 * PuffWindow and starts its Frames animation; each frame records its progress and asks for a
 * repaint, and paintEvent() derives sizes and opacity from that progress. The window is also the
 * animation's delegate, so both an end and a stop lead to finish(), which runs the callback.
 */
#include "platform/animation/DisappearingItemEffect.h"

#include "platform/animation/Animation.h"
#include "platform/screens/ScreenList.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace platform {

namespace {

class PuffWindow : public QWidget, public AnimationDelegate {
public:
    PuffWindow(const QRectF &frame, std::function<void()> done)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
        , done_(std::move(done))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setGeometry(frame.toAlignedRect());
        animation_.setDuration(DisappearingItemEffect::Duration);
        animation_.setDelegate(this);
    }

    ~PuffWindow() override { animation_.setDelegate(nullptr); }

    void start()
    {
        show();
        animation_.startAnimation();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double p = animation_.currentProgress();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QPointF centre = QRectF(rect()).center();
        const double side = std::min(width(), height());
        // Five puffs around a middle one, drifting outward as they swell and fade.
        const double radius = side * (0.18 + 0.14 * p);
        const double spread = side * (0.12 + 0.16 * p);
        painter.setOpacity(1.0 - p);
        painter.setBrush(QColor(235, 235, 235));
        painter.drawEllipse(centre, radius, radius);
        for (int i = 0; i < 5; ++i) {
            // Subtracting a quarter turn puts the first puff straight up, as y grows downward
            // here; the others follow 72 degrees apart.
            const double a = i * 2 * M_PI / 5 - M_PI / 2;
            const QPointF c = centre + QPointF(std::cos(a), std::sin(a)) * spread;
            painter.drawEllipse(c, radius * 0.8, radius * 0.8);
        }
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawEllipse(centre - QPointF(radius * 0.2, radius * 0.2), radius * 0.5, radius * 0.5);
    }

    void animationDidEnd(Animation *) override { finish(); }
    void animationDidStop(Animation *) override { finish(); }

private:
    class Frames : public Animation {
    public:
        // The owner is not passed on as QObject parent: Frames is a member of the window, which
        // already destroys it.
        explicit Frames(PuffWindow *owner) : owner_(owner) {}
        void setCurrentProgress(float progress) override
        {
            Animation::setCurrentProgress(progress);
            owner_->update();
        }

    private:
        PuffWindow *owner_;
    };

    void finish()
    {
        if (!done_)
            return;
        hide();
        // Taken out before it is called, so a second finish() returns at the check above. A
        // moved-from std::function has no specified state, hence the explicit nullptr.
        std::function<void()> done = std::move(done_);
        done_ = nullptr;
        // Deletion is deferred because this runs inside a call from animation_, a member of this
        // window.
        deleteLater();
        done();
    }

    std::function<void()> done_;
    Frames animation_{this};
};

} // namespace

void DisappearingItemEffect::show(QPointF centre, QSizeF size, std::function<void()> done)
{
    if (ScreenList::screens().isEmpty() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QTimer::singleShot(0, qApp, [done = std::move(done)] {
            if (done)
                done();
        });
        return;
    }
    const QRectF frame(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
    auto *window = new PuffWindow(ScreenList::toQt(frame), std::move(done));
    window->start();
}

} // namespace platform
