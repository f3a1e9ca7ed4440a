/*
 * Lets the user record the global shortcuts and choose the edge for new notes, and keeps both in
 * step with the stored defaults. A recorder first asks acceptsCombination, which refuses fixed
 * combinations; an accepted change reaches shortcutRecorderDidChange, which clears overlapping
 * recorders, stores the result, updates GlobalShortcutService and marks failures. Observers carry
 * changes made elsewhere back into the controls. A notice laid over the whole pane is shown or
 * hidden by updateView, which has to be called from outside.
 */
#include "app/preferences/PreferenceKeyBindingViewController.h"

#include "app/preferences/ShortcutRecorder.h"
#include "app/settings/AppGlobals.h"
#include "app/settings/GlobalShortcutService.h"
#include "app/settings/SettingsTable.h"
#include "platform/app/SystemVersion.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

constexpr int PaneWidth = 560;

// The number is cut to a whole one first, so the test means 1000 or more: 999.95 becomes 999 and
// fails, 1000.2 becomes 1000 and passes.
bool isMavericksOrLater()
{
    return std::floor(platform::SystemVersion::foundationVersionNumber()) > 999.9;
}

} // namespace

PreferenceKeyBindingViewController::PreferenceKeyBindingViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreferenceKeyBindingViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);

    auto *description = new QLabel(keyBindingDescriptionLabel(), this);
    description->setWordWrap(true);
    layout->addWidget(description);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The position in this array is the shortcut's index and selects its settings key through
    // defaultsKey, so reordering the captions would attach them to the wrong shortcuts.
    const QString labels[ShortcutCount] = {bringAllToFrontLabel(), expandAllLabel(), findNotesLabel(), newNoteLabel()};
    for (int n = 0; n < ShortcutCount; ++n) {
        auto *recorder = new ShortcutRecorder(this);
        recorder->setObjectName(QStringLiteral("shortcutControl%1").arg(n + 1));
        // The stored value goes in before the signal is connected, so loading it cannot be taken
        // for a new recording and written back.
        recorder->setObjectValue(defaults().objectForKey(defaultsKey(n)));
        recorder->setValidator([this, recorder](const platform::KeyCombination &c) { return acceptsCombination(recorder, c); });
        connect(recorder, &ShortcutRecorder::shortcutChanged, this, &PreferenceKeyBindingViewController::shortcutRecorderDidChange);
        shortcutControls_[size_t(n)] = recorder;
        form->addRow(labels[n], recorder);
    }
    layout->addLayout(form);

    refusalField_ = new QLabel(this);
    refusalField_->setObjectName(QStringLiteral("refusalField"));
    refusalField_->setWordWrap(true);
    refusalField_->setAlignment(Qt::AlignCenter);
    layout->addWidget(refusalField_);

    noteOptionBox_ = new QGroupBox(newNoteLocationLabel(), this);
    noteOptionBox_->setObjectName(QStringLiteral("noteOptionBox"));
    auto *boxLayout = new QHBoxLayout(noteOptionBox_);
    edgeChoice_ = new QComboBox(noteOptionBox_);
    edgeChoice_->addItems(contents());
    const qint64 anchor = SettingsTable::checkedInteger(SettingsTable::KeyDefaultNewNoteAnchor);
    // The stored integer is used directly as the index in the list.
    edgeChoice_->setCurrentIndex(int(anchor));
    // activated fires for a choice by the user and not for setCurrentIndex, so the observer in
    // followDefaults can move the selection without causing another write.
    connect(edgeChoice_, &QComboBox::activated, this,
            [](int index) { defaults().setInteger(SettingsTable::KeyDefaultNewNoteAnchor, index); });
    boxLayout->addWidget(edgeChoice_);
    boxLayout->addStretch(1);
    layout->addWidget(noteOptionBox_);
    layout->addStretch(1);

    // The notice: kept while it is not shown.
    mavericksView_ = new QWidget(this);
    mavericksView_->setObjectName(QStringLiteral("mavericksView"));
    mavericksView_->setAutoFillBackground(true);
    auto *noticeLayout = new QVBoxLayout(mavericksView_);
    noticeLayout->setContentsMargins(40, 20, 40, 20);
    messageField_ = new QLabel(mavericksView_);
    messageField_->setWordWrap(true);
    messageField_->setAlignment(Qt::AlignCenter);
    noticeLayout->addWidget(messageField_);
    mavericksView_->hide();

    resize(PaneWidth, sizeHint().height());
    // Read once: switching text notes on later brings the box back only in a new pane.
    if (!notesFeatureEnabled) {
        // The pane was sized with the box still in it, so the box's height is taken off again once
        // it is hidden.
        const int boxHeight = noteOptionBox_->sizeHint().height();
        noteOptionBox_->hide();
        resize(width(), height() - boxHeight);
    }

    showGrabFailures();
    followDefaults();
}

// The callbacks capture this and must not outlive the pane.
PreferenceKeyBindingViewController::~PreferenceKeyBindingViewController()
{
    for (int token : std::as_const(observerTokens_))
        defaults().removeObserver(token);
}

// Indexes here start at 0 and the settings keys at 1, so n = 0 gives shortcutKey(1).
QString PreferenceKeyBindingViewController::defaultsKey(int n)
{
    return SettingsTable::shortcutKey(n + 1);
}

// The order is part of the stored format: 0 is Bottom, 1 Top, 2 Left and 3 Right. Moving an entry
// would change the meaning of values already saved.
QStringList PreferenceKeyBindingViewController::contents()
{
    return {platform::localized(QStringLiteral("Bottom")), platform::localized(QStringLiteral("Top")),
            platform::localized(QStringLiteral("Left")), platform::localized(QStringLiteral("Right"))};
}

// Asks isHidden and not isVisible, which would also be false while the pane itself is off the
// screen.
bool PreferenceKeyBindingViewController::isNoticeShown() const
{
    return !mavericksView_->isHidden();
}

QString PreferenceKeyBindingViewController::refusalMessage() const
{
    return refusalField_->text();
}

// Brings the notice in line with the current permission. Below the required system version it
// returns early and the notice stays hidden as built; above it, each call may show or remove the
// notice, and a notice already up is left alone.
void PreferenceKeyBindingViewController::updateView()
{
    if (!isMavericksOrLater())
        return;
    if (GlobalShortcutService::trusted()) {
        mavericksView_->hide();
        return;
    }
    if (isNoticeShown())
        return;
    messageField_->setText(platform::localized(QStringLiteral("MavericksKeyBindingMessage")));
    // The notice is in no layout, so it is sized by hand to cover the pane and raised above the
    // controls.
    mavericksView_->setGeometry(rect());
    mavericksView_->raise();
    mavericksView_->show();
}

void PreferenceKeyBindingViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps the notice covering the pane at every size, hidden or not. The widget must therefore
    // exist before the first resize event arrives.
    mavericksView_->setGeometry(rect());
}

// A fixed key is never taken; a combination another recorder has moves to this one.
bool PreferenceKeyBindingViewController::acceptsCombination(const ShortcutRecorder *, const platform::KeyCombination &combination)
{
    for (const platform::KeyCombination &fixed : GlobalShortcutService::fixedCombinations()) {
        if (GlobalShortcutService::overlap(combination, fixed)) {
            // The message names the fixed combination that was hit, which can differ from the
            // recorded one, since the test is for overlap and not equality.
            refusalField_->setText(platform::localized(QStringLiteral("Shortcut Reserved %@"))
                                       .replace(QStringLiteral("%@"),
                                                platform::KeyMap::displayName(fixed.keyCode, fixed.modifierFlags)));
            return false;
        }
    }
    // An accepted combination removes the message left by an earlier refusal.
    refusalField_->clear();
    return true;
}

// Stores a new recording and makes it unique. If shortcut 1 records what shortcut 3 holds,
// recorder 3 is emptied and its key removed before the value is stored for shortcut 1. A cleared
// recorder has no combination and so displaces nothing.
void PreferenceKeyBindingViewController::shortcutRecorderDidChange(ShortcutRecorder *sender)
{
    const std::optional<platform::KeyCombination> recorded = sender->combination();
    int changed = -1;
    for (int n = 0; n < ShortcutCount; ++n) {
        ShortcutRecorder *recorder = shortcutControls_[size_t(n)];
        if (recorder == sender) {
            changed = n;
            continue;
        }
        const std::optional<platform::KeyCombination> other = recorder->combination();
        if (recorded && other && GlobalShortcutService::overlap(*recorded, *other)) {
            recorder->setObjectValue(QVariant());
            defaults().removeObject(defaultsKey(n));
        }
    }
    // A sender that is not among the pane's recorders has no key to be stored under.
    if (changed < 0)
        return;
    defaults().setObject(defaultsKey(changed), sender->objectValue());
    // Called once, after the removals and the new value are written, so the service never works on
    // a half-changed set. The failure marks come last because they depend on its outcome.
    GlobalShortcutService::update();
    showGrabFailures();
}

// Sets the mark on each recorder both ways, so a failure that has been resolved is cleared too. An
// empty recorder is never marked.
void PreferenceKeyBindingViewController::showGrabFailures()
{
    const QList<platform::KeyCombination> taken = GlobalShortcutService::taken();
    for (ShortcutRecorder *recorder : shortcutControls_) {
        const std::optional<platform::KeyCombination> combination = recorder->combination();
        recorder->setFailed(combination && taken.contains(*combination));
    }
}

void PreferenceKeyBindingViewController::followDefaults()
{
    for (int n = 0; n < ShortcutCount; ++n) {
        observerTokens_.append(defaults().addObserver(defaultsKey(n), [this, n](const QString &, const QVariant &value) {
            ShortcutRecorder *recorder = shortcutControls_[size_t(n)];
            // The pane's own writes come back through this observer; the comparison keeps a
            // recorder that already holds the value from being set again.
            if (recorder->objectValue() != value)
                recorder->setObjectValue(value);
            showGrabFailures();
        }));
    }
    observerTokens_.append(defaults().addObserver(SettingsTable::KeyDefaultNewNoteAnchor, [this](const QString &, const QVariant &) {
        // The value is read again through checkedInteger, as in the constructor, and not taken
        // from the raw one delivered.
        edgeChoice_->setCurrentIndex(int(SettingsTable::checkedInteger(SettingsTable::KeyDefaultNewNoteAnchor)));
    }));
}

// This lookup key is a symbolic name, while the captions below use their English text as the key,
// so rewording one of those here would break its lookup.
QString PreferenceKeyBindingViewController::keyBindingDescriptionLabel() const
{
    return platform::localized(QStringLiteral("keyBindingDescriptionLabel"));
}

QString PreferenceKeyBindingViewController::bringAllToFrontLabel() const
{
    return platform::localized(QStringLiteral("Bring to Front"));
}

QString PreferenceKeyBindingViewController::expandAllLabel() const
{
    return platform::localized(QStringLiteral("Expand All"));
}

QString PreferenceKeyBindingViewController::findNotesLabel() const
{
    return platform::localized(QStringLiteral("Find Notes"));
}

QString PreferenceKeyBindingViewController::newNoteLabel() const
{
    return platform::localized(QStringLiteral("New Note"));
}

QString PreferenceKeyBindingViewController::newNoteLocationLabel() const
{
    return platform::localized(QStringLiteral("New Note Location"));
}
