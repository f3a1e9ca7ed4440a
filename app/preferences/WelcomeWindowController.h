#pragma once

// The first-run welcome window: the application's icon and welcome line, a tutorial video to
// open in the web browser, and whether to start at login. The start button applies the login
// choice and closes the window; closing it any other way changes nothing.

#include <QPointer>

#include <memory>

class MyCustomCheckboxCell;
class QLabel;
class QPushButton;
class QWidget;

class WelcomeWindowController {
public:
    WelcomeWindowController();
    ~WelcomeWindowController();
    WelcomeWindowController(const WelcomeWindowController &) = delete;
    WelcomeWindowController &operator=(const WelcomeWindowController &) = delete;

    QWidget *window() const { return window_.get(); }
    void centerWindow();
    void showWindow();
    bool isShown() const;

    // Opens the tutorial video; the window stays.
    void showTutorial();
    // Launch at login exactly when the login button is on, then closes the window.
    void start();

    QLabel *iconView() const { return iconView_; }
    QLabel *titleLabel() const { return titleLabel_; }
    QLabel *tutorialLabel() const { return tutorialLabel_; }
    QLabel *loginLabel() const { return loginLabel_; }
    QPushButton *startButton() const { return startButton_; }
    QPushButton *tutorialButton() const { return tutorialButton_; }
    MyCustomCheckboxCell *loginButton() const { return loginButton_; }

private:
    void windowDidLoad();

    std::unique_ptr<QWidget> window_;
    QLabel *iconView_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLabel *tutorialLabel_ = nullptr;
    QLabel *loginLabel_ = nullptr;
    QPushButton *startButton_ = nullptr;
    QPushButton *tutorialButton_ = nullptr;
    MyCustomCheckboxCell *loginButton_ = nullptr;
};
