#pragma once

// The document layout of a TextStorage. It lays paragraphs out where they are needed (what is
// drawn, hit or asked for) and the rest a step at a time on the event loop, top down; until a
// paragraph is laid out its height is estimated from its length, so any place of a long text can
// be shown at once. Lines go where Qt's own document layout puts them (the storage's documents
// hold paragraphs in the root frame only: no tables, frames or lists).
//
// A block that holds packed paragraphs (U+2028 in text of the PackedText property) lays each
// one out as its own paragraph: first-line indent, and the paragraph spacing between them.

#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>
#include <QTextBlock>

#include <vector>

namespace platform::textstorage {

class DocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit DocumentLayout(QTextDocument *document);
    ~DocumentLayout() override;

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    // Lays everything out, as Qt's layout does.
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    // Lays the block out (not the ones before it).
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // The size with the paragraphs not laid out yet estimated, as wide as the page; what
    // documentSizeChanged tells.
    QSizeF estimatedSize() const;
    bool isLaidOut() const { return unlaid_ == 0; }

Q_SIGNALS:
    // Paragraphs above the one last drawn at the top were laid out (or estimated again), which
    // moved it and everything after it by delta: a view keeps showing it by scrolling as much.
    void textMoved(double delta);

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void timerEvent(QTimerEvent *event) override;

private:
    struct Block {
        double marginBefore = 0;   // collapsed with the block before
        double content = 0;        // height of the lines, estimated until laidOut
        double innerSpacing = 0;   // between its packed paragraphs
        int characters = 0;
        int paragraphs = 1;
        bool laidOut = false;
    };

    void activate();
    void refreshGeometry();
    void describe(int index, const QTextBlock &block, const QTextBlock &previous, bool keepHeight);
    double estimate(const Block &block) const;
    void estimateAgain();
    void setContent(int index, double content);
    void addToTree(int index, double delta);
    void layoutBlock(int index, const QTextBlock &block);
    // Lays the block out if it is not; what it did to the text above the anchor counts.
    void ensureLaidOut(int index, const QTextBlock &block);
    void layoutEverything();
    // Counts the blocks not laid out again (should the count have gone wrong).
    void recount();
    void calibrate();
    void estimateForWidth();
    void startStepping();
    void announce();

    // Heights: a Fenwick tree over the blocks' extents (marginBefore + content).
    void rebuildTree() const;
    double extent(int index) const { return blocks_[size_t(index)].marginBefore + blocks_[size_t(index)].content; }
    double prefix(int index) const;   // extents of the blocks before index
    int blockAt(double y) const;      // the block whose extent holds y (frame content coordinates)
    double blockTop(int index) const; // document coordinates
    double totalHeight() const;

    void drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block, const QPointF &position);

    QTextDocument *doc_;
    std::vector<Block> blocks_;
    mutable std::vector<double> tree_;
    mutable bool treeStale_ = true;
    int unlaid_ = 0;
    int firstUnlaid_ = 0;   // no block before it is unlaid
    bool active_ = false;   // asked for something: worth laying out the rest
    bool stale_ = true;     // the record is to be made again (the text changed while inactive)
    QBasicTimer stepTimer_;

    // Frame insets and the width lines are laid out at (< 0: no wrapping).
    double left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    double pageWidth_ = -1;
    double contentsWidth_ = 0;

    // Estimates: line height and characters per line, measured on laid-out lines (for the
    // width), and the width of a character.
    double lineHeight_ = 14;
    double charactersPerLine_ = 60;
    double characterWidth_ = 7;
    double measuredWidth_ = 0;
    double measuredCharacters_ = 0;
    double measuredLineHeights_ = 0;
    double measuredLines_ = 0;
    double fullLineCharacters_ = 0;
    double fullLines_ = 0;
    bool calibrated_ = false;

    // The block last drawn at the top of the clip, and how far it moved since it was drawn.
    int anchor_ = 0;
    double moved_ = 0;
    QSizeF announcedSize_;
};

} // namespace platform::textstorage
