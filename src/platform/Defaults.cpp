#include "platform/Defaults.h"

#include "platform/Clock.h"
#include "platform/PrivateFiles.h"
#include "platform/Shared.h"
#include "platform/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <chrono>
#include <utility>

namespace lumaret {

namespace {

const QDateTime kReferenceDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

QVariant normalized(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QVariant(v.toLongLong());
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::QStringList: {
        QVariantList out;
        for (const QString& s : v.toStringList())
            out.append(s);
        return out;
    }
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant& e : v.toList())
            out.append(normalized(e));
        return out;
    }
    case QMetaType::QVariantMap: {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), normalized(it.value()));
        return out;
    }
    default:
        return v;
    }
}

// Each value is a one-key object naming its type, so a round trip keeps it exactly.
QJsonValue encodeValue(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return QJsonObject{{QStringLiteral("b"), v.toBool()}};
    case QMetaType::LongLong:
        // As text: JSON numbers lose integers above 2^53.
        return QJsonObject{{QStringLiteral("i"), QString::number(v.toLongLong())}};
    case QMetaType::Double:
        return QJsonObject{{QStringLiteral("r"), v.toDouble()}};
    case QMetaType::QString:
        return QJsonObject{{QStringLiteral("s"), v.toString()}};
    case QMetaType::QByteArray:
        return QJsonObject{{QStringLiteral("d"), QString::fromLatin1(v.toByteArray().toBase64())}};
    case QMetaType::QDateTime:
        return QJsonObject{{QStringLiteral("t"), double(kReferenceDate.msecsTo(v.toDateTime())) / 1000.0}};
    case QMetaType::QVariantList: {
        QJsonArray a;
        for (const QVariant& e : v.toList())
            a.append(encodeValue(e));
        return QJsonObject{{QStringLiteral("l"), a}};
    }
    case QMetaType::QVariantMap: {
        QJsonObject o;
        const QVariantMap m = v.toMap();
        for (auto it = m.begin(); it != m.end(); ++it)
            o.insert(it.key(), encodeValue(it.value()));
        return QJsonObject{{QStringLiteral("m"), o}};
    }
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

std::optional<QVariant> decodeValue(const QJsonValue& j)
{
    if (!j.isObject() || j.toObject().size() != 1)
        return std::nullopt;
    const QJsonObject o = j.toObject();
    const QString tag = o.begin().key();
    const QJsonValue v = o.begin().value();
    if (tag == QLatin1String("b") && v.isBool())
        return QVariant(v.toBool());
    if (tag == QLatin1String("i") && v.isString()) {
        bool ok = false;
        qint64 n = v.toString().toLongLong(&ok);
        return ok ? std::optional<QVariant>(QVariant(n)) : std::nullopt;
    }
    if (tag == QLatin1String("r") && v.isDouble())
        return QVariant(v.toDouble());
    if (tag == QLatin1String("s") && v.isString())
        return QVariant(v.toString());
    if (tag == QLatin1String("d") && v.isString())
        return QVariant(QByteArray::fromBase64(v.toString().toLatin1()));
    if (tag == QLatin1String("t") && v.isDouble())
        return QVariant(kReferenceDate.addMSecs(qint64(std::llround(v.toDouble() * 1000.0))));
    if (tag == QLatin1String("l") && v.isArray()) {
        QVariantList out;
        for (const QJsonValue& e : v.toArray()) {
            auto d = decodeValue(e);
            if (!d)
                return std::nullopt;
            out.append(*d);
        }
        return QVariant(out);
    }
    if (tag == QLatin1String("m") && v.isObject()) {
        QVariantMap out;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            auto d = decodeValue(it.value());
            if (!d)
                return std::nullopt;
            out.insert(it.key(), *d);
        }
        return QVariant(out);
    }
    return std::nullopt;
}

bool isSupported(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDateTime:
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& e : v.toList())
            if (!isSupported(e))
                return false;
        return true;
    case QMetaType::QVariantMap:
        for (const QVariant& e : v.toMap())
            if (!isSupported(e))
                return false;
        return true;
    default:
        return false;
    }
}

} // namespace

Defaults::Defaults() = default;

Defaults::Defaults(QString file, Notice notice)
    : file_(std::move(file))
{
    notice_ = notice ? std::move(notice) : Notice([](const QString& line) { SystemLog::shared().write(line); });
    {
        std::unique_lock lock(mutex_);
        read_ = false;
        read(lock, true);
    }
    writer_ = std::thread([this] { writerLoop(); });
    publish();
}

Defaults::~Defaults()
{
    if (retryTimer_)
        retryScheduler_->cancel(retryTimer_);
    if (writer_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        writer_.join();
    }
}

QByteArray Defaults::serialize(const std::map<QString, QVariant>& values)
{
    QJsonObject root;
    for (const auto& [key, value] : values)
        root.insert(key, encodeValue(value));
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("values"), root}})
        .toJson(QJsonDocument::Indented);
}

std::optional<Defaults::Contents> Defaults::deserialize(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue values = doc.object().value(QStringLiteral("values"));
    if (!values.isObject())
        return std::nullopt;
    // One value out of its typed form costs that value only, never the others.
    Contents out;
    const QJsonObject o = values.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (auto v = decodeValue(it.value()))
            out.values.emplace(it.key(), *v);
        else
            out.unreadable.append(it.key());
    }
    return out;
}

// What reading the file found: its values, or why it could not be read.
struct Defaults::Found {
    bool read = false; // the file was read, or none is there
    std::optional<Contents> contents;
    bool rewrite = false; // values were dropped and the file as it was copied aside
    // Not read: why, for the user and for the log.
    std::optional<QString> unread;
    QString unreadLine;
    std::optional<QString> setAside;
    // Read: what keeps files out of the folder now.
    std::optional<QString> unwritable;
};

Defaults::Found Defaults::examine() const
{
    Found found;
    const QString name = QFileInfo(file_).fileName();
    const QString stamp = QString::number(Clock::shared().now().toSecsSinceEpoch());
    // Nothing of the store's is written where its file cannot be read: that file is the user's
    // settings, and what the store started with must never replace it.
    // `why` names the file for the log; `shortly` says it for the window.
    const auto unread = [&found](const QString& why, const QString& shortly) {
        found.unread = shortly + QStringLiteral(", so your settings were not read");
        found.unreadLine =
            QStringLiteral("settings: %1; running with default settings, and the file is read once it can be").arg(why);
        return found;
    };
    // A link the user made to a file of the user's own is read where it points.
    const QString at = PrivateFiles::followed(file_);
    const PrivateFiles::Entry entry = PrivateFiles::entry(at);
    switch (entry.kind) {
    case PrivateFiles::Kind::unknown: {
        // A folder on the way cannot be entered: there may well be settings behind it.
        const QString why = PrivateFiles::unknownWhy(at, entry.error);
        return unread(QStringLiteral("%1 cannot be looked at (%2)").arg(file_, why), why);
    }
    case PrivateFiles::Kind::folder:
        // Not ours to move or remove: the user put it there. Nothing can be saved beside it.
        return unread(QStringLiteral("%1 is a folder, not a settings file").arg(file_),
                      QStringLiteral("a folder is in the settings file's place"));
    case PrivateFiles::Kind::link:
    case PrivateFiles::Kind::other: {
        // Never followed nor opened: a link may name another user's file, a pipe would never
        // answer. Moved aside, it stays for the user to look at.
        const QString what = entry.kind == PrivateFiles::Kind::link ? QStringLiteral("a link") : QStringLiteral("not a regular file");
        QString why;
        const std::optional<QString> aside = PrivateFiles::setAside(file_, QStringLiteral(".aside"), &why);
        if (!aside)
            return unread(QStringLiteral("%1 is %2, and it could not be set aside (%3)").arg(file_, what, why),
                          QStringLiteral("the settings file is %1").arg(what));
        const QString asideName = QFileInfo(*aside).fileName();
        notice_(QStringLiteral("settings: %1 was %2; set aside as %3, starting empty").arg(name, what, asideName));
        found.setAside = QStringLiteral("your settings file was %1; it is kept as %2").arg(what, asideName);
        break;
    }
    case PrivateFiles::Kind::file: {
        if (!entry.own)
            return unread(QStringLiteral("another user owns %1").arg(file_), QStringLiteral("another user owns the settings file"));
        QString why;
        const std::optional<QByteArray> bytes = PrivateFiles::read(at, &why);
        if (!bytes)
            return unread(QStringLiteral("%1 cannot be read (%2)").arg(file_, why), QStringLiteral("the settings file can't be read"));
        const QString corrupt = at + QStringLiteral(".corrupt-") + stamp;
        const QString corruptName = QFileInfo(corrupt).fileName();
        found.contents = deserialize(*bytes);
        if (!found.contents) {
            // Keep the unreadable file for inspection rather than overwrite it.
            QFile::remove(corrupt);
            if (!PrivateFiles::setAside(at, QStringLiteral(".corrupt-") + stamp, &why))
                return unread(QStringLiteral("the settings file is not readable, and it could not be set aside (%1)").arg(why),
                              QStringLiteral("the settings file is not readable and could not be set aside"));
            PrivateFiles::tighten(corrupt);
            notice_(QStringLiteral("settings: the settings file is not readable; set aside as %1, starting empty").arg(corruptName));
            found.setAside = QStringLiteral("your settings could not be read; they are kept as %1").arg(corruptName);
            break;
        }
        if (found.contents->unreadable.isEmpty())
            break;
        // The file as it was stays beside it (private, as it holds the same data); the store
        // writes the readable values back soon, so this happens once. Keys are JSON-quoted so
        // that no key text can break the log line.
        QFile::remove(corrupt);
        const bool kept = QFile::copy(at, corrupt);
        PrivateFiles::tighten(corrupt);
        const QString keys =
            QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(found.contents->unreadable)).toJson(QJsonDocument::Compact));
        if (!kept) {
            // Without the copy, writing the rest back would lose the dropped values for good:
            // the file stays as it is until a change is made.
            notice_(QStringLiteral("settings: dropped unreadable values of %1; the file as it was could not be copied aside")
                        .arg(keys));
            break;
        }
        notice_(QStringLiteral("settings: dropped unreadable values of %1; the file as it was is kept as %2").arg(keys, corruptName));
        found.rewrite = true;
        break;
    }
    case PrivateFiles::Kind::none:
        break;
    }
    found.read = true;
    found.unwritable = PrivateFiles::unwritable(QFileInfo(at).absolutePath());
    return found;
}

void Defaults::read(std::unique_lock<std::mutex>& lock, bool atStart)
{
    // The file is looked at without the values' lock, so reads never wait on the disk, and
    // with the file's, so no write comes between.
    lock.unlock();
    std::lock_guard fileLock(fileMutex_);
    Found found = examine();
    lock.lock();
    if (read_)
        return;
    if (!found.read) {
        setUnsaved(lock, found.unread, found.unreadLine);
        return;
    }
    read_ = true;
    if (found.setAside) {
        setAside_ = found.setAside;
        tell(lock);
    }
    if (found.contents) {
        // The user's settings win; what was set before they could be read is kept where they
        // have no value.
        for (auto& [key, value] : found.contents->values)
            values_.insert_or_assign(key, std::move(value));
        if (!atStart)
            say(lock, QStringLiteral("settings: %1 can be read now; its values are kept over those set meanwhile").arg(file_));
    }
    if (found.rewrite)
        ++generation_;
    // A write that follows says whether changes can be saved.
    if (atStart || generation_ == written_)
        setUnsaved(lock, found.unwritable);
}

std::optional<QString> Defaults::unsaved() const
{
    std::lock_guard lock(mutex_);
    return unsaved_;
}

std::optional<QString> Defaults::setAside() const
{
    std::lock_guard lock(mutex_);
    return setAside_;
}

bool Defaults::saves() const
{
    std::lock_guard lock(mutex_);
    return read_;
}

void Defaults::watch(QObject* context, std::function<void()> changed) const
{
    QObject::connect(notifier_.get(), &DefaultsNotifier::changed, context, std::move(changed));
}

void Defaults::say(std::unique_lock<std::mutex>& lock, const QString& line)
{
    // The notice may read the store.
    lock.unlock();
    notice_(line);
    lock.lock();
}

void Defaults::setUnsaved(std::unique_lock<std::mutex>& lock, const std::optional<QString>& why, const QString& line)
{
    // Said once while it lasts, and once when it ends.
    if (why == unsaved_)
        return;
    const bool was = unsaved_.has_value();
    unsaved_ = why;
    if (why)
        say(lock, !line.isEmpty() ? line
                                  : QStringLiteral("settings: changes cannot be saved to %1 (%2); they are kept while the "
                                                   "program runs and saved once they can be")
                                        .arg(file_, *why));
    else if (was)
        say(lock, QStringLiteral("settings: changes are saved again"));
    tell(lock);
}

void Defaults::tell(std::unique_lock<std::mutex>& lock)
{
    // Told, and the retries armed, on the store's own thread: at once when this is it.
    lock.unlock();
    QMetaObject::invokeMethod(notifier_.get(), [this] { publish(); });
    lock.lock();
}

void Defaults::publish()
{
    std::optional<QString> unsaved;
    std::optional<QString> aside;
    {
        std::lock_guard lock(mutex_);
        unsaved = unsaved_;
        aside = setAside_;
    }
    // While changes cannot be saved the store tries again by itself: a disk freed or a folder
    // made the user's own again is not left waiting for the next change.
    if (unsaved && !retryTimer_) {
        retryScheduler_ = &Scheduler::shared();
        retryTimer_ = retryScheduler_->every(kRetrySeconds, [this] {
            {
                std::lock_guard lock(mutex_);
                retry_ = true;
            }
            changed_.notify_all();
        });
    } else if (!unsaved && retryTimer_) {
        retryScheduler_->cancel(retryTimer_);
        retryTimer_ = 0;
    }
    if (unsaved == publishedUnsaved_ && aside == publishedSetAside_)
        return;
    publishedUnsaved_ = unsaved;
    publishedSetAside_ = aside;
    emit notifier_->changed();
}

std::optional<QVariant> Defaults::value(const QString& key) const
{
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

QStringList Defaults::keys() const
{
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const auto& [k, v] : values_)
        out.append(k);
    return out;
}

std::optional<QString> Defaults::string(const QString& key) const
{
    auto v = value(key);
    if (!v)
        return std::nullopt;
    switch (v->typeId()) {
    case QMetaType::QString:
        return v->toString();
    case QMetaType::LongLong:
        return QString::number(v->toLongLong());
    case QMetaType::Double:
        return QString::number(v->toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return std::nullopt;
    }
}

std::optional<bool> Defaults::boolean(const QString& key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::Bool)
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> Defaults::integer(const QString& key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::LongLong)
        return std::nullopt;
    return v->toLongLong();
}

std::optional<double> Defaults::real(const QString& key) const
{
    auto v = value(key);
    if (!v || (v->typeId() != QMetaType::Double && v->typeId() != QMetaType::LongLong))
        return std::nullopt;
    return v->toDouble();
}

std::optional<QByteArray> Defaults::data(const QString& key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return v->toByteArray();
}

std::optional<QDateTime> Defaults::date(const QString& key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QDateTime)
        return std::nullopt;
    return v->toDateTime();
}

std::optional<QVariantList> Defaults::list(const QString& key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return v->toList();
}

std::optional<QVariantMap> Defaults::map(const QString& key) const
{
    auto v = value(key);
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return v->toMap();
}

void Defaults::set(const QString& key, const QVariant& value)
{
    if (!value.isValid()) {
        remove(key);
        return;
    }
    QVariant v = normalized(value);
    Q_ASSERT_X(isSupported(v), "Defaults::set", "unsupported value type");
    if (!isSupported(v))
        return;
    {
        std::lock_guard lock(mutex_);
        values_[key] = v;
    }
    markDirty();
}

void Defaults::remove(const QString& key)
{
    {
        std::lock_guard lock(mutex_);
        if (values_.erase(key) == 0)
            return;
    }
    markDirty();
}

void Defaults::removeAll()
{
    {
        std::lock_guard lock(mutex_);
        values_.clear();
    }
    markDirty();
}

void Defaults::markDirty()
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

void Defaults::writerLoop()
{
    std::unique_lock lock(mutex_);
    while (true) {
        // A failed write is tried again at the next change, on the retry timer and at flush,
        // not in a loop, so a full or read-only disk does not spin.
        changed_.wait(lock, [this] { return stopping_ || retry_ || generation_ != tried_; });
        if (generation_ != tried_ && !stopping_ && !retry_) {
            // Let a burst of writes settle into one file write.
            changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; });
        }
        const bool retry = std::exchange(retry_, false);
        // A flush may have done it meanwhile.
        if (!stopping_ && !retry && generation_ == tried_)
            continue;
        if (!read_)
            read(lock, false);
        if (!read_) {
            // Nothing is written over a file that was never read.
            tried_ = generation_;
        } else if (generation_ != written_) {
            writeSnapshot(lock);
        } else if (retry && unsaved_) {
            // Nothing to write: whether the folder takes the file now.
            lock.unlock();
            const std::optional<QString> why = PrivateFiles::unwritable(QFileInfo(PrivateFiles::followed(file_)).absolutePath());
            lock.lock();
            setUnsaved(lock, why);
        }
        if (stopping_)
            return;
    }
}

void Defaults::writeSnapshot(std::unique_lock<std::mutex>& lock)
{
    // One file write at a time; the snapshot is taken inside it, so a later write never puts
    // older values on disk.
    lock.unlock();
    std::lock_guard fileLock(fileMutex_);
    lock.lock();
    const quint64 generation = generation_;
    if (generation == written_)
        return;
    const QByteArray bytes = serialize(values_);
    lock.unlock();
    QString why;
    // Where the file is now: a link the user made since is written through, anything else
    // there is refused by the save.
    const bool ok = PrivateFiles::save(PrivateFiles::followed(file_), bytes, &why);
    lock.lock();
    tried_ = std::max(tried_, generation);
    // Counted only when every byte is in the file; the file as it was stays otherwise.
    if (ok && generation > written_)
        written_ = generation;
    setUnsaved(lock, ok ? std::nullopt : std::optional<QString>(why));
}

void Defaults::flush()
{
    if (file_.isEmpty())
        return;
    std::unique_lock lock(mutex_);
    if (!read_)
        read(lock, false);
    if (!read_) {
        // Nothing is written over a file that was never read.
        tried_ = generation_;
        return;
    }
    if (generation_ == written_)
        return;
    writeSnapshot(lock);
}

Defaults& Defaults::shared()
{
    if (auto* d = SharedSlot<Defaults>::get())
        return *d;
    static Defaults memory;
    return memory;
}

Defaults* Defaults::setShared(Defaults* defaults)
{
    return SharedSlot<Defaults>::set(defaults);
}

} // namespace lumaret
