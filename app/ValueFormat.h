// How the window writes numbers into its value labels.
#pragma once

#include <QLocale>
#include <QString>

// A value taken to the nearest multiple of 0.0001 (ties to even), written
// without exponent, trailing zeros or thousands separators, with the
// locale's decimal separator; a whole number has no separator at all
// (0.5, 0.07, 1, 16000).
QString FormatGeneral4(double value, const QLocale &locale = QLocale());

// The CPU meter: the load rounded to four significant digits, then written
// with exactly one decimal and the locale's decimal separator (7.86 -> 7.9).
QString FormatCpuLoad(float percent, const QLocale &locale = QLocale());
