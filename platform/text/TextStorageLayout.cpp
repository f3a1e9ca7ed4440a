/*
 * Keeps one height record per text block, measured or estimated, and answers painting, hit tests
 * and geometry queries from those records. documentChanged brings the records in line with the
 * text through describe; ensureLaidOut later swaps an estimate for the measured height, when a
 * query needs the block or a timer step reaches it. The position lookups share a Fenwick tree over
 * these heights, which is either updated along with a record or marked stale and rebuilt. Movement
 * of the text above the anchor block gathers in moved_ until announce reports it. Queries call
 * activate first, since the records may be stale.
 */
#include "platform/text/TextStorageLayout_p.h"

#include "platform/text/TextStorage_p.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace platform::textstorage {

namespace {

// A background step lays paragraphs out for about this long.
constexpr qint64 StepMilliseconds = 6;
// The width of "no wrapping", as Qt's largest fixed-point length.
constexpr double UnboundedWidth = double(INT_MAX / 256) / 64;

// Qt lays out in 26.6 fixed point; lengths go through it as they do there.
double fixed(double value)
{
    // Cuts toward zero to a multiple of 1/64: 10.3 becomes 659/64 = 10.296875.
    return std::trunc(value * 64) / 64;
}

// Turns a leading or trailing alignment into a physical side. No horizontal flag counts as
// leading, so in right-to-left text it comes out as AlignRight with AlignAbsolute; centred and
// justified text passes through unchanged.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    if (!(alignment & Qt::AlignHorizontal_Mask))
        alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        // With one of the two bits set, the exclusive or swaps left and right.
        if (direction == Qt::RightToLeft)
            alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

// Calls f(offset in the block) for every packed paragraph break of the block, in order.
template <typename F> void forEachPackedBreak(const QTextBlock &block, F &&f)
{
    const int start = block.position();
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        // A line separator outside PackedText is an ordinary line break within a paragraph and
        // must not be taken for a paragraph's end.
        if (!fragment.charFormat().hasProperty(PackedText))
            continue;
        const QString text = fragment.text();
        const int offset = fragment.position() - start;
        for (qsizetype i = text.indexOf(QChar::LineSeparator); i >= 0; i = text.indexOf(QChar::LineSeparator, i + 1))
            f(offset + int(i));
    }
}

// Must use the same test as forEachPackedBreak: describe estimates from this count, and
// layoutBlock later replaces it with the number of breaks it collects.
int countPackedBreaks(const QTextBlock &block)
{
    int count = 0;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().hasProperty(PackedText))
            count += int(fragment.text().count(QChar::LineSeparator));
    }
    return count;
}

struct LineHeight {
    double height;       // how far the next line is
    double bottom;       // how far the paragraph's end is, when it is the last line
    double adjustment;   // how far it sits above its place
};

// Needs a line whose width is already set, since ascent and descent depend on the text that landed
// on it.
LineHeight lineHeightOf(const QTextBlockFormat &format, const QTextLine &line)
{
    const double height = fixed(format.lineHeight(std::ceil(line.ascent() + line.descent() + line.leading()), 1.0));
    const double bottom = fixed(format.lineHeight(line.height(), 1.0));
    switch (format.lineHeightType()) {
    case QTextBlockFormat::FixedHeight:
        // Puts the baseline four fifths down the fixed height. With height 20, ascent 14 and no
        // leading the adjustment is 14 - 16 = -2, so the line moves down 2 and its baseline lies
        // at 16.
        return {height, bottom, fixed(line.ascent() + std::max(line.leading(), 0.0)) - std::trunc(height * 64 * 4 / 5) / 64};
    case QTextBlockFormat::MinimumHeight:
        // The extra height goes above the line: a 15 high line with a minimum of 20 gets -5 and is
        // placed 5 lower.
        return {height, bottom, fixed(line.height()) - height};
    default:
        return {height, bottom, 0};
    }
}

// Packed paragraphs share one block format, so the gap between two of them is its own bottom and
// top margin collapsed: 6 and 10 give 10, as describe computes between separate blocks.
double paragraphSpacing(const QTextBlockFormat &format)
{
    return fixed(std::max(format.bottomMargin(), format.topMargin()));
}

} // namespace

DocumentLayout::DocumentLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document), doc_(document)
{
    // The insets and page width must be read before estimateForWidth divides by them. No block is
    // recorded here; stale_ starts true, so the first activate does that.
    refreshGeometry();
    const QFontMetricsF metrics(doc_->defaultFont());
    lineHeight_ = std::ceil(metrics.ascent() + metrics.descent());
    characterWidth_ = std::max(1.0, metrics.averageCharWidth());
    estimateForWidth();
}

DocumentLayout::~DocumentLayout() = default;

void DocumentLayout::refreshGeometry()
{
    // Each inset is truncated before it is added, because truncating the sum could give a
    // different 1/64. The page width stays as the document gives it, for callers to compare with
    // the old one.
    const QTextFrameFormat frame = doc_->rootFrame()->frameFormat();
    left_ = fixed(frame.leftMargin()) + fixed(frame.border()) + fixed(frame.padding());
    right_ = fixed(frame.rightMargin()) + fixed(frame.border()) + fixed(frame.padding());
    top_ = fixed(frame.topMargin()) + fixed(frame.border()) + fixed(frame.padding());
    bottom_ = fixed(frame.bottomMargin()) + fixed(frame.border()) + fixed(frame.padding());
    pageWidth_ = doc_->pageSize().width();
}

// ---- estimates ----

double DocumentLayout::estimate(const Block &block) const
{
    // Each paragraph ends in a line filled half on average.
    const double lines = pageWidth_ < 0 ? block.paragraphs
                                        : std::max<double>(block.paragraphs, block.characters / charactersPerLine_ + 0.5 * block.paragraphs);
    // With 60 characters per line and a line height of 14, a paragraph of 240 characters gives 4 +
    // 0.5 lines, rounded to 5, so 70. A very short one still counts as a full line through the
    // maximum. innerSpacing must be set before this is called.
    return fixed(std::round(lines) * lineHeight_ + block.innerSpacing);
}

// Refreshes a record from its block and marks it as not laid out. It leaves the tree alone: the
// caller adds the difference in extent or marks the tree stale.
void DocumentLayout::describe(int index, const QTextBlock &block, const QTextBlock &previous, bool keepHeight)
{
    Block &b = blocks_[size_t(index)];
    const bool wasLaidOut = b.laidOut;
    // unlaid_ rises only when a laid-out record loses that state. Fresh records start unlaid, so
    // whoever creates them has to count them.
    if (b.laidOut) {
        b.laidOut = false;
        ++unlaid_;
    }
    firstUnlaid_ = std::min(firstUnlaid_, index);
    const QTextBlockFormat format = block.blockFormat();
    // Qt gives the first paragraph no space above it.
    b.marginBefore = previous.isValid() ? fixed(std::max(previous.blockFormat().bottomMargin(), format.topMargin())) : 0;
    // A block laid out before keeps its count of paragraphs, and its height as the estimate,
    // until it is laid out again.
    const bool keep = keepHeight && wasLaidOut;
    // The length includes the block's separator, so an empty paragraph has 1 character.
    b.characters = block.length();
    // A kept height stops the text below from jumping to an estimate and back while a paragraph is
    // edited. The kept paragraph count may be out of date until layoutBlock counts again.
    if (!keep)
        b.paragraphs = 1 + countPackedBreaks(block);
    b.innerSpacing = (b.paragraphs - 1) * paragraphSpacing(format);
    if (!keep)
        b.content = estimate(b);
}

void DocumentLayout::estimateAgain()
{
    // The old prefix has to be read before the heights change, and the tree marked stale before
    // the second reading. If the blocks above the anchor go from 700 to 720 in total, moved_ gains
    // 20.
    const double anchorBefore = prefix(anchor_);
    for (Block &b : blocks_) {
        if (!b.laidOut)
            b.content = estimate(b);
    }
    treeStale_ = true;
    moved_ += prefix(anchor_) - anchorBefore;
}

void DocumentLayout::estimateForWidth()
{
    // Characters per line from the width of those laid out so far, or of the default font.
    const double width = measuredCharacters_ > 500 ? measuredWidth_ / measuredCharacters_ : characterWidth_;
    // A 600 wide page with insets of 4 on both sides and characters 7 wide gives 592 / 7, about
    // 84.6. The lower bound of 1 keeps estimate from dividing by zero or a negative number on a
    // very narrow page.
    if (pageWidth_ > 0)
        charactersPerLine_ = std::max(1.0, (pageWidth_ - left_ - right_) / width);
    // Line counts and line lengths belong to the old width and start over, which lets calibrate
    // run again. The measured character width does not depend on the page and is kept.
    calibrated_ = false;
    measuredLines_ = measuredLineHeights_ = fullLines_ = fullLineCharacters_ = 0;
    contentsWidth_ = 0;
}

void DocumentLayout::calibrate()
{
    // Runs once per width, because each new estimate can shift the text. Forty lines are awaited
    // so that a few unusual ones do not set the average.
    if (calibrated_ || measuredLines_ < 40)
        return;
    calibrated_ = true;
    lineHeight_ = measuredLineHeights_ / measuredLines_;
    // With too few wrapped lines the figure derived from the page width stays in use.
    if (fullLines_ >= 10)
        charactersPerLine_ = fullLineCharacters_ / fullLines_;
    if (unlaid_ > 0)
        estimateAgain();
}

// ---- heights ----

void DocumentLayout::rebuildTree() const
{
    // Builds the tree in one pass: a node is complete when the loop reaches it and then adds
    // itself to its parent. The expression i & (~i + 1) is the lowest set bit, the number of
    // blocks the node covers; node 6 covers blocks 4 and 5 and adds to node 8.
    const size_t n = blocks_.size();
    tree_.assign(n + 1, 0.0);
    for (size_t i = 1; i <= n; ++i) {
        tree_[i] += extent(int(i - 1));
        const size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            tree_[parent] += tree_[i];
    }
    treeStale_ = false;
}

double DocumentLayout::prefix(int index) const
{
    if (treeStale_)
        rebuildTree();
    // Walks down by clearing the lowest set bit: prefix(6) is node 6 plus node 4. An index equal
    // to the block count gives the whole height.
    double sum = 0;
    for (size_t i = size_t(std::clamp<int>(index, 0, int(blocks_.size()))); i > 0; i -= i & (~i + 1))
        sum += tree_[i];
    return sum;
}

int DocumentLayout::blockAt(double y) const
{
    if (treeStale_)
        rebuildTree();
    // Descends the tree in halving steps to the last block that starts at or above y. With extents
    // 20, 30 and 10, y = 25 skips node 2 (50), takes node 1 (20) and returns block 1. The space
    // before a block belongs to that block; a negative y gives the first block and one past the
    // end the last.
    const size_t n = blocks_.size();
    size_t position = 0;
    size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    for (; step > 0; step /= 2) {
        if (position + step <= n && tree_[position + step] <= y) {
            position += step;
            y -= tree_[position];
        }
    }
    return int(std::min(position, n - 1));
}

double DocumentLayout::blockTop(int index) const
{
    // The result lies below the block's own leading margin, where its first line starts.
    return top_ + prefix(index) + blocks_[size_t(index)].marginBefore;
}

double DocumentLayout::totalHeight() const
{
    // Qt gives the last paragraph no space below it.
    return top_ + prefix(int(blocks_.size())) + bottom_;
}

void DocumentLayout::addToTree(int index, double delta)
{
    // A stale tree needs no update, since the rebuild reads the records. The records must
    // therefore hold the new value before the tree is next read.
    if (treeStale_ || delta == 0)
        return;
    // Visits the nodes that cover the block: index 4 of 8 updates nodes 5, 6 and 8.
    for (size_t i = size_t(index) + 1; i < tree_.size(); i += i & (~i + 1))
        tree_[i] += delta;
}

void DocumentLayout::setContent(int index, double content)
{
    Block &b = blocks_[size_t(index)];
    const double delta = content - b.content;
    b.content = content;
    addToTree(index, delta);
}

QSizeF DocumentLayout::estimatedSize() const
{
    const_cast<DocumentLayout *>(this)->activate();
    // As wide as the page, like Qt's frame: a line a fraction wider makes no scroll range.
    return {pageWidth_ < 0 ? contentsWidth_ + left_ + right_ : pageWidth_, totalHeight()};
}

// ---- laying out ----

void DocumentLayout::layoutBlock(int index, const QTextBlock &block)
{
    // Breaks the block into lines with positions relative to its own top, then stores the height.
    // A block laid out again, because its lines were dropped, is still marked laid out and must
    // not lower unlaid_ twice.
    Block &b = blocks_[size_t(index)];
    if (!b.laidOut) {
        b.laidOut = true;
        --unlaid_;
    }
    QTextLayout *layout = block.layout();
    // A hidden block has no lines and no height but counts as laid out; ensureLaidOut tests
    // visibility for this reason, or it would lay the block out on each call.
    if (!block.isVisible()) {
        layout->clearLayout();
        setContent(index, 0);
        return;
    }
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = doc_->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = option.alignment();
    // Without the property the format would report left and override the document's default
    // alignment.
    if (format.hasProperty(QTextFormat::BlockAlignment))
        alignment = format.alignment();
    option.setAlignment(visualAlignment(direction, alignment));
    if (format.nonBreakableLines() || pageWidth_ < 0)
        option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    // Read before the loop, since the loop changes the wrap mode and later lines still need to
    // know the original one.
    const bool anywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    const double indent = fixed(format.indent() * doc_->indentWidth());
    // The block indent goes on the side where reading starts, while the left and right margins
    // keep their sides.
    const double totalLeft = fixed(format.leftMargin()) + (direction == Qt::RightToLeft ? 0 : indent);
    const double totalRight = fixed(format.rightMargin()) + (direction == Qt::RightToLeft ? indent : 0);
    const double frameWidth = pageWidth_ < 0 ? UnboundedWidth : fixed(pageWidth_) - left_ - right_;
    const double textIndent = fixed(format.textIndent());
    const double spacing = paragraphSpacing(format);
    std::vector<int> breaks;
    forEachPackedBreak(block, [&breaks](int offset) { breaks.push_back(offset); });
    // Counted afresh because describe may have kept an older count. The spacing depends on it and
    // is used if the block is estimated again.
    b.paragraphs = int(breaks.size()) + 1;
    b.innerSpacing = (b.paragraphs - 1) * spacing;
    size_t nextBreak = 0;

    double y = 0;
    double bottom = 0;
    bool paragraphStart = true;
    int wrappedLength = -1;   // the line before, when its paragraph went on
    layout->beginLayout();
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        // Another line exists, so the one before it was broken by the width and counts as full. A
        // paragraph's last line is left out, as it would pull the characters per line down.
        if (wrappedLength >= 0) {
            fullLineCharacters_ += wrappedLength;
            fullLines_ += 1;
        }
        double left = totalLeft;
        double right = frameWidth - totalRight;
        if (paragraphStart) {
            if (direction == Qt::LeftToRight)
                left += textIndent;
            else
                right -= textIndent;
        }
        // Setting the width is what breaks the text, so the natural width and the height can be
        // read only after it.
        line.setLineWidth(right - left);
        // Without a page width a line is as wide as its text.
        if (pageWidth_ < 0)
            line.setLineWidth(line.naturalTextWidth());
        // A line that cannot be as narrow (a picture wider than the page) takes the width it needs.
        if (fixed(line.naturalTextWidth()) > right - left) {
            // The line is broken again, this time between any characters, at the width its content
            // needs. The mode matters at the moment setLineWidth runs; the lines after this one
            // are broken with WordWrap.
            if (anywhere) {
                option.setWrapMode(QTextOption::WrapAnywhere);
                layout->setTextOption(option);
            }
            line.setLineWidth(std::max(line.naturalTextWidth(), right - left));
            if (anywhere) {
                option.setWrapMode(QTextOption::WordWrap);
                layout->setTextOption(option);
            }
        }
        const LineHeight height = lineHeightOf(format, line);
        line.setPosition(QPointF(left, y - height.adjustment));
        // The paragraph ends at bottom, while y is where a following line would go; the two can
        // differ, so both are kept.
        bottom = y + height.bottom;
        y += height.height;
        contentsWidth_ = std::max(contentsWidth_, line.x() + line.naturalTextWidth() + totalRight);
        measuredLines_ += 1;
        measuredLineHeights_ += height.height;

        // A packed break is the last character of its line. With a break at offset 5, the first
        // line covers offsets 0 to 5 and end is 6, so end - 1 matches and the next line gets the
        // first-line indent.
        const int end = line.textStart() + line.textLength();
        while (nextBreak < breaks.size() && breaks[nextBreak] < end - 1)
            ++nextBreak;
        paragraphStart = nextBreak < breaks.size() && breaks[nextBreak] == end - 1;
        if (paragraphStart) {
            ++nextBreak;
            // The next paragraph starts from this one's end plus the spacing, as it would in a
            // block of its own, not from the line advance.
            y = bottom + spacing;
            wrappedLength = -1;
        } else {
            wrappedLength = line.textLength();
            measuredWidth_ += line.naturalTextWidth();
            measuredCharacters_ += line.textLength();
        }
    }
    layout->endLayout();
    // The spacing after the last line is not part of the height; it belongs to the next block's
    // marginBefore.
    setContent(index, layout->lineCount() > 0 ? bottom : y);
}

void DocumentLayout::ensureLaidOut(int index, const QTextBlock &block)
{
    const Block &b = blocks_[size_t(index)];
    // Qt drops the lines of a block it changed; such a block is laid out again.
    if (b.laidOut && (!block.isVisible() || block.layout()->lineCount() > 0))
        return;
    const double before = b.content;
    layoutBlock(index, block);
    // Blocks from the anchor down leave its top where it is, so only a change above it counts as
    // movement.
    if (index < anchor_)
        moved_ += blocks_[size_t(index)].content - before;
}

void DocumentLayout::layoutEverything()
{
    int index = 0;
    for (QTextBlock block = doc_->begin(); block.isValid() && unlaid_ > 0; block = block.next(), ++index) {
        // Blocks before firstUnlaid_ are known to be laid out, but the walk still passes them to
        // keep index and block in step.
        if (index >= firstUnlaid_)
            ensureLaidOut(index, block);
    }
    recount();
}

void DocumentLayout::startStepping()
{
    // A zero timer fires from the event loop, so input and painting get their turn between steps.
    // Nothing is laid out ahead until the layout has been asked for something.
    if (active_ && unlaid_ > 0 && !stepTimer_.isActive())
        stepTimer_.start(0, this);
}

void DocumentLayout::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != stepTimer_.timerId()) {
        QAbstractTextDocumentLayout::timerEvent(event);
        return;
    }
    // The timer would otherwise repeat; startStepping starts it again if blocks are left.
    stepTimer_.stop();
    QElapsedTimer timer;
    timer.start();
    int index = firstUnlaid_;
    QTextBlock block = doc_->findBlockByNumber(index);
    while (block.isValid() && unlaid_ > 0) {
        // Time is checked only after a block that was not laid out yet, so a step makes progress
        // even when one paragraph takes longer than the limit.
        const bool laid = !blocks_[size_t(index)].laidOut;
        ensureLaidOut(index, block);
        block = block.next();
        ++index;
        if (laid && timer.elapsed() >= StepMilliseconds)
            break;
    }
    // The loop has been through the blocks before index, so the rule that none of them is unlaid
    // still holds.
    firstUnlaid_ = index;
    // The end was reached with blocks still counted as unlaid. Counting again finds where they
    // are, so the next step starts there instead of past the end.
    if (!block.isValid() && unlaid_ > 0)
        recount();
    announce();
    startStepping();
}

void DocumentLayout::recount()
{
    unlaid_ = 0;
    firstUnlaid_ = int(blocks_.size());
    // Going backwards leaves the lowest unlaid index in firstUnlaid_; with none it stays at the
    // block count.
    for (size_t i = blocks_.size(); i-- > 0;) {
        if (!blocks_[i].laidOut) {
            ++unlaid_;
            firstUnlaid_ = int(i);
        }
    }
}

void DocumentLayout::announce()
{
    // Calibrating may change both the heights and moved_, so it comes before either is read.
    calibrate();
    const QSizeF size = estimatedSize();
    const double delta = moved_;
    // Cleared before the signals, so that a slot calling back into the layout does not report the
    // same movement twice.
    moved_ = 0;
    // The view's scroll range must hold where it scrolls to: it shrinks after, and grows before.
    if (delta < 0)
        Q_EMIT textMoved(delta);
    if (size != announcedSize_) {
        announcedSize_ = size;
        Q_EMIT documentSizeChanged(size);
    }
    if (delta > 0)
        Q_EMIT textMoved(delta);
}

// ---- the document ----

void DocumentLayout::activate()
{
    // From here on documentChanged keeps the records current instead of only marking them stale.
    active_ = true;
    if (!stale_)
        return;
    // Nothing was asked of the layout since it last heard of the text: it starts again.
    stale_ = false;
    const double oldWidth = pageWidth_;
    refreshGeometry();
    if (pageWidth_ != oldWidth)
        estimateForWidth();
    // The new records are unlaid and are counted here, because describe counts only those that
    // were laid out. describe does not touch the tree either, hence treeStale_.
    blocks_.assign(size_t(doc_->blockCount()), Block{});
    unlaid_ = int(blocks_.size());
    firstUnlaid_ = 0;
    anchor_ = 0;
    contentsWidth_ = 0;
    treeStale_ = true;
    int index = 0;
    QTextBlock previous;
    for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next()) {
        describe(index++, block, previous, false);
        previous = block;
    }
}

void DocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (!active_) {
        // Until something is asked of it, the layout keeps no record of the text.
        stale_ = true;
        return;
    }
    const double oldWidth = pageWidth_;
    refreshGeometry();
    const int count = doc_->blockCount();
    const int oldCount = int(blocks_.size());
    const bool widthChanged = pageWidth_ != oldWidth;
    if (widthChanged)
        estimateForWidth();
    // The whole text reported as added, with nothing removed and the same number of blocks, means
    // that only the width differs. Character and paragraph counts still hold, so the heights are
    // estimated without reading the document.
    if (widthChanged && from == 0 && charsRemoved == 0 && charsAdded == doc_->characterCount() && count == oldCount) {
        // Only the width: every paragraph again, from what is known of it.
        const double anchorBefore = prefix(anchor_);
        for (Block &b : blocks_) {
            b.laidOut = false;
            b.content = estimate(b);
        }
        unlaid_ = count;
        firstUnlaid_ = 0;
        treeStale_ = true;
        moved_ += prefix(anchor_) - anchorBefore;
    } else {
        // The last valid position is one less than the character count, and a change that reaches
        // the end can point past it.
        const int last = std::max(0, doc_->characterCount() - 1);
        QTextBlock first = doc_->findBlock(std::clamp(from, 0, last));
        if (!first.isValid())
            first = doc_->lastBlock();
        QTextBlock end = doc_->findBlock(std::clamp(from + charsAdded, 0, last));
        if (!end.isValid())
            end = doc_->lastBlock();
        int f = first.blockNumber();
        int l = std::max(f, end.blockNumber());
        // Blocks after the change are the same before and after it, which tells how many old
        // records it replaces. Splitting block 3 of 10 in two gives count 11, f = 3, l = 4, after
        // = 6 and changedBefore = 10 - 3 - 6 = 1.
        const int after = count - 1 - l;
        const int changedBefore = oldCount - f - after;
        bool keepHeights = !widthChanged;
        if (changedBefore < 1) {
            // The record does not match the document: start again.
            blocks_.assign(size_t(count), Block{});
            unlaid_ = count;
            firstUnlaid_ = 0;
            f = 0;
            l = count - 1;
            first = doc_->begin();
            keepHeights = false;
            treeStale_ = true;
            anchor_ = 0;
        } else if (changedBefore != l - f + 1) {
            // Replacing one laid-out record with two fresh ones raises unlaid_ by 2; had the old
            // one been unlaid, by 1.
            int unlaidGone = 0;
            for (int i = f; i < f + changedBefore; ++i)
                unlaidGone += blocks_[size_t(i)].laidOut ? 0 : 1;
            blocks_.erase(blocks_.begin() + f, blocks_.begin() + f + changedBefore);
            blocks_.insert(blocks_.begin() + f, size_t(l - f + 1), Block{});
            unlaid_ += (l - f + 1) - unlaidGone;
            keepHeights = false;
            treeStale_ = true;
            // An anchor below the change shifts with its block, so splitting a block above it
            // takes 8 to 9. An anchor inside the replaced run falls back to the run's first block.
            if (anchor_ >= f + changedBefore)
                anchor_ += (l - f + 1) - changedBefore;
            else if (anchor_ > f)
                anchor_ = f;
        } else if (l - f > 256) {
            // For a long run one rebuild replaces the separate tree updates; addToTree does
            // nothing while the tree is stale.
            treeStale_ = true;
        }
        QTextBlock previous = first.previous();
        int index = f;
        QTextBlock block = first;
        for (; block.isValid() && index <= l; block = block.next(), ++index) {
            const double before = extent(index);
            describe(index, block, previous, keepHeights);
            addToTree(index, extent(index) - before);
            previous = block;
        }
        // The one after has the changed one before it now.
        if (block.isValid() && index < count) {
            // Its space above collapses with the bottom margin of the block before, which may have
            // changed. Its lines do not depend on that, so it stays laid out.
            Block &next = blocks_[size_t(index)];
            const double margin = fixed(std::max(previous.blockFormat().bottomMargin(), block.blockFormat().topMargin()));
            addToTree(index, margin - next.marginBefore);
            next.marginBefore = margin;
        }
    }
    anchor_ = std::clamp(anchor_, 0, count - 1);
    Q_EMIT update();
    announce();
    startStepping();
}

void DocumentLayout::draw(QPainter *painter, const PaintContext &context)
{
    activate();
    const bool clipped = context.clip.isValid();
    // Without a clip the infinite bounds let the loop run through the whole document, laying it
    // out on the way.
    const double clipTop = clipped ? context.clip.top() : -std::numeric_limits<double>::infinity();
    const double clipBottom = clipped ? context.clip.bottom() : std::numeric_limits<double>::infinity();
    int index = clipped ? blockAt(clipTop - top_) : 0;
    // Set before anything is laid out, so the blocks drawn here, at or below the anchor, do not
    // count as movement.
    anchor_ = index;
    const int unlaidBefore = unlaid_;
    QTextBlock block = doc_->findBlockByNumber(index);
    double y = blockTop(index);
    for (; block.isValid(); block = block.next()) {
        if (y > clipBottom)
            break;
        // Laid out before its height is used, so y advances by measured heights and later blocks
        // do not overlap.
        ensureLaidOut(index, block);
        const Block &b = blocks_[size_t(index)];
        if (y + b.content >= clipTop)
            drawBlock(painter, context, block, QPointF(left_, y));
        y += b.content;
        if (++index < int(blocks_.size()))
            y += blocks_[size_t(index)].marginBefore;
    }
    // What changed is told from the event loop, not from inside a paint.
    if (unlaid_ != unlaidBefore && !stepTimer_.isActive())
        stepTimer_.start(0, this);
}

void DocumentLayout::drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block, const QPointF &position)
{
    QTextLayout *layout = block.layout();
    const int start = block.position();
    const int length = block.length();
    QList<QTextLayout::FormatRange> selections;
    for (const Selection &selection : context.selections) {
        // Offsets may lie outside the block: a selection from 90 to 130 in a block at 100 with
        // length 20 gives -10 to 30. It is kept because it overlaps the block; an empty selection
        // is dropped.
        const int from = selection.cursor.selectionStart() - start;
        const int to = selection.cursor.selectionEnd() - start;
        if (from < length && to > 0 && to > from) {
            QTextLayout::FormatRange range;
            range.start = from;
            range.length = to - from;
            range.format = selection.format;
            selections.append(range);
        }
    }
    const QBrush background = block.blockFormat().background();
    if (background.style() != Qt::NoBrush) {
        const QRectF rect = layout->boundingRect();
        // The background spans the full text column, not just the width of the lines.
        painter->fillRect(QRectF(position.x(), position.y() + rect.top(), fixed(pageWidth_) - left_ - right_, rect.height()), background);
    }
    const QPen pen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    layout->draw(painter, position, selections, context.clip.isValid() ? context.clip : QRectF());
    // The length includes the separator, so a cursor after the last character still belongs here:
    // "abc" at 10 takes positions 10 to 13. A negative cursor position draws nothing.
    if (context.cursorPosition >= start && context.cursorPosition < start + length)
        layout->drawCursor(painter, position, context.cursorPosition - start, 1);
    painter->setPen(pen);
}

int DocumentLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    auto *self = const_cast<DocumentLayout *>(this);
    self->activate();
    const int index = blockAt(point.y() - top_);
    const QTextBlock block = doc_->findBlockByNumber(index);
    if (!block.isValid())
        return -1;
    // Lays out this one block, so a hit far down a long text stays cheap; the blocks above keep
    // their estimates.
    self->ensureLaidOut(index, block);
    const QPointF local = point - QPointF(left_, blockTop(index));
    const QTextLayout *layout = block.layout();
    int hit = -1;
    const int lines = layout->lineCount();
    if (lines > 0) {
        // The line at the point's height; in the space after a line, the next; below all, the last.
        int i = 0;
        while (i + 1 < lines && local.y() >= layout->lineAt(i).y() + layout->lineAt(i).height())
            ++i;
        const QTextLine line = layout->lineAt(i);
        // An exact hit must lie on the line's text; a fuzzy one also accepts the margins and the
        // space beyond the line's end.
        const bool onLine = local.y() >= line.y() && local.y() < line.y() + line.height() && local.x() >= line.x()
            && local.x() <= line.x() + line.naturalTextWidth();
        if (accuracy == Qt::FuzzyHit || onLine)
            hit = block.position() + line.xToCursor(local.x());
    } else if (accuracy == Qt::FuzzyHit) {
        // A block without lines, such as a hidden one, can only give its start.
        hit = block.position();
    }
    self->startStepping();
    // Comes after the hit is found, since announcing may estimate again and move the block under
    // the point.
    self->announce();
    if (hit < 0)
        return -1;
    return std::clamp(hit, 0, doc_->characterCount() - 1);
}

QRectF DocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    // The block number indexes the records, so a block of another document must not get further.
    if (!block.isValid() || block.document() != doc_)
        return {};
    auto *self = const_cast<DocumentLayout *>(this);
    self->activate();
    const int index = block.blockNumber();
    self->ensureLaidOut(index, block);
    // What was just laid out may make the estimates better: the rectangle is where they put it.
    self->calibrate();
    QRectF rect = block.layout()->boundingRect();
    // Only the size comes from the layout; the position is looked up after calibrating, which can
    // move the block.
    rect.moveTopLeft(QPointF(left_, blockTop(index)));
    self->startStepping();
    self->announce();
    return rect;
}

QSizeF DocumentLayout::documentSize() const
{
    auto *self = const_cast<DocumentLayout *>(this);
    self->activate();
    // Must come before the size is read, as both the height and contentsWidth_ are final only
    // after this. Unlike estimatedSize, the width returned here also covers lines wider than the
    // page.
    self->layoutEverything();
    self->announce();
    return {std::max(estimatedSize().width(), contentsWidth_ + left_ + right_), totalHeight()};
}

QRectF DocumentLayout::frameBoundingRect(QTextFrame *frame) const
{
    // Answers for the root frame with the estimated size, so asking does not lay the whole text
    // out.
    if (frame != doc_->rootFrame())
        return {};
    const_cast<DocumentLayout *>(this)->activate();
    return QRectF(QPointF(0, 0), estimatedSize());
}

} // namespace platform::textstorage
