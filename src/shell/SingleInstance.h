#pragma once

#include "platform/Scheduler.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace lumaret {

// One running instance per user. A later launch without switches hands its arguments to the
// running one and ends; the running one acts on the links among them, or, when there are none,
// on the launch itself (a reopen). What arrives on the socket is outside input: only the user's
// own processes are heard, at most 8 connections at a time, one message of at most 64 KiB per
// connection, each connection ends 5 s after it opened whatever it sends, and only links are
// acted on. Main thread only.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMessageLimit = 64 * 1024;
    static constexpr double kTimeLimit = 5;
    static constexpr int kConnectionLimit = 8;

    explicit SingleInstance(QString name, Scheduler& scheduler = Scheduler::shared());
    ~SingleInstance() override;

    // Sends `arguments` to the instance listening at `name`; true when one took them. Nothing is
    // sent to a listener that runs as another user.
    static bool forward(const QString& name, const QStringList& arguments, int waitMilliseconds = 2000);
    // Becomes the instance; false when the socket cannot be made.
    bool listen();
    bool listening() const;
    const QString& name() const { return name_; }

    // A later launch: its links, empty for a plain launch (a reopen).
    std::function<void(const QStringList& links)> onLaunch;

    // The message: the arguments as a compact JSON array of texts.
    static QByteArray encode(const QStringList& arguments);
    static std::optional<QStringList> decode(const QByteArray& message);

private:
    struct Connection;
    void accept();
    void read(Connection* connection);
    void finish(Connection* connection);
    void drop(Connection* connection, const QString& why);
    int open() const;

    QString name_;
    Scheduler& scheduler_;
    std::unique_ptr<QLocalServer> server_;
    std::vector<std::unique_ptr<Connection>> connections_;
    bool refusing_ = false;
};

} // namespace lumaret
