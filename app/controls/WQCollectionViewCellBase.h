#pragma once

// What the grid view needs of a cell: its index (-1 while parked), a reuse identifier fixed
// at creation, the selection and hover marks, and a reset before it is handed out again.
// WQCollectionViewCell is the drawn cell; a grid can hold any subclass.

#include <QString>
#include <QWidget>

class WQCollectionViewCellBase : public QWidget {
public:
    explicit WQCollectionViewCellBase(const QString &identifier, QWidget *parent = nullptr)
        : QWidget(parent), identifier_(identifier)
    {
    }

    long index() const { return index_; }
    virtual void setIndex(long index) { index_ = index; }
    QString cellIdentifier() const { return identifier_; }

    virtual void setSelected(bool selected) = 0;
    virtual void setHovering(bool hovering) = 0;
    virtual void prepareForReuse() = 0;

private:
    QString identifier_;
    long index_ = -1;
};
