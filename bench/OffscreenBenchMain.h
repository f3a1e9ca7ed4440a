#pragma once

// The main of the benches that run the program's code offscreen: a temporary home and data
// folders, Qt's offscreen platform (unless another is set), quiet info logging, and, when asked,
// the program's factories.

#include "app/shell/AppFactories.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

inline int runOffscreenBenchmarks(int argc, char **argv, bool withAppFactories)
{
    static QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qputenv("QT_LOGGING_RULES", "*.info=false");
    QApplication app(argc, argv);
    if (withAppFactories)
        registerAppFactories();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
