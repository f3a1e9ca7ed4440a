#pragma once

// Our own preview window for a browser item: a picture (bounded decoding, scaled to fit), an
// SVG rendered from memory after the theme SVG rewrite, the start of a text file, or else a
// large icon, the name, the size and an Open button. It runs nothing and renders no active
// content.

#include "app/browser/VLTItemRecord.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class VLTCollectionView;

class VLTQuickLookWindow : public QWidget {
    Q_OBJECT
public:
    // What the window shows for a file.
    enum class Kind { Picture, Svg, Text, Icon };
    struct Preview {
        Kind kind = Kind::Icon;
        QImage image;      // Picture and Svg
        QString text;      // Text, capped
        bool truncated = false;
        QString refusal;   // why a picture or text is shown as an icon instead; empty otherwise
    };

    // Largest side of a shown picture, in pixels; larger ones are scaled down on reading.
    static constexpr int MaxPictureSide = 2048;
    // Pictures needing more memory than this to decode are refused.
    static constexpr int AllocationLimitMB = 128;
    // How much of a text file is read.
    static constexpr qint64 MaxTextBytes = 256 * 1024;
    // SVG files larger than this are not rendered.
    static constexpr qint64 MaxSvgBytes = 4 * 1024 * 1024;

    // Space in the item view: shows the item, or closes the window when it shows that item
    // already. The Reveal in Finder item, an item without a URL and an unreadable file close it.
    static void toggle(VLTCollectionView *view, const std::shared_ptr<VLTItemRecord> &item);
    // Shows the item (a highlight move while the window is shown).
    static void show(VLTCollectionView *view, const std::shared_ptr<VLTItemRecord> &item);
    static bool isShown();
    static void close();
    // The shared window; null before the first preview.
    static VLTQuickLookWindow *shared();

    // What a file would be shown as; bounded by fitting, which defaults to MaxPictureSide.
    static Preview previewForFile(const QString &path, QSize fitting = {});

    const std::shared_ptr<VLTItemRecord> &item() const { return item_; }
    const Preview &preview() const { return preview_; }

private:
    VLTQuickLookWindow();
    void showItem(VLTCollectionView *view, const std::shared_ptr<VLTItemRecord> &item);

    std::shared_ptr<VLTItemRecord> item_;
    Preview preview_;
    QString path_;
    QLabel *pictureLabel_ = nullptr;
    QLabel *textLabel_ = nullptr;
    QScrollArea *textArea_ = nullptr;
    QLabel *nameLabel_ = nullptr;
    QLabel *sizeLabel_ = nullptr;
    QPushButton *openButton_ = nullptr;
};
