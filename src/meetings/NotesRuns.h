#pragma once

#include "meetings/NotesMarkdown.h"

#include <QObject>
#include <QQuickTextDocument>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QTextDocument;

namespace lumaret {

// What the notes view asks of the notes reader: the parsed lines, and a line's text put into a
// read-only text document run by run with plain character formats. The text is inserted as
// characters only; no markup reader ever sees it, and no run carries an anchor.
class NotesRuns : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // One map per line: "kind" ("heading", "bullet", "text", "gap"), "text", "level", and
    // "above", the space drawn above a heading.
    Q_INVOKABLE static QVariantList lines(const QString& text);
    // Where line `index` of lines(text) came from in `text`: "from" and "to", the characters of
    // its line without the line break, and "text", where its own text starts; an empty map for
    // no such line.
    Q_INVOKABLE static QVariantMap place(const QString& text, int index);
    // The index in lines(text) of the line holding character `position` of `text`, else of the
    // last line before it; 0 before the first line, -1 when there are no lines.
    Q_INVOKABLE static int lineAt(const QString& text, int position);
    // Replaces the document's content with the line's runs.
    Q_INVOKABLE static void fill(QQuickTextDocument* document, const QString& line);
    // The characters the line shows, for screen readers.
    Q_INVOKABLE static QString plainText(const QString& line);

    static void fill(QTextDocument& document, const std::vector<NotesMarkdown::Run>& runs);
};

} // namespace lumaret
