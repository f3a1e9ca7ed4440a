#include "app/preferences/WelcomeWindowController.h"

#include <QDebug>

void WelcomeWindowController::showWindow()
{
    shown_ = true;
    qInfo("welcome: first run");
}
