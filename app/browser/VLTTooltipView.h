#pragma once

// The small views the item view places over its items: the filename tooltip shown over a
// truncated title, the selection highlight, and a label with a colour pill.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

class VLTTooltipView : public QWidget {
public:
    explicit VLTTooltipView(QWidget *parent = nullptr);

    QString title() const { return title_; }
    void setTitle(const QString &title);

    // The title's left inset; the item view sizes the tooltip with it.
    static constexpr double titleOffset() { return 16; }
    struct TitleAttributes {
        QFont font;
        QColor color;
        std::optional<QColor> shadow;   // offset (0, -1), blur 1
    };
    static TitleAttributes titleAttributes();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
};

class VLTHighlightView : public QWidget {
public:
    explicit VLTHighlightView(QWidget *parent = nullptr);

    bool fullscreenMode() const { return fullscreenMode_; }
    void setFullscreenMode(bool on) { fullscreenMode_ = on; update(); }
    bool listMode() const { return listMode_; }
    void setListMode(bool on) { listMode_ = on; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool fullscreenMode_ = false;
    bool listMode_ = false;
};

class ItemLabelTextField : public QWidget {
public:
    explicit ItemLabelTextField(QWidget *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text) { text_ = text; update(); }
    // None for a plain label.
    std::optional<QColor> color() const { return color_; }
    void setColor(const std::optional<QColor> &color) { color_ = color; update(); }

    // The room for the text, its colour and the text as shortened (middle) to fit.
    double availableWidth() const;
    QColor textColor() const;
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont font() const;

    QString text_;
    std::optional<QColor> color_;
};
