#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace lumaret {

// The user defaults: one typed key-value store. Values keep their types (Boolean, integer, real,
// text, data, date, list, map); a read of the wrong type reads as absent. Writes land in memory at
// once and on disk soon after (coalesced, atomic replace); reads never touch the disk.
// Thread-safe.
class Defaults {
public:
    // In memory only (tests, tools).
    Defaults();
    // Where the store's notices go: one line each, keys named, never values.
    using Notice = std::function<void(const QString& line)>;

    // Backed by `file`: loaded now, written after changes and at flush(). Values that cannot be
    // read in their typed form are dropped and the rest kept, with a copy of the file as it was
    // left beside it; a file that is not a store at all, a link or a pipe is set aside (renamed)
    // and the store starts empty; a folder in the file's place, another user's file or one that
    // cannot be read is left alone and the store runs in memory.
    // Each is noted through `notice`, by default in the system log.
    explicit Defaults(QString file, Notice notice = {});
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    std::optional<QVariant> value(const QString& key) const;
    bool contains(const QString& key) const { return value(key).has_value(); }
    QStringList keys() const;

    // Text; a stored number reads as its text, anything else as absent.
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;
    std::optional<qint64> integer(const QString& key) const;
    // A real; a stored integer reads as a real too.
    std::optional<double> real(const QString& key) const;
    std::optional<QByteArray> data(const QString& key) const;
    std::optional<QDateTime> date(const QString& key) const;
    std::optional<QVariantList> list(const QString& key) const;
    std::optional<QVariantMap> map(const QString& key) const;

    // Stores a value of one of the supported types (ints of any width become integers). An
    // invalid QVariant removes the key.
    void set(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void removeAll();

    // Writes pending changes now and waits for them.
    void flush();
    // Whether changes are written to the file at all: false when its file cannot be read (a
    // folder in its place, another user's file, one that cannot be opened), as an empty start
    // must never replace it.
    bool saves() const { return saves_; }
    // Why changes do not reach the file now (the disk is full, the folder is read-only, ...);
    // none while they do. Noted once when it starts and once when a write succeeds again.
    std::optional<QString> unsaved() const;
    // Called when unsaved() changes, on the thread of the write (the store's own, or flush()'s).
    void setOnUnsaved(std::function<void()> changed);

    // What a file holds: the readable values, and the keys of those that were not.
    struct Contents {
        std::map<QString, QVariant> values;
        QStringList unreadable;
    };

    // The file's text form of a value and back; exposed for tests. Absent when the text is not
    // a store at all.
    static QByteArray serialize(const std::map<QString, QVariant>& values);
    static std::optional<Contents> deserialize(const QByteArray& bytes);

    static Defaults& shared();
    static Defaults* setShared(Defaults* defaults);

private:
    void load();
    bool loadBytes(const QByteArray& bytes, const QString& stamp);
    void setUnsaved(std::unique_lock<std::mutex>& lock, const std::optional<QString>& why);
    void markDirty();
    void writerLoop();
    void writeSnapshot(std::unique_lock<std::mutex>& lock);

    mutable std::mutex mutex_;
    std::mutex fileMutex_;
    std::map<QString, QVariant> values_;
    QString file_;
    quint64 generation_ = 0;
    quint64 written_ = 0;
    quint64 tried_ = 0;
    bool stopping_ = false;
    bool saves_ = true;
    Notice notice_;
    std::optional<QString> unsaved_;
    std::function<void()> onUnsaved_;
    std::condition_variable changed_;
    std::thread writer_;
};

} // namespace lumaret
