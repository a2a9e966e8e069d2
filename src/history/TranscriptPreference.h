#pragma once

#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace lumaret {

class Analytics;

// The transcript drawer's state, owned by the main window and handed to the page it shows.
// A page publishes its transcript lines while it is shown and withdraws them when it goes; the
// drawer shows them. A line is a map {"id": int, "who": string, "at": seconds, "text": string}.
// The page's time links call openAt(); the drawer consumes the moment with reveal().
class TranscriptPreference : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)
    // What the lines leave out of the call's transcript ("2,000 more turns of the call not shown"),
    // "" when nothing.
    Q_PROPERTY(QString notShown READ notShown NOTIFY linesChanged)
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    // Seconds into the call to reveal, or undefined when nothing is to be revealed.
    Q_PROPERTY(QVariant focus READ focus WRITE setFocus NOTIFY focusChanged)
    // The copy button shows its confirmation.
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    // `id` of the highlighted line, -1 for none.
    Q_PROPERTY(int marked READ marked NOTIFY markedChanged)
    // Whether time links may open the drawer: false leaves the page without them (no drawer).
    Q_PROPERTY(bool available READ available WRITE setAvailable NOTIFY availableChanged)
public:
    static constexpr double kCopiedFor = 1.5;
    static constexpr double kMarkedFor = 2.5;

    explicit TranscriptPreference(QObject* parent = nullptr);
    ~TranscriptPreference() override;

    QVariantList lines() const { return lines_; }
    QString notShown() const { return notShown_; }
    bool open() const { return open_; }
    void setOpen(bool open);
    QVariant focus() const { return focus_; }
    void setFocus(const QVariant& focus);
    bool copied() const { return copied_; }
    int marked() const { return marked_; }
    bool available() const { return available_; }
    void setAvailable(bool available);

    // Sets the moment to reveal and opens the drawer.
    Q_INVOKABLE void openAt(double seconds);
    // `page` shows `lines` (replacing what it published before), and says what they leave out.
    // Among pages publishing at once the latest non-empty list wins; with none the lines are empty.
    Q_INVOKABLE void publish(QObject* page, const QVariantList& lines, const QString& notShown = QString());
    Q_INVOKABLE void withdraw(QObject* page);
    // Puts the whole transcript on the clipboard and confirms for a moment.
    Q_INVOKABLE void copy();
    // Consumes the moment to reveal: marks the line spoken then (cleared 2.5 s later unless a
    // newer reveal marked another) and gives its index in `lines`; -1 when nothing was revealed.
    Q_INVOKABLE int reveal();

    // The index of the last line starting no later than half a second after `seconds`, the first
    // line when all start later; -1 for no lines.
    static int target(const std::vector<double>& starts, double seconds);
    // "[m:ss] who: text" per line, a blank line between lines.
    static QString text(const QVariantList& lines);

    // Where the copy event goes; the program's instance unless a test sets its own.
    void setAnalytics(Analytics* analytics) { analytics_ = analytics; }

signals:
    void linesChanged();
    void openChanged();
    void focusChanged();
    void copiedChanged();
    void markedChanged();
    void availableChanged();

private:
    void recompute();
    void setMarked(int marked);

    struct Publication {
        QPointer<QObject> page;
        QVariantList lines;
        QString notShown;
    };
    std::vector<Publication> published_;
    QVariantList lines_;
    QString notShown_;
    bool open_ = false;
    QVariant focus_;
    bool copied_ = false;
    int marked_ = -1;
    bool available_ = true;
    Analytics* analytics_ = nullptr;
};

} // namespace lumaret
