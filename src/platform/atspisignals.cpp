// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/atspisignals.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

// An accessible object as the bus names it: the connection that serves it and its path.
struct ObjectReference {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ObjectReference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

} // namespace

Q_DECLARE_METATYPE(ObjectReference)

namespace AtSpiSignals {

namespace {

// The connection Qt's bridge opens to the accessibility bus, under this name: the events go
// out from the same bus name as every other event of the program's objects.
QDBusConnection bus()
{
    return QDBusConnection(QStringLiteral("a11y"));
}

// The paths Qt's bridge gives the objects it serves.
QString pathOf(QAccessibleInterface *object)
{
    return QStringLiteral("/org/a11y/atspi/accessible/") +
           QString::number(QAccessible::uniqueId(object));
}

void send(QAccessibleInterface *object, const QString &member, const QString &kind, int detail1,
          int detail2, const QVariant &data)
{
    static const QMetaType registered = qDBusRegisterMetaType<ObjectReference>();
    Q_UNUSED(registered);
    QDBusConnection connection = bus();
    if (!object || !connection.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createSignal(
        pathOf(object), QStringLiteral("org.a11y.atspi.Event.Object"), member);
    const ObjectReference application{
        connection.baseService(),
        QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    message << kind << detail1 << detail2 << QVariant::fromValue(QDBusVariant(data))
            << QVariant::fromValue(application);
    connection.send(message);
}

} // namespace

bool connected()
{
    return QAccessible::isActive() && bus().isConnected();
}

void textChanged(QAccessibleInterface *object, bool inserted, int offset, int length,
                 const QString &text)
{
    send(object, QStringLiteral("TextChanged"),
         inserted ? QStringLiteral("insert") : QStringLiteral("delete"), offset, length, text);
}

void textAttributesChanged(QAccessibleInterface *object)
{
    send(object, QStringLiteral("TextAttributesChanged"), QString(), 0, 0, 0);
}

} // namespace AtSpiSignals
