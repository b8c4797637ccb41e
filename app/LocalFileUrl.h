// The local file that a URL names, for the places that take files as URLs: a
// drop on the window, the media controls' OpenUri, a file handed over by
// another launch.
#pragma once

#include <QString>

class QUrl;

// The path of a file:// URL; empty when the URL names no local file or when
// its path, decoded, holds a NUL character (which no file name can: the
// engine would open the file named by the part before it).
QString LocalFileOfUrl(const QUrl &url);
