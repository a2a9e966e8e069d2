#pragma once

#include <QString>
#include <QStringList>

namespace lumaret {

// The desktop's clipboard. Writing replaces whatever it held with one plain text: nothing the
// program copies is ever offered as markup.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Clears the clipboard, then puts `text` on it as plain text.
    virtual void setText(const QString& text) = 0;

    static Clipboard& shared();
    static Clipboard* setShared(Clipboard* clipboard);
};

// The toolkit's clipboard of the running application (main thread only).
class SystemClipboard final : public Clipboard {
public:
    void setText(const QString& text) override;
};

// Keeps every text put on it, for tests.
class RecordingClipboard final : public Clipboard {
public:
    void setText(const QString& text) override { written.append(text); }
    QStringList written;
};

} // namespace lumaret
