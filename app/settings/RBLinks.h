#pragma once

// The addresses the application opens in a web browser, and the one way it opens them:
// through the desktop's URL handler (never a shell), for web and mail addresses only.

#include <QUrl>

#include <functional>

namespace RBLinks {

QUrl websiteURL();            // the string-table value of "PELLMOOR_WEBSITE"
QUrl helpVideoURL();          // the string-table value of "QUILLET_VIDEO_PATH"
QUrl storePageURL();          // this application's store page, in its web form
QUrl iOSVersionURL();         // the companion mobile application's store page
QUrl fileSyncReferralURL();   // the file-sync service's referral page
QUrl quilletStoreURL();       // the store page of the product with a fixed store identifier
QUrl releaseNoteURL();        // the maker's release-note text
QUrl themeEditorStoreURL();   // the store page of the companion theme editor
QUrl themeCollectionsURL();   // the web page about theme collections

// Opens the address with the desktop's handler; false (and nothing opened) for an empty
// address or one that is not http, https or mailto.
bool openURL(const QUrl &url);

// Tests: receives every address openURL would open. An empty function restores the desktop's.
void setOpenerForTesting(std::function<void(const QUrl &)> opener);

// The notice about the companion mobile application; its default button opens its store page.
void offerIOSVersion();

} // namespace RBLinks
