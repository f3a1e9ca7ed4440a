#pragma once

// A folder shown as a row of its path components, each a button; a click on one opens that
// folder in the file manager.

#include <QString>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;

class PathControl : public QWidget {
public:
    explicit PathControl(QWidget *parent = nullptr);

    QString path() const { return path_; }
    void setPath(const QString &path);

    // "/", "/home", "/home/me" ... for "/home/me".
    static QStringList componentPaths(const QString &path);
    QStringList componentPaths() const { return componentPaths(path_); }
    // What a click on component index does.
    void clickComponent(int index);

private:
    QString path_;
    QHBoxLayout *row_ = nullptr;
};
