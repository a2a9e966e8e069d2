#pragma once

#include "platform/Scheduler.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace lumaret {

// Tells, on the thread that made a store, that what it says to the user changed.
class DefaultsNotifier final : public QObject {
    Q_OBJECT
signals:
    void changed();
};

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
    // and the store starts empty. A link the user made to a file of the user's own is read and
    // written where it points. Only "no such file" means no settings: a file that cannot be read
    // (a folder on the way that cannot be entered, a folder in its place, another user's file)
    // is never written; the store runs in memory and reads it once it can, and then the file's
    // values win over those set meanwhile. Each is noted through `notice`, by default in the
    // system log.
    explicit Defaults(QString file, Notice notice = {});
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // How often a store whose changes cannot be saved tries again by itself.
    static constexpr double kRetrySeconds = 30;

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

    // Writes pending changes now and waits for them (reading the file first when it could not be
    // read before).
    void flush();
    // Whether changes go to the file: false while it could not be read.
    bool saves() const;
    // Why changes do not reach the file now (the disk is full, the folder is read-only, the file
    // could not be read, ...); none while they do. Noted once when it starts and once when a
    // write succeeds again; meanwhile the store tries again every kRetrySeconds.
    std::optional<QString> unsaved() const;
    // What of the user's settings the store set aside when it read them and where it is kept
    // ("your settings file was a link; it is kept as defaults.json.aside"), for the user; none
    // when nothing was.
    std::optional<QString> setAside() const;
    // Calls `changed`, while `context` lives, whenever unsaved() or setAside() change: on the
    // thread that made the store, which runs its event loop (as the retries do).
    void watch(QObject* context, std::function<void()> changed) const;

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
    struct Found;
    Found examine() const;
    void read(std::unique_lock<std::mutex>& lock, bool atStart);
    void say(std::unique_lock<std::mutex>& lock, const QString& line);
    void setUnsaved(std::unique_lock<std::mutex>& lock, const std::optional<QString>& why, const QString& line = {});
    void tell(std::unique_lock<std::mutex>& lock);
    void publish();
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
    bool read_ = true;
    bool retry_ = false;
    Notice notice_;
    std::optional<QString> unsaved_;
    std::optional<QString> setAside_;
    // On the store's own thread only.
    std::optional<QString> publishedUnsaved_;
    std::optional<QString> publishedSetAside_;
    TimerId retryTimer_ = 0;
    Scheduler* retryScheduler_ = nullptr;
    std::unique_ptr<DefaultsNotifier> notifier_ = std::make_unique<DefaultsNotifier>();
    std::condition_variable changed_;
    std::thread writer_;
};

} // namespace lumaret
