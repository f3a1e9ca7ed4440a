#pragma once

// The open text note's page until the rich-text view takes its place: the paper colour with
// the note's text, read-only.

#include <QColor>
#include <QString>
#include <QWidget>

class NotePageStandIn : public QWidget {
public:
    NotePageStandIn(const QString &text, const QColor &paper);

    void setPaper(const QColor &paper);
    QColor paper() const { return paper_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    QColor paper_;
};
