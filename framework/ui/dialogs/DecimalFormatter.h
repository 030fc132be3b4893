#pragma once

// The decimal fields of the small dialogs: at most nine fraction digits and "." as the decimal
// separator, whatever the user's locale.

#include <QRegularExpressionValidator>
#include <QString>

// The number with at most nine fraction digits, trailing zeros dropped.
inline QString DecimalText(double value)
{
    QString text = QString::number(value, 'f', 9);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text;
}

// Accepts what such a number can be while it is typed; signs only where they make sense.
inline QRegularExpressionValidator* NewDecimalValidator(QObject* parent, bool bSigned)
{
    const QString pattern = QString(bSigned ? "[-+]?" : "") + "[0-9]*\\.?[0-9]{0,9}";
    return new QRegularExpressionValidator(QRegularExpression(pattern), parent);
}
