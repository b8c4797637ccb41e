/*
 * Turns a URL into its local path, or empty for non-file URLs and paths holding a NUL.
 */
#include "LocalFileUrl.h"

#include <QUrl>

QString LocalFileOfUrl(const QUrl &url) {
    if (!url.isLocalFile())
        return QString();
    const QString path = url.toLocalFile();
    if (path.contains(QChar(0)))
        return QString();
    return path;
}
