/*
 * Shows one alert at a time in a popover beside a view. A new alert displaces the one on screen
 * onto a stack, and answering an alert runs its completion and then brings back the latest
 * displaced one. All functions share a single static state without locking, so they belong on the
 * GUI thread like the widgets they use.
 */
#include "app/windows/AlertPopover.h"

#include "app/windows/NotePopover.h"
#include "platform/bundle/Bundle.h"
#include "platform/screens/ScreenList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

constexpr int alertWidth = 280;

// Outlives its popover: a displaced alert keeps its texts and completion here and gets a new
// popover when it returns. The QPointers become null when their widgets are deleted elsewhere.
struct Entry {
    platform::AlertSpec alert;
    QPointer<QWidget> view;
    AlertPopover::Completion completion;
    QPointer<NotePopover> popover;
};

// The shown entry is never in waiting as well; waiting is filled and emptied at its back.
struct State {
    std::vector<std::shared_ptr<Entry>> waiting;
    std::shared_ptr<Entry> shown;
};

State &state()
{
    static State s;
    return s;
}

void dropPopover(Entry &entry)
{
    if (!entry.popover)
        return;
    entry.popover->close();
    // It may be the popover whose button is being clicked.
    entry.popover->deleteLater();
    entry.popover = nullptr;
}

void show(const std::shared_ptr<Entry> &entry);

void checkForPreviouslyShownAlerts()
{
    State &s = state();
    while (!s.shown && !s.waiting.empty()) {
        // If B displaced A and C displaced B, answering C brings back B, and answering B brings
        // back A. An entry whose view has gone is dropped without its completion running.
        std::shared_ptr<Entry> entry = s.waiting.back();
        s.waiting.pop_back();
        if (entry->view)
            show(entry);
    }
}

void answer(const std::weak_ptr<Entry> &weak, int index)
{
    State &s = state();
    // The lock fails for a button of a discarded alert. While it holds, it keeps the entry alive
    // through the completion, after shown has let go of it.
    const std::shared_ptr<Entry> entry = weak.lock();
    // Only the alert on screen answers, and only once.
    if (!entry || s.shown != entry)
        return;
    s.shown.reset();
    dropPopover(*entry);
    // Taken down before the completion runs, so that an alert the completion shows does not
    // displace this answered one.
    if (entry->completion)
        entry->completion(AlertPopover::FirstButtonReturn + index);
    // If the completion has shown another alert, this does nothing, and the waiting ones come back
    // after that alert is answered.
    checkForPreviouslyShownAlerts();
}

std::unique_ptr<QWidget> makeContent(const std::shared_ptr<Entry> &entry, QPushButton **firstButton)
{
    auto content = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(content.get());
    layout->setContentsMargins(16, 14, 16, 12);
    layout->setSpacing(8);
    auto *message = new QLabel(entry->alert.title);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setWordWrap(true);
    layout->addWidget(message);
    if (!entry->alert.text.isEmpty()) {
        auto *informative = new QLabel(entry->alert.text);
        informative->setWordWrap(true);
        layout->addWidget(informative);
    }
    QStringList titles = entry->alert.buttons;
    if (titles.isEmpty())
        titles << platform::localized(QStringLiteral("OK"));
    // The first button is the default one and sits rightmost.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    const std::weak_ptr<Entry> weak = entry;
    // Adding from last to first puts button 0 at the end of the row, while i stays the index in
    // the caller's list that the completion receives.
    for (qsizetype i = titles.size() - 1; i >= 0; --i) {
        auto *button = new QPushButton(titles.at(i));
        button->setObjectName(QStringLiteral("alertButton%1").arg(i));
        QObject::connect(button, &QPushButton::clicked, button, [weak, i] { answer(weak, int(i)); });
        row->addWidget(button);
        if (i == 0) {
            button->setAutoDefault(true);
            button->setDefault(true);
            *firstButton = button;
        }
    }
    // The buttons have no parent until now; adding the row hands them to content, which then
    // deletes them.
    layout->addLayout(row);
    return content;
}

void show(const std::shared_ptr<Entry> &entry)
{
    State &s = state();
    if (s.shown) {
        // The displaced alert is still unanswered, so its completion stays pending.
        s.waiting.push_back(s.shown);
        dropPopover(*s.shown);
    }
    s.shown = entry;

    QPushButton *first = nullptr;
    std::unique_ptr<QWidget> content = makeContent(entry, &first);
    QLayout *layout = content->layout();
    // Wrapped labels grow taller as they get narrower, so the height is asked for at the fixed
    // width. This must happen before content is moved away.
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(alertWidth) : content->sizeHint().height();
    auto *popover = new NotePopover(true);
    popover->setContent(std::move(content));
    popover->setContentSize(QSizeF(alertWidth, height));
    entry->popover = popover;

    // Not checked here: both callers make sure the view exists before they call.
    QWidget *view = entry->view;
    const QRectF rect(view->mapToGlobal(QPointF(0, 0)), QSizeF(view->size()));
    popover->showRelativeToRect(platform::ScreenList::fromQt(rect), NotePopover::Side::Above);
    if (first)
        first->setFocus(Qt::OtherFocusReason);
}

} // namespace

void AlertPopover::runAsPopover(const platform::AlertSpec &alert, QWidget *view, Completion completion)
{
    // Without a view nothing is shown and the completion never runs.
    if (!view)
        return;
    auto entry = std::make_shared<Entry>();
    entry->alert = alert;
    entry->view = view;
    entry->completion = std::move(completion);
    show(entry);
}

NotePopover *AlertPopover::shownPopover()
{
    const State &s = state();
    return s.shown ? s.shown->popover.data() : nullptr;
}

int AlertPopover::waitingCount()
{
    return int(state().waiting.size());
}

void AlertPopover::discardAll()
{
    State &s = state();
    if (s.shown)
        dropPopover(*s.shown);
    // Releasing the entries drops their completions without calling them.
    s.shown.reset();
    s.waiting.clear();
}
