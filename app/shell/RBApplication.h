#pragma once

#include "platform/app/Application.h"

// The application object of Skerrit, with the link actions; each opens one address in the
// desktop's web browser.
class RBApplication : public platform::Application {
public:
    using platform::Application::Application;

    static void showWebsite();
    static void showHelp();
    static void showMacAppStore();
    static void showiOSVersion();
    static void downloadiPhoneVersion();   // also stores YES under "DownloadedIOSVersion"
    static void getDropbox();
    static void getQuillet();
};
