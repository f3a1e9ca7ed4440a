/*
 * Builds a read-only pane from a bundle in a single pass: loadView creates the widgets, loads the
 * credits into a text storage and fills the labels through Q4Manager. Nothing is refreshed
 * afterwards. The browser displays a document that belongs to the storage, and that ties the order
 * in which the two are destroyed.
 */
#include "app/preferences/PreferenceInfoViewController.h"

#include "app/settings/Q4Manager.h"
#include "platform/bundle/Bundle.h"
#include "platform/text/RtfReader.h"
#include "platform/text/TextStorage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

constexpr int PaneWidth = 560;
constexpr int PaneHeight = 360;
constexpr int IconSide = 96;

} // namespace

PreferenceInfoViewController::PreferenceInfoViewController(QWidget *parent)
    : PreferenceInfoViewController(platform::Bundle::main(), parent)
{
}

PreferenceInfoViewController::PreferenceInfoViewController(const platform::Bundle &bundle, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PreferenceInfoViewController"));
    loadView(bundle);
    resize(PaneWidth, PaneHeight);
}

// Both objects are children of the pane, so without the explicit delete their order would be left
// to QObject's cleanup. A child deleted by hand leaves its parent's list and is not deleted twice.
PreferenceInfoViewController::~PreferenceInfoViewController()
{
    // The view shows the storage's document: let go of it first.
    delete infoTextView_;
}

void PreferenceInfoViewController::loadView(const platform::Bundle &bundle)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    auto *header = new QHBoxLayout;
    appIconView_ = new QLabel(this);
    appIconView_->setFixedSize(IconSide, IconSide);
    header->addWidget(appIconView_);
    auto *texts = new QVBoxLayout;
    appNameLabel_ = new QLabel(this);
    QFont nameFont = appNameLabel_->font();
    nameFont.setBold(true);
    nameFont.setPixelSize(20);
    appNameLabel_->setFont(nameFont);
    appVersionLabel_ = new QLabel(this);
    appCopyrightLabel_ = new QLabel(this);
    appCopyrightLabel_->setWordWrap(true);
    for (QLabel *label : {appNameLabel_, appVersionLabel_, appCopyrightLabel_}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(label);
    }
    texts->addStretch(1);
    header->addLayout(texts, 1);
    layout->addLayout(header);

    credits_ = new platform::TextStorage(this);
    infoTextView_ = new QTextBrowser(this);
    // Otherwise a click on a link would make the browser load the target in place of the credits.
    infoTextView_->setOpenLinks(false);
    infoTextView_->setDocument(credits_->document());
    layout->addWidget(infoTextView_, 1);

    const QString path = bundle.pathForResource(QStringLiteral("Credits_VLT"), QStringLiteral("rtfd"));
    // A resource that is absent or cannot be read leaves the credits empty, and the rest of the
    // pane is still filled.
    if (!path.isEmpty()) {
        if (const std::optional<platform::AttributedString> text = platform::RtfReader::readPath(path))
            credits_->setAttributedString(*text);
    }
    infoTextView_->moveCursor(QTextCursor::Start);

    const Q4Manager info(bundle);
    const QIcon icon = info.appIcon();
    // With no icon the label stays blank but keeps its fixed 96 by 96 space, so the texts beside
    // it do not move.
    if (!icon.isNull())
        appIconView_->setPixmap(icon.pixmap(IconSide, IconSide));
    appNameLabel_->setText(info.displayName());
    appVersionLabel_->setText(info.versionString());
    appCopyrightLabel_->setText(info.copyrightString());
}
