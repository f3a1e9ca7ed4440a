/*
 * Answers an alert through the installed responder or, without one, a blocking message box built
 * from the spec, and reports the choice as an index.
 */
#include "platform/ui/Alert.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

namespace {
Alert::Responder &responder()
{
    static Alert::Responder r;
    return r;
}
} // namespace

void Alert::setResponder(Responder r)
{
    responder() = std::move(r);
}

int Alert::runModal(const AlertSpec &spec)
{
    if (responder())
        return responder()(spec);
    QMessageBox box;
    box.setWindowTitle(spec.title);
    box.setText(spec.title);
    box.setInformativeText(spec.text);
    // Filled in the order of spec.buttons, so a position found here by the final indexOf is also
    // the position in the spec.
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < spec.buttons.size(); ++i)
        buttons.append(box.addButton(spec.buttons[i], QMessageBox::ActionRole));
    if (!buttons.isEmpty())
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.exec();
    // Escape picks nothing (no escape button among action buttons); closing the window gives -1.
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace platform
