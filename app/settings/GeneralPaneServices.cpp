/*
 * Keeps one handler for each of two requests in function-local statics, which exist from their
 * first use, so registration does not depend on initialisation order. Registering again replaces
 * the handler, and an empty function removes it.
 */
#include "app/settings/GeneralPaneServices.h"

#include <utility>

namespace GeneralPaneServices {

namespace {

std::function<void()> &edgeEditor()
{
    static std::function<void()> editor;
    return editor;
}

std::function<void(bool)> &smallMenuIconHandler()
{
    static std::function<void(bool)> handler;
    return handler;
}

} // namespace

void setEdgeEditor(std::function<void()> editor)
{
    edgeEditor() = std::move(editor);
}

void editEdges()
{
    if (edgeEditor())
        edgeEditor()();
}

void setSmallMenuIconHandler(std::function<void(bool)> handler)
{
    smallMenuIconHandler() = std::move(handler);
}

void setUsesSmallMenuIcon(bool small)
{
    if (smallMenuIconHandler())
        smallMenuIconHandler()(small);
}

} // namespace GeneralPaneServices
