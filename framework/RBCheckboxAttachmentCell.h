#pragma once

#include "framework/RBAttachmentCell.h"

namespace orvik {

// A checkbox in text: 0 unchecked, 1 checked, any other state mixed. 30 by 30 points, 8 below
// the baseline. A click goes to the delegate; the cell never changes its own state.
class ORVIK_EXPORT RBCheckboxAttachmentCell : public RBAttachmentCell {
public:
    RBCheckboxAttachmentCell() = default;
    static std::shared_ptr<RBCheckboxAttachmentCell> create();

    QString className() const override;
    QStringList classChain() const override;

    double ascent() const override { return 22; }
    double descent() const override { return 8; }
    double width() const override { return 30; }

    qint32 state() const { return m_state; }
    void setState(qint32 state) { m_state = state; }
    bool checked() const { return m_state == 1; }
    void setChecked(bool checked) { m_state = checked ? 1 : 0; }

    // The localised text of the state.
    QString stringRepresentation() const override;
    // The string-table key of the state's text.
    static QString stateKey(qint32 state);
    // The cache key of the state's picture: state 2 has the dash, every other state but 1
    // looks unchecked.
    static QString lookKey(qint32 state);

    void encodeWithCoder(KeyedArchiver &coder) const override;
    void initWithCoder(const KeyedUnarchiver &coder) override;
    // "checked" gives state 1, anything else state 0.
    static std::shared_ptr<RBCheckboxAttachmentCell> decodedFrom(const KeyedUnarchiver &coder);

    // Draws from the shared picture of the look (made at the context's pixel density), or
    // straight into the context when printing. The context is left as it was.
    void renderAtPoint(const QPointF &point, GraphicsContext &context, bool printingResolution,
                       double documentScaling, bool vertical) override;
    using RBAttachmentCell::renderAtPoint;
    // Draws the checkbox into the context; `forPrinting` keeps the context's y axis, otherwise
    // the cell is drawn flipped. The context's state is restored afterwards.
    void renderCheckboxAtPoint(const QPointF &point, GraphicsContext &context, bool forPrinting) const;

    bool wantsToTrackMouse() const override { return true; }
    bool trackMouse(const QRectF &cellFrame, RBAttachmentCellClickDelegate *delegate,
                    qsizetype characterIndex) override;

protected:
    explicit RBCheckboxAttachmentCell(ForDecoding tag) : RBAttachmentCell(tag) {}

private:
    qint32 m_state = 0;
};

} // namespace orvik
