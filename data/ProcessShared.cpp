/*
 * Stores each named value in this copy's own hash and, once one exists, as a dynamic property of
 * the application object, which reads prefer.
 */
#include "ProcessShared.h"

#include <QCoreApplication>
#include <QHash>

namespace {
// Used before an application object exists (and by programs without one).
QHash<QByteArray, QVariant> &fallback()
{
    static QHash<QByteArray, QVariant> values;
    return values;
}
} // namespace

QVariant processSharedValue(const char *name)
{
    if (auto *app = QCoreApplication::instance()) {
        const QVariant value = app->property(name);
        if (value.isValid())
            return value;
    }
    // Reached without an application object, or when the property is unset, as for a value set
    // before the object existed.
    return fallback().value(QByteArray(name));
}

void setProcessSharedValue(const char *name, const QVariant &value)
{
    fallback().insert(QByteArray(name), value);
    if (auto *app = QCoreApplication::instance())
        app->setProperty(name, value);
}
