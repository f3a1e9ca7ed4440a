#pragma once

// Modal alerts. Tests install a responder that answers instead of a person.

#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

struct AlertSpec {
    QString title;
    QString text;
    QStringList buttons;   // the first is the default button
};

class Alert {
public:
    // Shows the alert and returns the index of the button chosen (0 for the default button),
    // -1 when it was closed without a choice.
    static int runModal(const AlertSpec &spec);

    using Responder = std::function<int(const AlertSpec &)>;
    static void setResponder(Responder responder);   // an empty responder shows real alerts
};

} // namespace platform
