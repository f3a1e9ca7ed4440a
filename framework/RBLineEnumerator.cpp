/*
 * Walks the weak next links of a line list, so a current line that has been destroyed ends the
 * walk like the list's end.
 */
#include "framework/RBLineEnumerator.h"

#include "framework/RBLine.h"

std::shared_ptr<RBLine> RBLineEnumerator::nextObject()
{
    std::shared_ptr<RBLine> line = m_line.lock();
    m_line = line ? line->nextLine() : nullptr;
    return line;
}

QList<std::shared_ptr<RBLine>> RBLineEnumerator::allObjects()
{
    QList<std::shared_ptr<RBLine>> lines;
    while (std::shared_ptr<RBLine> line = nextObject())
        lines.append(line);
    return lines;
}
