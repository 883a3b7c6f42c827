#include "platform/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QTimer>

namespace zentavo {

namespace {

QAccessibleInterface *notificationFor(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(Announcer::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<Announcer *>(object), QAccessible::Notification);
    return nullptr;
}

} // namespace

Announcer::Announcer(QWidget *parent) : QWidget(parent), m_gapTimer(new QTimer(this))
{
    m_gapTimer->setSingleShot(true);
    connect(m_gapTimer, &QTimer::timeout, this, &Announcer::speakNext);
    // Qt keeps the first interface it makes for an object, so the factory is
    // in place before anything can ask about this one.
    QAccessible::installFactory(notificationFor);
    setObjectName(QStringLiteral("Announcer"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcer::say(const QString &sentence)
{
    if (sentence.isEmpty())
        return;
    if (m_pending.isEmpty())
        QTimer::singleShot(0, this, &Announcer::speak);
    m_pending << sentence;
}

void Announcer::speak()
{
    const QString utterance = m_pending.join(u' ');
    m_pending.clear();
    if (utterance.isEmpty())
        return;
    if (m_waiting.size() >= MaxWaiting)
        m_waiting.last() += u' ' + utterance;
    else
        m_waiting << utterance;
    if (!m_gapTimer->isActive())
        speakNext();
}

void Announcer::speakNext()
{
    if (m_waiting.isEmpty())
        return;
    if (m_lastShown.isValid() && m_lastShown.elapsed() < GapMs) {
        m_gapTimer->start(static_cast<int>(GapMs - m_lastShown.elapsed()));
        return;
    }
    const QString utterance = m_waiting.takeFirst();
    m_lastShown.start();
    if (!m_waiting.isEmpty())
        m_gapTimer->start(GapMs);
    // Shown again even when the words are those of the last time: a repeated
    // event is heard again.
    hide();
    setAccessibleName(utterance);
    show();
    Q_EMIT spoken(utterance);
}

} // namespace zentavo
