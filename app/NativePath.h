// Paths and one-line messages between Qt's strings and the std::string of
// the preset, journal and render code, in the system's encoding.
#pragma once

#include <QFile>
#include <QString>

#include <string>

inline std::string NativePath(const QString &path) { return QFile::encodeName(path).toStdString(); }
inline QString FromNative(const std::string &text) { return QFile::decodeName(text.c_str()); }
