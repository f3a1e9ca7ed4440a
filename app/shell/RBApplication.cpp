/*
 * Each link action passes one RBLinks address to RBLinks::openURL; the functions are static and
 * need no application object.
 */
#include "app/shell/RBApplication.h"

#include "app/settings/RBLinks.h"
#include "platform/defaults/UserDefaults.h"

void RBApplication::showWebsite() { RBLinks::openURL(RBLinks::websiteURL()); }
void RBApplication::showHelp() { RBLinks::openURL(RBLinks::helpVideoURL()); }
void RBApplication::showMacAppStore() { RBLinks::openURL(RBLinks::storePageURL()); }
void RBApplication::showiOSVersion() { RBLinks::openURL(RBLinks::iOSVersionURL()); }

// Opens the same address as showiOSVersion, but also records the request. The flag is stored
// without looking at whether the page opened.
void RBApplication::downloadiPhoneVersion()
{
    RBLinks::openURL(RBLinks::iOSVersionURL());
    platform::UserDefaults::standard().setBool(QStringLiteral("DownloadedIOSVersion"), true);
}

void RBApplication::getDropbox() { RBLinks::openURL(RBLinks::fileSyncReferralURL()); }
void RBApplication::getQuillet() { RBLinks::openURL(RBLinks::quilletStoreURL()); }
