#include "ValueFormat.h"

#include <cmath>

namespace {

QLocale WithoutGroupSeparator(const QLocale &locale) {
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain;
}

} // namespace

QString FormatGeneral4(double value, const QLocale &locale) {
    const QLocale plain = WithoutGroupSeparator(locale);
    if (!std::isfinite(value))
        return plain.toString(value);
    // Beyond 1e15 every double is already a multiple of 0.0001 as far as it
    // can show; scaling it would only risk overflow.
    double rounded = value;
    if (std::fabs(value) < 1e15)
        rounded = std::nearbyint(value * 10000.0) / 10000.0; // default mode: ties to even
    if (rounded == 0.0)
        rounded = 0.0; // no "-0"
    QString text = plain.toString(rounded, 'f', 4);
    const QString point = plain.decimalPoint();
    const int at = text.indexOf(point);
    if (at >= 0) {
        int end = text.size();
        while (end > at + point.size() && text.at(end - 1) == plain.zeroDigit().at(0))
            --end;
        if (end == at + point.size())
            end = at;
        text.truncate(end);
    }
    return text;
}

QString FormatCpuLoad(float percent, const QLocale &locale) {
    const QLocale plain = WithoutGroupSeparator(locale);
    const double value = percent;
    if (!std::isfinite(value) || std::fabs(value) >= 1e15)
        return plain.toString(value, 'f', 1);
    // Both roundings are decimal: first to four significant digits (d.ddd
    // times a power of ten), then to tenths, halves away from zero.
    const QString scientific = QString::number(std::fabs(value), 'e', 3); // "7.860e+00"
    const int e = scientific.indexOf(QLatin1Char('e'));
    int64_t digits = QString(scientific.left(e)).remove(QLatin1Char('.')).toLongLong();
    const int exponent = scientific.mid(e + 1).toInt();
    // value = digits * 10^(exponent - 3); in tenths: digits * 10^(exponent - 2).
    int64_t tenths = digits;
    int shift = exponent - 2;
    for (; shift > 0; --shift)
        tenths *= 10;
    if (shift < 0) {
        int64_t divisor = 1;
        for (; shift < 0 && divisor <= digits; ++shift)
            divisor *= 10;
        tenths = shift < 0 ? 0 : (digits + divisor / 2) / divisor;
    }
    const bool negative = value < 0 && tenths != 0;
    return (negative ? plain.negativeSign() : QString()) + plain.toString(tenths / 10) +
           plain.decimalPoint() + plain.toString(tenths % 10);
}
