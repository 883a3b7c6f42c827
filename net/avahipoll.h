#pragma once

// Avahi's main loop abstraction, run by the Qt event loop of the thread that
// makes it: an Avahi client made with api() calls back on that thread only,
// between Qt's own events, and never from another thread.
//
// A watch is a pair of QSocketNotifiers on its descriptor (one for reading,
// one for writing, each enabled only while Avahi asks for it); a timeout is a
// single-shot QTimer armed for Avahi's absolute gettimeofday() time. Nothing
// runs, and nothing wakes the thread, while neither has anything to report.
//
// Avahi may free a watch or a timeout from inside its own callback; what it
// frees is disabled at once and deleted once control is back in the event
// loop. Whatever Avahi has not freed goes with this object, so every client
// made with api() must be freed before it.

#include <avahi-common/watch.h>

#include <QObject>

namespace zentavo {

class AvahiQtPoll final : public QObject {
    Q_OBJECT
public:
    explicit AvahiQtPoll(QObject *parent = nullptr);
    ~AvahiQtPoll() override;

    [[nodiscard]] const AvahiPoll *api() const { return &m_api; }

private:
    AvahiPoll m_api;
};

} // namespace zentavo
