/*
 * Builds one window in the constructor and then waits for its two buttons. windowDidLoad makes the
 * labels and buttons children of the window and keeps plain pointers to them, so those pointers
 * are valid exactly as long as window_ is. The tutorial button opens a web address and leaves the
 * window up; the start button hands the checkbox state to PreferenceController, stores what the
 * login items report afterwards and closes the window. Centring and showing are separate calls
 * left to the owner.
 */
#include "app/preferences/WelcomeWindowController.h"

#include "app/preferences/MyCustomCheckboxCell.h"
#include "app/settings/PreferenceController.h"
#include "app/settings/Q4Manager.h"
#include "app/settings/RBLinks.h"
#include "app/settings/SettingsTable.h"
#include "platform/bundle/Bundle.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/loginitems/LoginItems.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int WindowWidth = 520;
constexpr int WindowHeight = 380;
constexpr int IconSide = 96;

// The size is in pixels, so the text keeps its proportion to the fixed window size. Word wrap lets
// a long translation grow downwards instead of running past the margin.
QLabel *makeLabel(QWidget *parent, int pixelSize, bool bold)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

QString text(const char *key)
{
    return platform::Bundle::main().localizedString(QString::fromUtf8(key), QStringLiteral(""));
}

} // namespace

WelcomeWindowController::WelcomeWindowController()
    : window_(std::make_unique<QWidget>(nullptr, Qt::Window))
{
    window_->setObjectName(QStringLiteral("WelcomeWindowController"));
    window_->setFixedSize(WindowWidth, WindowHeight);
    windowDidLoad();
}

// Defined here because the header only forward-declares QWidget, and unique_ptr needs the complete
// type to delete it.
WelcomeWindowController::~WelcomeWindowController() = default;

// Must run only once: a second run would add a second set of children, and Qt refuses a second
// layout on the same widget.
void WelcomeWindowController::windowDidLoad()
{
    QWidget *w = window_.get();
    // A dark page, so the white pill and its title show.
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, QColor(38, 44, 56));
    // The labels created below inherit this palette, so their text turns white without being set
    // one by one.
    palette.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
    w->setWindowTitle(Q4Manager().displayName());

    auto *layout = new QVBoxLayout(w);
    layout->setContentsMargins(30, 24, 30, 24);
    layout->setSpacing(12);

    iconView_ = new QLabel(w);
    iconView_->setAlignment(Qt::AlignCenter);
    const QIcon icon = Q4Manager().appIcon();
    // Without an icon the label stays empty but keeps its place at the top of the layout.
    if (!icon.isNull())
        iconView_->setPixmap(icon.pixmap(IconSide, IconSide));
    layout->addWidget(iconView_);

    titleLabel_ = makeLabel(w, 20, true);
    titleLabel_->setText(text("Welcome Message"));
    layout->addWidget(titleLabel_);

    tutorialLabel_ = makeLabel(w, 13, false);
    tutorialLabel_->setText(text("Do you want to watch quick tutorial video?  It will be opened in your web browser."));
    layout->addWidget(tutorialLabel_);
    auto *tutorialRow = new QHBoxLayout;
    tutorialButton_ = new QPushButton(platform::localized(QStringLiteral("Watch Tutorial")), w);
    tutorialButton_->setObjectName(QStringLiteral("tutorialButton"));
    // Equal stretches on both sides keep the button at its natural width in the middle of the row.
    tutorialRow->addStretch(1);
    tutorialRow->addWidget(tutorialButton_);
    tutorialRow->addStretch(1);
    layout->addLayout(tutorialRow);

    loginLabel_ = makeLabel(w, 13, false);
    loginLabel_->setText(text("Do you want to start on launch?"));
    layout->addWidget(loginLabel_);
    auto *loginRow = new QHBoxLayout;
    loginButton_ = new MyCustomCheckboxCell(platform::localized(QStringLiteral("Start at Login")), w);
    loginButton_->setObjectName(QStringLiteral("loginButton"));
    loginRow->addStretch(1);
    loginRow->addWidget(loginButton_);
    loginRow->addStretch(1);
    layout->addLayout(loginRow);

    // Takes up the spare height, which pushes the start button to the bottom; its row has a
    // stretch only in front, so it sits at the right.
    layout->addStretch(1);
    auto *startRow = new QHBoxLayout;
    startButton_ = new QPushButton(text("Skip Tutorial"), w);
    startButton_->setObjectName(QStringLiteral("startButton"));
    startButton_->setDefault(true);
    startRow->addStretch(1);
    startRow->addWidget(startButton_);
    layout->addLayout(startRow);

    // The window is the context object, so both connections end with it and the captured this is
    // not used after the controller is gone.
    QObject::connect(tutorialButton_, &QPushButton::clicked, w, [this] { showTutorial(); });
    QObject::connect(startButton_, &QPushButton::clicked, w, [this] { start(); });
}

// Uses the area left free by panels and docks. With 1920 x 1040 free at the origin, a 520 x 380
// frame lands at (700, 330). Without a screen the window stays where it is.
void WelcomeWindowController::centerWindow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window_->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
}

void WelcomeWindowController::showWindow()
{
    window_->show();
    // Showing a window that is already visible does not bring it forward, so it is raised and
    // activated as well.
    window_->raise();
    window_->activateWindow();
}

bool WelcomeWindowController::isShown() const
{
    return window_->isVisible();
}

void WelcomeWindowController::showTutorial()
{
    // The address comes from a string table: only a secure web page is opened.
    const QUrl url = RBLinks::helpVideoURL();
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
        RBLinks::openURL(url);
}

void WelcomeWindowController::start()
{
    PreferenceController::sharedPreferenceController().setLaunchOnStartup(loginButton_->isChecked());
    // What the login items hold, not what was asked: a failed registration must not read as on.
    const QString launcher = PreferenceController::launcherIdentifierFor(Q4Manager().bundleID());
    // The identifier is computed the same way as in setLaunchOnStartup, so the question concerns
    // the entry that was just switched.
    platform::UserDefaults::standard().setBool(SettingsTable::KeyLaunchOnStartup, platform::LoginItems::isEnabled(launcher));
    window_->close();
}
