/*
 * Forwards static calls to one registered service and answers from fallbacks while there is none.
 * Only the pointer is stored, so whoever registers a service must unregister it before destroying
 * it. The fixed combinations and the overlap test work without a service.
 */
#include "app/settings/GlobalShortcutService.h"

#include <QGuiApplication>

namespace {

GlobalShortcutService *&sharedService()
{
    static GlobalShortcutService *service = nullptr;
    return service;
}

} // namespace

void GlobalShortcutService::setShared(GlobalShortcutService *service)
{
    sharedService() = service;
}

GlobalShortcutService *GlobalShortcutService::shared()
{
    return sharedService();
}

void GlobalShortcutService::update()
{
    if (GlobalShortcutService *service = shared())
        service->updateGlobalShortcut();
}

bool GlobalShortcutService::trusted()
{
    if (const GlobalShortcutService *service = shared())
        return service->isTrusted();
    // Any other platform name, such as "wayland", gives false.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

QList<platform::KeyCombination> GlobalShortcutService::taken()
{
    if (const GlobalShortcutService *service = shared())
        return service->takenCombinations();
    return {};
}

void GlobalShortcutService::suspend(bool suspended)
{
    if (GlobalShortcutService *service = shared())
        service->setSuspended(suspended);
}

QList<platform::KeyCombination> GlobalShortcutService::fixedCombinations()
{
    namespace KeyMap = platform::KeyMap;
    // Key codes in the order of the header's list: 34 is I, 46 M, 13 W and 15 R.
    return {{34, KeyMap::CommandKeyMask | KeyMap::ShiftKeyMask},
            {46, KeyMap::CommandKeyMask},
            {13, KeyMap::CommandKeyMask},
            {15, KeyMap::CommandKeyMask | KeyMap::AlternateKeyMask}};
}

bool GlobalShortcutService::overlap(const platform::KeyCombination &a, const platform::KeyCombination &b)
{
    if (a.keyCode != b.keyCode)
        return false;
    const unsigned x = a.modifierFlags & platform::KeyMap::ModifierMask;
    const unsigned y = b.modifierFlags & platform::KeyMap::ModifierMask;
    // True when one modifier set contains the other. Command and Command-Shift overlap;
    // Command-Shift and Command-Option share only Command, which equals neither, so they do not.
    return (x & y) == x || (x & y) == y;
}
