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
    load();
    if (saves_)
        writer_ = std::thread([this] { writerLoop(); });
}

Defaults::~Defaults()
{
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

void Defaults::load()
{
    const QString name = QFileInfo(file_).fileName();
    const QString stamp = QString::number(Clock::shared().now().toSecsSinceEpoch());
    // Nothing of the store's is written where its file cannot be read: that file is the user's
    // settings, and an empty start must never replace it.
    // `why` names the file for the log; `shortly` says it for the window.
    const auto inMemory = [this](const QString& why, const QString& shortly) {
        saves_ = false;
        unsaved_ = shortly;
        notice_(QStringLiteral("settings: %1; running with default settings, and changes are not saved").arg(why));
    };
    const PrivateFiles::Entry entry = PrivateFiles::entry(file_);
    if (entry.kind == PrivateFiles::Kind::folder) {
        // Not ours to move or remove: the user put it there. Nothing can be saved beside it.
        inMemory(QStringLiteral("%1 is a folder, not a settings file").arg(file_),
                 QStringLiteral("a folder is in the settings file's place"));
        return;
    }
    if (entry.kind == PrivateFiles::Kind::link || entry.kind == PrivateFiles::Kind::other) {
        // Never followed nor opened: a link may name another user's file, a pipe would never
        // answer. Moved aside, it stays for the user to look at.
        const QString what = entry.kind == PrivateFiles::Kind::link ? QStringLiteral("a link") : QStringLiteral("not a regular file");
        QString why;
        const std::optional<QString> aside = PrivateFiles::setAside(file_, QStringLiteral(".aside-") + stamp, &why);
        if (!aside) {
            inMemory(QStringLiteral("%1 is %2, and it could not be set aside (%3)").arg(file_, what, why),
                     QStringLiteral("the settings file is %1").arg(what));
            return;
        }
        notice_(QStringLiteral("settings: %1 was %2; set aside as %3, starting empty").arg(name, what, QFileInfo(*aside).fileName()));
    } else if (entry.kind == PrivateFiles::Kind::file) {
        if (!entry.own) {
            inMemory(QStringLiteral("another user owns %1").arg(file_), QStringLiteral("another user owns the settings file"));
            return;
        }
        QString why;
        const std::optional<QByteArray> bytes = PrivateFiles::read(file_, &why);
        if (!bytes) {
            inMemory(QStringLiteral("%1 cannot be read (%2)").arg(file_, why), QStringLiteral("the settings file can't be read"));
            return;
        }
        if (!loadBytes(*bytes, stamp))
            return;
    }
    if (const std::optional<QString> why = PrivateFiles::unwritable(QFileInfo(file_).absolutePath())) {
        std::unique_lock lock(mutex_);
        setUnsaved(lock, *why);
    }
}

bool Defaults::loadBytes(const QByteArray& bytes, const QString& stamp)
{
    const QString aside = file_ + QStringLiteral(".corrupt-") + stamp;
    const QString asideName = QFileInfo(aside).fileName();
    auto contents = deserialize(bytes);
    if (!contents) {
        // Keep the unreadable file for inspection rather than overwrite it.
        QFile::remove(aside);
        QString why;
        if (!PrivateFiles::setAside(file_, QStringLiteral(".corrupt-") + stamp, &why)) {
            saves_ = false;
            unsaved_ = QStringLiteral("the settings file is not readable and could not be set aside");
            notice_(QStringLiteral("settings: the settings file is not readable, and it could not be set aside (%1); "
                                   "running with default settings, and changes are not saved")
                        .arg(why));
            return false;
        }
        PrivateFiles::tighten(aside);
        notice_(QStringLiteral("settings: the settings file is not readable; set aside as %1, starting empty").arg(asideName));
        return true;
    }
    values_ = std::move(contents->values);
    if (contents->unreadable.isEmpty())
        return true;
    // The file as it was stays beside it (private, as it holds the same data); the store writes
    // the readable values back soon, so this happens once. Keys are JSON-quoted so that no key
    // text can break the log line.
    QFile::remove(aside);
    const bool kept = QFile::copy(file_, aside);
    PrivateFiles::tighten(aside);
    const QString keys =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(contents->unreadable)).toJson(QJsonDocument::Compact));
    if (!kept) {
        // Without the copy, writing the rest back would lose the dropped values for good: the
        // file stays as it is until a change is made.
        notice_(QStringLiteral("settings: dropped unreadable values of %1; the file as it was could not be copied aside")
                    .arg(keys));
        return true;
    }
    notice_(QStringLiteral("settings: dropped unreadable values of %1; the file as it was is kept as %2").arg(keys, asideName));
    ++generation_;
    return true;
}

std::optional<QString> Defaults::unsaved() const
{
    std::lock_guard lock(mutex_);
    return unsaved_;
}

void Defaults::setOnUnsaved(std::function<void()> changed)
{
    std::lock_guard lock(mutex_);
    onUnsaved_ = std::move(changed);
}

void Defaults::setUnsaved(std::unique_lock<std::mutex>& lock, const std::optional<QString>& why)
{
    // Said once while it lasts, and once when it ends.
    if (why == unsaved_)
        return;
    const bool was = unsaved_.has_value();
    unsaved_ = why;
    const std::function<void()> changed = onUnsaved_;
    // The notice and the observer may read the store.
    lock.unlock();
    if (why)
        notice_(QStringLiteral("settings: changes cannot be saved to %1 (%2); they are kept while the program runs "
                               "and saved once they can be")
                    .arg(file_, *why));
    else if (was)
        notice_(QStringLiteral("settings: changes are saved again"));
    if (changed)
        changed();
    lock.lock();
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
        // A failed write is tried again at the next change (and at flush), not in a loop, so a
        // full or read-only disk does not spin.
        changed_.wait(lock, [this] { return stopping_ || generation_ != tried_; });
        if (generation_ != tried_ && !stopping_) {
            // Let a burst of writes settle into one file write.
            changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; });
        }
        if (generation_ != written_)
            writeSnapshot(lock);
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
    const bool ok = PrivateFiles::save(file_, bytes, &why);
    lock.lock();
    tried_ = std::max(tried_, generation);
    // Counted only when every byte is in the file; the file as it was stays otherwise.
    if (ok && generation > written_)
        written_ = generation;
    setUnsaved(lock, ok ? std::nullopt : std::optional<QString>(why));
}

void Defaults::flush()
{
    if (file_.isEmpty() || !saves_)
        return;
    std::unique_lock lock(mutex_);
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
