#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// Folder of the checked-in test fixtures.
QString fixturePath(const QString &relative = {});

// A fresh, empty folder for one test; removed at process exit.
QString makeTempDir(const QString &name = {});

QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

} // namespace testsupport
