#pragma once

// The note search: a search field in a small window, either floating over the status menu's
// Find Notes item or stand-alone with a title bar. Every change of the text searches the
// notes; Escape on an empty field ends the search; the window fades out and closes when it
// loses the keyboard or any menu opens.

#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

class MySearchField;
class QPushButton;
class QPropertyAnimation;

// Optional methods of the search field's delegate.
class RBSearchFieldDelegate {
public:
    virtual ~RBSearchFieldDelegate() = default;
    // Escape on an empty field. Returns whether the delegate ends searches; when it does not,
    // the field only empties itself.
    virtual bool searchShouldEnd(MySearchField *field) { return false; }
};

// The search field: Escape on an empty field ends the search.
class MySearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit MySearchField(QWidget *parent = nullptr);

    RBSearchFieldDelegate *delegate() const { return delegate_; }
    void setDelegate(RBSearchFieldDelegate *delegate) { delegate_ = delegate; }

    // Whether the key was Escape on an empty field, which this handled.
    bool performKeyEquivalent(QKeyEvent *event);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    RBSearchFieldDelegate *delegate_ = nullptr;
};

// Runs searches, but never while a note is still unfolding or folding: text typed meanwhile
// waits, and only the latest is searched once the animations end.
class RBSearchCoalescer : public QObject {
    Q_OBJECT
public:
    using Search = std::function<void(const QString &)>;
    using Busy = std::function<bool()>;

    RBSearchCoalescer(Search search, Busy busy, QObject *parent = nullptr);
    void request(const QString &text);
    bool isWaiting() const { return waiting_; }

    static constexpr int PollInterval = 16;   // milliseconds, one frame

private:
    void poll();

    Search search_;
    Busy busy_;
    QString pending_;
    bool waiting_ = false;
    QTimer timer_;
};

class RBSearchWindow : public QWidget {
    Q_OBJECT
public:
    // content is the window's frame in Qt screen coordinates (the floating variant) or its
    // content size (the stand-alone one).
    RBSearchWindow(const QRect &content, bool independent);
    ~RBSearchWindow() override;

    bool isIndependent() const { return independent_; }
    QString stringValue() const { return stringValue_; }
    // Stores the text (a null string as the empty one) and searches for it.
    void setStringValue(const QString &text);
    MySearchField *searchBox() const { return searchBox_; }
    void setSearchBox(MySearchField *field) { searchBox_ = field; }

    // Fades out within 0.1 s and closes 0.2 s later; at once without a compositor.
    void fadeOutAndClose();
    bool isClosing() const { return closing_; }

    // What a search runs; by default the document controller's findNotes, coalesced while
    // notes animate. Tests replace it (an empty function restores the default).
    using Search = std::function<void(const QString &)>;
    static void setSearchForTesting(Search search);

    static constexpr int FadeMilliseconds = 100;
    static constexpr int CloseMilliseconds = 200;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool independent_;
    RBSearchCoalescer *coalescer_ = nullptr;
    QString stringValue_;
    QPointer<MySearchField> searchBox_;
    bool closing_ = false;
    bool wasActive_ = false;
};

// The view of the status menu's Find Notes item: a picture of a search field, covered by a
// button that opens the floating search window over the item.
class RBSearchMenuItemView : public QWidget, public RBSearchFieldDelegate {
    Q_OBJECT
public:
    explicit RBSearchMenuItemView(QWidget *parent = nullptr);
    ~RBSearchMenuItemView() override;

    // Opens the floating window over the item and closes the menus it is in.
    void focus();
    // Makes and shows a search window over frame (Qt screen coordinates), returns its field.
    static MySearchField *openSearchWindow(bool independent, const QRect &frame);
    bool searchShouldEnd(MySearchField *field) override;

    RBSearchWindow *searchWindow() const { return searchWindow_; }
    QPushButton *activatingButton() const { return activatingButton_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLineEdit *picture_ = nullptr;
    QPushButton *activatingButton_ = nullptr;
    QPointer<RBSearchWindow> searchWindow_;
};
