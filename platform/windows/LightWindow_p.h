#pragma once

// A light presentation of plain top-level windows on X11: an X window made straight on Qt's
// connection, with the visual and the hints Qt gives such a window and the widget drawn once
// into its background, so that many windows (the tabs at start-up) come up without a native
// Qt window each, whose creation, mapping and first paint wait for the server several times.
//
// A light window stays as it was drawn. The first time anything needs more of it (the pointer
// comes in, a click, a change of the window), the Window shows its real Qt window in the same
// place, just above the light one, and the light one goes once Qt has drawn the real one and no
// button pressed on it is held. The pointer events the light window got meanwhile are handed on
// to the real one, so that a click or a drag right after start-up works as it does on a real
// window: while a button is held the server sends every pointer event to the window it was
// pressed on, and taking that window away mid-drag would drop the motion in flight. Until the
// release it stays, shaped to nothing, so that nothing of it shows where the drag began.

#include "platform/windows/WindowLevel.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

struct xcb_connection_t;

namespace platform {

class Window;

class LightWindows final : public QObject, private QAbstractNativeEventFilter {
public:
    // Null when the application does not run on xcb, or SKERRIT_LIGHT_WINDOWS is 0. Lives as
    // long as the program.
    static LightWindows *instance();

    // Makes, draws and maps the light X window of window (not yet created by Qt); 0 when it
    // cannot, and the caller shows the window through Qt.
    uint32_t show(Window *window, const std::optional<QList<QRect>> &inputShape, unsigned collectionBehavior,
                  WindowStacking stacking, double alpha);
    // The level of a light window moved from one stacking to another.
    void setStacking(uint32_t light, WindowStacking from, WindowStacking to);
    // window has shown its real Qt window in place of the light one.
    void replace(uint32_t light, Window *window);
    // Takes the light window away now.
    void destroy(uint32_t light);
    // Every light window shows its real window.
    void realizeAll();
    // How many tab pictures went to the server so far (shared ones once).
    int picturesSent() const { return picturesSent_; }

private:
    struct Reference;
    struct Entry {
        QPointer<Window> window;
        uint32_t real = 0;
        bool promoting = false;
        // The real window is drawn: the light one goes once no button is held on it.
        bool retiring = false;
        // Buttons pressed on the light window and not yet released, one bit each.
        uint32_t buttons = 0;
        quint64 order = 0;   // in the order shown
        // Pointer events that came before the real window existed.
        std::vector<QByteArray> pending;
    };

    LightWindows(xcb_connection_t *connection, uint32_t root);
    ~LightWindows() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    const Reference *reference(Qt::WindowFlags flags, bool translucent);
    uint32_t atom(const char *name) const;
    void promoteSoon(uint32_t light);
    void forward(const Entry &entry, const QByteArray &event);
    void destroyWhenDrawn(uint32_t light);
    void retire(uint32_t light);
    void retireAtTimeout(uint32_t light);
    void flushSoon();
    // The server picture for a tab's drawing, shared when another tab showed the same; shared
    // tells whether it must be kept rather than freed once the window has it.
    uint32_t pixmapFor(const QImage &image, const Reference *r, bool *shared);
    void releasePixmapsLater();

    xcb_connection_t *connection_;
    uint32_t root_;
    bool hasShape_ = false;
    bool flushScheduled_ = false;
    QHash<QByteArray, uint32_t> atoms_;
    QList<Reference *> references_;
    QHash<uint32_t, Entry> windows_;
    struct SharedPixmap {
        QImage image;
        uint8_t depth;
        uint32_t pixmap;
    };
    static constexpr int MaxSharedPixmaps = 64;
    static constexpr int ReleasePixmapsMs = 2000;
    QMultiHash<size_t, SharedPixmap> pixmaps_;
    QTimer *releaseTimer_ = nullptr;
    int picturesSent_ = 0;
    // The light windows by the order they were shown in; the last is the lowest of them.
    std::map<quint64, uint32_t> byOrder_;
    quint64 shown_ = 0;
    // Real window id to the light window it replaces, until the light one goes.
    QHash<uint32_t, uint32_t> replacing_;
};

} // namespace platform
