#pragma once

#include "framework/OrvikGlobal.h"

#include <QList>

#include <memory>

class RBLine;

// Hands out a line and the ones after it, in order. It does not keep its line alive.
class ORVIK_EXPORT RBLineEnumerator {
public:
    explicit RBLineEnumerator(const std::shared_ptr<RBLine> &line = {}) : m_line(line) {}

    // The current line, then moves to the next; none at the end.
    std::shared_ptr<RBLine> nextObject();
    // The current line and every following one; leaves the enumerator at the end.
    QList<std::shared_ptr<RBLine>> allObjects();

    std::shared_ptr<RBLine> line() const { return m_line.lock(); }
    void setLine(const std::shared_ptr<RBLine> &line) { m_line = line; }

private:
    std::weak_ptr<RBLine> m_line;
};
