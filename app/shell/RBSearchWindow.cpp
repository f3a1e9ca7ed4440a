#include "app/shell/RBSearchWindow.h"

#include "app/settings/Q4Manager.h"
#include "app/storage/RBDocument.h"
#include "app/storage/RBEdgeDocumentController.h"
#include "app/windows/RBWindowController.h"
#include "platform/bundle/Bundle.h"
#include "platform/windows/Window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace {

RBSearchWindow::Search &searchOverride()
{
    static RBSearchWindow::Search search;
    return search;
}

void findNotes(const QString &text)
{
    if (RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController())
        controller->findNotes(text);
}

bool notesAnimating()
{
    RBEdgeDocumentController *controller = RBEdgeDocumentController::sharedDocumentController();
    if (!controller)
        return false;
    for (RBDocument *document : controller->noteDocuments()) {
        if (const auto *window = dynamic_cast<const RBWindowController *>(document->windowController()); window && window->isAnimating())
            return true;
    }
    return false;
}

QString placeholder()
{
    return platform::localized(QStringLiteral("Find Notes"));
}

} // namespace

// The field

MySearchField::MySearchField(QWidget *parent) : QLineEdit(parent)
{
    setPlaceholderText(placeholder());
    setClearButtonEnabled(true);
}

bool MySearchField::performKeyEquivalent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Escape || !text().isEmpty())
        return false;
    if (!delegate_ || !delegate_->searchShouldEnd(this))
        setText(QString());
    return true;
}

void MySearchField::keyPressEvent(QKeyEvent *event)
{
    if (performKeyEquivalent(event)) {
        event->accept();
        return;
    }
    // Escape in a field with text empties it, as a search field does; the search goes on.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clear();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// Coalescing

RBSearchCoalescer::RBSearchCoalescer(Search search, Busy busy, QObject *parent)
    : QObject(parent), search_(std::move(search)), busy_(std::move(busy))
{
    timer_.setInterval(PollInterval);
    connect(&timer_, &QTimer::timeout, this, &RBSearchCoalescer::poll);
}

void RBSearchCoalescer::request(const QString &text)
{
    pending_ = text;
    if (waiting_)
        return;
    if (busy_ && busy_()) {
        waiting_ = true;
        timer_.start();
        return;
    }
    search_(pending_);
}

void RBSearchCoalescer::poll()
{
    if (busy_ && busy_())
        return;
    timer_.stop();
    waiting_ = false;
    search_(pending_);
}

// The window

RBSearchWindow::RBSearchWindow(const QRect &content, bool independent) : QWidget(nullptr), independent_(independent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    if (independent) {
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
        setWindowTitle(Q4Manager().displayName());
        setWindowIcon(QApplication::windowIcon());
        resize(content.size());
    } else {
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setGeometry(content);
    }
    // Opening any of our menus closes the search.
    qApp->installEventFilter(this);

    coalescer_ = new RBSearchCoalescer(
        [](const QString &text) {
            if (searchOverride())
                searchOverride()(text);
            else
                findNotes(text);
        },
        [] { return !searchOverride() && notesAnimating(); }, this);
}

RBSearchWindow::~RBSearchWindow()
{
    qApp->removeEventFilter(this);
}

void RBSearchWindow::setSearchForTesting(Search search)
{
    searchOverride() = std::move(search);
}

void RBSearchWindow::setStringValue(const QString &text)
{
    stringValue_ = text.isNull() ? QStringLiteral("") : text;
    coalescer_->request(stringValue_);
}

void RBSearchWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (searchBox_)
        searchBox_->setGeometry(10, searchBox_->y(), width() - 20, searchBox_->height());
}

void RBSearchWindow::fadeOutAndClose()
{
    if (closing_)
        return;
    closing_ = true;
    if (!platform::Window::hasCompositor() || !isVisible()) {
        close();
        return;
    }
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(FadeMilliseconds);
    fade->setEndValue(0.0);
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    QTimer::singleShot(CloseMilliseconds, this, &QWidget::close);
}

bool RBSearchWindow::event(QEvent *event)
{
    // Only a window that had the keyboard loses it.
    if (event->type() == QEvent::WindowActivate)
        wasActive_ = true;
    else if (event->type() == QEvent::WindowDeactivate && wasActive_ && isVisible())
        fadeOutAndClose();
    return QWidget::event(event);
}

bool RBSearchWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show && qobject_cast<QMenu *>(watched))
        fadeOutAndClose();
    return QWidget::eventFilter(watched, event);
}

// The menu item's view

RBSearchMenuItemView::RBSearchMenuItemView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(100, 30);
    setMinimumSize(100, 30);
    picture_ = new QLineEdit(this);
    picture_->setPlaceholderText(placeholder());
    picture_->setFocusPolicy(Qt::NoFocus);
    picture_->setReadOnly(true);
    activatingButton_ = new QPushButton(this);
    activatingButton_->setFlat(true);
    activatingButton_->setFocusPolicy(Qt::NoFocus);
    activatingButton_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    connect(activatingButton_, &QPushButton::clicked, this, &RBSearchMenuItemView::focus);
    resizeEvent(nullptr);
}

RBSearchMenuItemView::~RBSearchMenuItemView()
{
    if (searchWindow_ && searchWindow_->searchBox())
        searchWindow_->searchBox()->setDelegate(nullptr);
}

void RBSearchMenuItemView::resizeEvent(QResizeEvent *)
{
    picture_->setGeometry(10, height() - 3 - 22, width() - 20, 22);
    activatingButton_->setGeometry(0, 0, width(), height());
}

void RBSearchMenuItemView::focus()
{
    const QRect frame(activatingButton_->mapToGlobal(QPoint(0, 0)), activatingButton_->size());
    // The status menu closes (without animation) before the window opens, so that its closing
    // does not take the keyboard from the new window.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *menu = qobject_cast<QMenu *>(w))
            menu->hide();
    }
    MySearchField *field = openSearchWindow(false, frame);
    field->setDelegate(this);
    searchWindow_ = qobject_cast<RBSearchWindow *>(field->window());
    searchWindow_->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
}

MySearchField *RBSearchMenuItemView::openSearchWindow(bool independent, const QRect &frame)
{
    // The floating window overlaps the item by 4 points above and below.
    const QRect content = independent ? frame : frame.adjusted(0, -4, 0, 4);
    auto *window = new RBSearchWindow(content, independent);
    auto *field = new MySearchField(window);
    field->setFrame(true);
    const int fieldHeight = 22;
    // 8 points above the bottom of the floating window; centred in the stand-alone one.
    const int top = independent ? (content.height() - fieldHeight) / 2 : content.height() - 8 - fieldHeight;
    field->setGeometry(10, top, content.width() - 20, fieldHeight);
    window->setSearchBox(field);
    QObject::connect(field, &QLineEdit::textChanged, window, &RBSearchWindow::setStringValue);
    window->show();
    window->raise();
    window->activateWindow();
    if (QWindow *handle = window->windowHandle())
        handle->requestActivate();
    field->setFocus(Qt::OtherFocusReason);
    return field;
}

bool RBSearchMenuItemView::searchShouldEnd(MySearchField *field)
{
    if (searchWindow_)
        searchWindow_->fadeOutAndClose();
    searchWindow_.clear();
    return true;
}
