#pragma once

// Paints a widget that draws itself y-up into a GraphicsContext: the drawing goes into buffer
// (kept by the widget between paints) at the widget's pixel density, then onto the widget.

#include <QImage>

#include <functional>

class GraphicsContext;
class QWidget;

void paintThroughContext(QWidget *widget, QImage &buffer, const std::function<void(GraphicsContext &)> &draw);
